/*
 * Removes a single trailing slash or backslash from a directory path.
 */
#include "comp/BoxesPath.h"

std::string BoxesPathOf(std::string_view path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  return std::string(path);
}
