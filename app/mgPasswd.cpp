/*
 * Makes a crypt hash for the users file from a password typed on a terminal or piped in. Prompts
 * and errors go to err, so out carries only the hash line. The method comes from at most one
 * option; with none given, yescrypt is tried first and SHA-512 is the fallback.
 */
#include "app/mgPasswd.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string_view>

#include "gateway/PasswordHash.h"

namespace {

constexpr std::string_view kUsage = "usage: mgutil passwd [--yescrypt|--sha512]\n";

// Echo is off only while the password is typed, and back on however the
// read ends.
class TNoEcho {
public:
  // If the descriptor is no terminal or its settings cannot be read, nothing changes and the
  // destructor restores nothing. ECHONL keeps the newline of Enter visible, and TCSAFLUSH drops
  // input typed before the prompt.
  explicit TNoEcho(int fd) : FFd(fd) {
    if (::tcgetattr(fd, &FSaved) != 0) return;
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    FActive = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~TNoEcho() {
    if (FActive) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;

private:
  int FFd;
  termios FSaved{};
  bool FActive = false;
};

std::optional<std::string> ReadLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // A trailing CR from CRLF input is dropped, so piped text with Windows line ends hashes the same
  // password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<TPasswordMethod> MethodFromArgs(std::span<const std::string> args) {
  if (args.empty()) return TPasswordMethod::Yescrypt;
  if (args.size() > 1) return std::nullopt;
  if (args[0] == "--yescrypt") return TPasswordMethod::Yescrypt;
  if (args[0] == "--sha512") return TPasswordMethod::Sha512;
  return std::nullopt;
}

}  // namespace

int RunPasswdFrom(std::span<const std::string> args, std::istream& in, bool askTwice,
                  std::ostream& out, std::ostream& err) {
  const std::optional<TPasswordMethod> method = MethodFromArgs(args);
  if (!method) {
    err << kUsage;
    return 2;
  }
  if (askTwice) err << "Password: " << std::flush;
  const std::optional<std::string> password = ReadLine(in);
  if (!password || password->empty()) {
    err << "passwd: no password given\n";
    return 1;
  }
  if (askTwice) {
    err << "Again: " << std::flush;
    // End of input on the second read gives nullopt, which never equals the first password, so it
    // is reported as a mismatch.
    if (ReadLine(in) != password) {
      err << "passwd: the two passwords differ\n";
      return 1;
    }
  }
  std::optional<std::string> hash = HashPassword(*password, *method);
  // yescrypt came late to libcrypt; SHA-512 is everywhere.
  if (!hash && args.empty()) hash = HashPassword(*password, TPasswordMethod::Sha512);
  if (!hash) {
    err << "passwd: libcrypt offers no such method here\n";
    return 1;
  }
  out << *hash << "\n";
  return 0;
}

int RunPasswd(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (!::isatty(STDIN_FILENO)) return RunPasswdFrom(args, std::cin, false, out, err);
  TNoEcho quiet(STDIN_FILENO);
  return RunPasswdFrom(args, std::cin, true, out, err);
}
