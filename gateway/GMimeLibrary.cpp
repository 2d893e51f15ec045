#include "gateway/GMimeLibrary.h"

#include <gmime/gmime.h>

#include <mutex>

void EnsureGMime() {
  static std::once_flag once;
  // Never undone: sessions of every service may parse until the process ends.
  std::call_once(once, [] { g_mime_init(); });
}
