// The remote addresses of each server's current connections and a "changed"
// flag per server, under the monitor window's one lock: the servers' accept
// and disconnect notifications write them on session threads, the window's
// refresh reads them on the GUI thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TServerConnections {
public:
  explicit TServerConnections(std::size_t servers);

  void Added(std::size_t server, const std::string& address);
  // Removes the first equal entry.
  void Removed(std::size_t server, const std::string& address);
  // The list when it changed since it was last taken, and clears the flag;
  // every flag is set at the start so that the first refresh shows all.
  std::optional<std::vector<std::string>> TakeIfChanged(std::size_t server);

private:
  struct TList {
    std::vector<std::string> Addresses;
    bool Changed = true;
  };
  std::mutex FLock;
  std::vector<TList> FLists;
};
