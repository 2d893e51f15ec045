/*
 * Drives RunPasswdFrom with in-memory streams instead of a console. A successful run must print
 * one hash line whose prefix shows the chosen method and which PasswordMatches accepts. The error
 * stream holds only the prompts, and only when a terminal is simulated. A refused run prints
 * nothing to standard output, exits 1 for bad input or 2 for bad usage, and writes a fixed
 * message.
 */
#include "app/mgPasswd.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "gateway/PasswordHash.h"

namespace {

struct TRun {
  int Code;
  std::string Out;
  std::string Err;
};

// terminal selects prompting mode: with it set, the command asks twice and reads two lines from
// input.
TRun Passwd(std::vector<std::string> args, const std::string& input, bool terminal) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = RunPasswdFrom(args, in, terminal, out, err);
  return {code, out.str(), err.str()};
}

TEST(Passwd, PrintsAHashThatTheLoginAccepts) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* input;
    bool terminal;
    const char* prefix;
  } cases[] = {
      {"piped, default method", {}, "s3cret pw\n", false, "$y$"},
      {"piped with CR LF", {"--sha512"}, "s3cret pw\r\n", false, "$6$"},
      {"piped without a line end", {"--yescrypt"}, "s3cret pw", false, "$y$"},
      {"terminal asks twice", {"--sha512"}, "s3cret pw\ns3cret pw\n", true, "$6$"},
  };
  // The default method gives "$y$". A trailing CR LF or a missing line end yields the same
  // password text, since every case checks against "s3cret pw".
  for (const auto& c : cases) {
    const TRun r = Passwd(c.args, c.input, c.terminal);
    ASSERT_EQ(r.Code, 0) << c.label << ": " << r.Err;
    ASSERT_EQ(r.Out.back(), '\n') << c.label;
    const std::string hash = r.Out.substr(0, r.Out.size() - 1);
    EXPECT_EQ(hash.substr(0, 3), c.prefix) << c.label;
    EXPECT_TRUE(PasswordMatches(hash, "s3cret pw")) << c.label;
    // The password text must never be echoed to the error stream.
    EXPECT_EQ(r.Err.find("s3cret"), std::string::npos) << c.label;
    EXPECT_EQ(r.Err, c.terminal ? "Password: Again: " : "") << c.label;
  }
}

// A missing second line in terminal mode counts as a mismatch, not as no password; two method
// options are a usage error just like an unknown one.
TEST(Passwd, RefusesWithoutPrintingAHash) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* input;
    bool terminal;
    int code;
    const char* err;
  } cases[] = {
      {"nothing typed", {}, "", false, 1, "passwd: no password given\n"},
      {"empty line", {}, "\n", false, 1, "passwd: no password given\n"},
      {"the two differ", {}, "one\ntwo\n", true, 1,
       "Password: Again: passwd: the two passwords differ\n"},
      {"second line missing", {}, "one\n", true, 1,
       "Password: Again: passwd: the two passwords differ\n"},
      {"unknown method", {"--md5"}, "pw\n", false, 2, "usage: mgutil passwd [--yescrypt|--sha512]\n"},
      {"two methods", {"--sha512", "--yescrypt"}, "pw\n", false, 2,
       "usage: mgutil passwd [--yescrypt|--sha512]\n"},
  };
  for (const auto& c : cases) {
    const TRun r = Passwd(c.args, c.input, c.terminal);
    EXPECT_EQ(r.Code, c.code) << c.label;
    EXPECT_EQ(r.Out, "") << c.label;
    EXPECT_EQ(r.Err, c.err) << c.label;
  }
}

}  // namespace
