// The index of a base that many sessions read at once (an echo of 200,000
// messages has an index of megabytes) is made once and shared while any
// session holds it. Its key names the files it was made of and their
// stamps, so a base the tosser changed gets a new one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// "size:modified:inode" of a file; "" when it cannot be looked at.
std::string FileStamp(const std::string& path);
// The same, but also "" for a file written in the last two seconds. A file
// system stamps times in coarse ticks, so a file rewritten in place within
// one tick keeps its stamp: what is kept for a version of a file is only
// kept for a file that has been still for a while.
std::string SettledFileStamp(const std::string& path);

template <typename T>
class TSharedIndexes {
public:
  // The index under `key`, made by `make` when no session holds one; what
  // `make` throws reaches the caller and nothing is kept. Sessions that ask
  // for one index at once wait for the first to make it, rather than each
  // making its own. An empty key is a base too fresh to share: made for the
  // caller alone.
  std::shared_ptr<const T> Get(const std::string& key, const std::function<T()>& make) {
    if (key.empty()) return std::make_shared<const T>(make());
    std::shared_ptr<TEntry> entry;
    {
      std::lock_guard<std::mutex> guard(FLock);
      for (auto it = FEntries.begin(); it != FEntries.end();)
        it = it->second.use_count() == 1 && it->second->Index.expired() && it->first != key ? FEntries.erase(it)
                                                                                            : std::next(it);
      std::shared_ptr<TEntry>& slot = FEntries[key];
      if (!slot) slot = std::make_shared<TEntry>();
      entry = slot;
    }
    std::lock_guard<std::mutex> making(entry->Making);
    if (std::shared_ptr<const T> held = entry->Index.lock()) return held;
    auto made = std::make_shared<const T>(make());
    entry->Index = made;
    return made;
  }

private:
  struct TEntry {
    std::mutex Making;
    std::weak_ptr<const T> Index;
  };
  std::mutex FLock;
  std::map<std::string, std::shared_ptr<TEntry>> FEntries;
};
