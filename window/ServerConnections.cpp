/*
 * Keeps one address list and one changed flag per server behind a single mutex. Added and Removed
 * update a list and mark it changed, and TakeIfChanged hands out a copy once for each change.
 */
#include "window/ServerConnections.h"

#include <algorithm>

// Every list starts with Changed set; a server index past the end throws std::out_of_range from
// at() in each method.
TServerConnections::TServerConnections(std::size_t servers) : FLists(servers) {}

void TServerConnections::Added(std::size_t server, const std::string& address) {
  std::lock_guard lock(FLock);
  FLists.at(server).Addresses.push_back(address);
  FLists.at(server).Changed = true;
}

void TServerConnections::Removed(std::size_t server, const std::string& address) {
  std::lock_guard lock(FLock);
  TList& list = FLists.at(server);
  const auto it = std::find(list.Addresses.begin(), list.Addresses.end(), address);
  if (it != list.Addresses.end()) list.Addresses.erase(it);
  // The flag is set even when the address was not found.
  list.Changed = true;
}

std::optional<std::vector<std::string>> TServerConnections::TakeIfChanged(std::size_t server) {
  std::lock_guard lock(FLock);
  TList& list = FLists.at(server);
  if (!list.Changed) return std::nullopt;
  list.Changed = false;
  // A copy is returned, so the caller reads it after the lock is released.
  return list.Addresses;
}
