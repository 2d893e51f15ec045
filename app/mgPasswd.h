// mgutil passwd: asks for a password (without echo on a terminal) and
// prints its crypt(3) hash for a users-file "#" field. The hash itself is
// the gateway's; this is only the sysop's way to one.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

// passwd [--sha512|--yescrypt]: 0 with the hash on `out`, 1 when no hash
// was made, 2 for a usage error. Reads the terminal when standard input is
// one, else one line of standard input (for scripts).
int RunPasswd(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The same with the password taken from `in`: twice (and compared) when
// `askTwice`, as on a terminal.
int RunPasswdFrom(std::span<const std::string> args, std::istream& in, bool askTwice,
                  std::ostream& out, std::ostream& err);
