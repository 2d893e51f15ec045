/*
 * Asks gethostname for this machine's name, falling back to localhost.
 */
#include "base/HostName.h"

#include <unistd.h>

std::string LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}
