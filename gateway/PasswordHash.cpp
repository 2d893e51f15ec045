#include "gateway/PasswordHash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace {

bool IsMethodIdByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Time independent of where the texts first differ, so a guess cannot be
// walked forward byte by byte.
bool SameBytes(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// crypt_data is large (about 32 KiB) and sessions run on many threads:
// each call gets its own, wiped afterwards since it held the password.
struct TCryptData {
  TCryptData() : Data(std::make_unique<crypt_data>()) { std::memset(Data.get(), 0, sizeof(crypt_data)); }
  ~TCryptData() { explicit_bzero(Data.get(), sizeof(crypt_data)); }
  std::unique_ptr<crypt_data> Data;
};

}  // namespace

bool IsPasswordHash(std::string_view stored) {
  if (stored.size() < 3 || stored[0] != '$') return false;
  std::size_t i = 1;
  while (i < stored.size() && IsMethodIdByte(stored[i])) ++i;
  return i > 1 && i < stored.size() && stored[i] == '$';
}

bool IsUsablePasswordHash(std::string_view stored) {
  if (!IsPasswordHash(stored) || stored.find('\0') != std::string_view::npos) return false;
  const std::string setting(stored);
  TCryptData work;
  const char* hashed = crypt_rn("", setting.c_str(), work.Data.get(), sizeof(crypt_data));
  if (!hashed || hashed[0] == '*') return false;
  // Any password's hash has the stored salt and parameters and the same
  // length; a cut or padded hash has not.
  const std::string_view result(hashed);
  const std::size_t cut = stored.rfind('$');
  return result.size() == stored.size() && result.rfind('$') == cut &&
         result.substr(0, cut) == stored.substr(0, cut);
}

bool PasswordMatches(std::string_view stored, std::string_view given) {
  if (stored.empty()) return false;
  if (!IsPasswordHash(stored)) return SameBytes(stored, given);
  // crypt takes NUL-ended strings: a password with a NUL would be cut short
  // and match a shorter one.
  if (given.find('\0') != std::string_view::npos || stored.find('\0') != std::string_view::npos)
    return false;
  const std::string phrase(given);
  const std::string setting(stored);
  TCryptData work;
  const char* hashed = crypt_rn(phrase.c_str(), setting.c_str(), work.Data.get(), sizeof(crypt_data));
  // A setting that is no full hash ("$6$salt" alone) still hashes: only a
  // result equal to the whole stored text is a match.
  return hashed != nullptr && hashed[0] != '*' && SameBytes(hashed, stored);
}

std::optional<std::string> HashPassword(std::string_view password, TPasswordMethod method) {
  if (password.find('\0') != std::string_view::npos) return std::nullopt;
  const char* prefix = method == TPasswordMethod::Yescrypt ? "$y$" : "$6$";
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libcrypt draws them from the system's source.
  if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, salt, sizeof salt)) return std::nullopt;
  const std::string phrase(password);
  TCryptData work;
  const char* hashed = crypt_rn(phrase.c_str(), salt, work.Data.get(), sizeof(crypt_data));
  if (!hashed || hashed[0] == '*') return std::nullopt;
  return std::string(hashed);
}
