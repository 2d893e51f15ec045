/*
 * Checks AppendToLogFile. It creates a missing file with mode 0640 whatever the umask, appends to
 * an existing file without changing its mode, and returns false when the directory is missing.
 */
#include "base/LogFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps only the permission bits, and records a failed stat without stopping the test.
  return st.st_mode & 0777;
}

// Even a service started with an open umask keeps its logs from other users.
TEST(LogFile, NewFileIsReadableByItsGroupOnly) {
  mgtest::TTempDir dir;
  // With umask 0 the resulting mode must come from the explicit 0640 and not from umask masking.
  const mode_t old = ::umask(0);
  const bool first = AppendToLogFile(dir.File("mg.log"), "one\n");
  const bool second = AppendToLogFile(dir.File("mg.log"), "two\n");
  ::umask(old);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(ModeOf(dir.File("mg.log")), 0640u);
  EXPECT_EQ(mgtest::ReadFile(dir.File("mg.log")), "one\ntwo\n");
}

TEST(LogFile, ExistingFileKeepsItsMode) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("mg.log"), "old\n");
  ASSERT_EQ(::chmod(dir.File("mg.log").c_str(), 0600), 0);
  EXPECT_TRUE(AppendToLogFile(dir.File("mg.log"), "new\n"));
  EXPECT_EQ(ModeOf(dir.File("mg.log")), 0600u);
  EXPECT_EQ(mgtest::ReadFile(dir.File("mg.log")), "old\nnew\n");
  EXPECT_FALSE(AppendToLogFile(dir.File("missing/mg.log"), "x\n"));
}

}  // namespace
