/*
 * Tests OwnMsgIdSerial, which takes the serial from a message's MSGID only when its PID is this
 * gateway's and the address is the configured node or one of its points. Tests RunRepairMsgId,
 * which writes the serial state file either from the highest such serial found in the packet
 * folder or from a value given on the command line. Also checks its usage errors and its refusal
 * to write through a symbolic link.
 */
#include "app/mgRepairMsgId.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "ftn/FTNPKT.h"
#include "ftn/MsgIdSerial.h"
#include "mgVersion.h"
#include "support/TestSupport.h"

namespace {

// A PID built from the gateway's internal name; rows with another PID, or none, must yield no
// serial.
const std::string kOurPid = std::string(MG_INTERNAL_NAME) + " 1.0Free";
const TCommonAddress kNode("2:5020/9999");

// An empty argument leaves that kludge out entirely.
TKludges Kludges(const std::string& pid, const std::string& msgid) {
  TKludges k;
  if (!pid.empty()) k.KludgeByName("PID:").SetValue(pid);
  if (!msgid.empty()) k.KludgeByName("MSGID:").SetValue(msgid);
  return k;
}

// The serial must be exactly eight hex digits ("c0de" is too short, "6571c0dz" has a non-hex
// digit). A point of the node and an @domain suffix still count as ours; another node's address
// does not.
TEST(OwnMsgIdSerial, OnlyThisGatewaysMessagesOfThisNode) {
  const struct {
    const char* label;
    std::string pid, msgid;
    std::optional<std::uint32_t> serial;
  } rows[] = {
      {"ours", kOurPid, "2:5020/9999 6571c0de", 0x6571c0de},
      {"ours from a point", kOurPid, "2:5020/9999.5 00000010", 0x10},
      {"ours with a domain", kOurPid, "2:5020/9999@fidonet 0000ffff", 0xffff},
      {"another program", "GoldED+ 1.1.5", "2:5020/9999 6571c0de", std::nullopt},
      {"another node running us", kOurPid, "2:5020/1 7fffffff", std::nullopt},
      {"no PID", "", "2:5020/9999 6571c0de", std::nullopt},
      {"serial not hex", kOurPid, "2:5020/9999 6571c0dz", std::nullopt},
      {"serial too short", kOurPid, "2:5020/9999 c0de", std::nullopt},
      {"no serial", kOurPid, "2:5020/9999", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(OwnMsgIdSerial(Kludges(r.pid, r.msgid), kNode), r.serial) << r.label;
}

// Each test gets a config naming the node 2:5020/9999 and the packet folder "in", created in the
// temp dir.
struct RepairFixture : ::testing::Test {
  mgtest::TTempDir dir;
  std::string cfg = dir.File("marlgate.cfg");
  std::string state = dir.File("marlgate.msgid");
  std::ostringstream out, err;

  RepairFixture() {
    std::filesystem::create_directory(dir.File("in"));
    mgtest::WriteFile(cfg, "Address 2:5020/9999\nPktDir in\n");
  }
  // Each call writes one packet file holding one message per (PID, MSGID) pair.
  void WritePacket(std::vector<std::pair<std::string, std::string>> messages) {
    TFTNPKT packet;
    packet.SetPath(dir.File("in"));
    for (const auto& [pid, msgid] : messages) {
      auto m = std::make_unique<TFTNMsg>();
      m->Kludges = Kludges(pid, msgid);
      m->Body.SetText("text\r");
      packet.Messages.push_back(std::move(m));
    }
    packet.WriteToFile();
  }
  // Every run has --config and the fixture's file prepended to its arguments.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--config", cfg});
    return RunRepairMsgId(args, out, err);
  }
};

// The own serials are 0x1000 and 0x2000. 0x7fffffff comes from another program and 0x7ffffffe from
// another node, so both are ignored. The maximum is 0x2000 = 8192, written as ten zero-padded
// decimal digits, "0000008192", over the damaged state.
TEST_F(RepairFixture, TakesTheHighestOwnSerialOfThePacketFolder) {
  WritePacket({{kOurPid, "2:5020/9999 00001000"}, {"GoldED+ 1.1.5", "2:5020/9999 7fffffff"}});
  WritePacket({{kOurPid, "2:5020/9999.5 00002000"}, {kOurPid, "2:5020/1 7ffffffe"}});
  mgtest::WriteFile(state, "damaged");
  EXPECT_EQ(Run({}), 0) << err.str();
  EXPECT_EQ(mgtest::ReadFile(state), "0000008192\n") << out.str();
  EXPECT_NE(out.str().find("2 packet(s)"), std::string::npos) << out.str();

  // A readable state further on is kept.
  mgtest::WriteFile(state, "0000009000\n");
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(mgtest::ReadFile(state), "0000009000\n");
}

// "0x6571C0DE" parses as hex to 1701953758. 4294967295 is the largest 32-bit value and 4294967296
// is refused with status 2. On any refusal the state file keeps "before".
TEST_F(RepairFixture, GivenValueAndUsage) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string state;  // "-": unchanged
  } rows[] = {
      {"decimal", {"12345"}, 0, "0000012345\n"},
      {"hex", {"0x6571C0DE"}, 0, "1701953758\n"},
      {"largest", {"4294967295"}, 0, "4294967295\n"},
      {"above 32 bits", {"4294967296"}, 2, "-"},
      {"not a number", {"12ab"}, 2, "-"},
      {"empty hex", {"0x"}, 2, "-"},
      {"two values", {"1", "2"}, 2, "-"},
      {"unknown option", {"--force"}, 2, "-"},
  };
  for (const auto& r : rows) {
    mgtest::WriteFile(state, "before");
    EXPECT_EQ(Run(r.args), r.status) << r.label << err.str();
    EXPECT_EQ(mgtest::ReadFile(state), r.state == "-" ? "before" : r.state) << r.label;
  }
}

// The state path is made a symbolic link to another file; the run must exit 1 and leave the link
// target unchanged.
TEST_F(RepairFixture, SymbolicLinkIsNotWrittenThrough) {
  mgtest::WriteFile(dir.File("victim"), "precious");
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), state.c_str()), 0);
  EXPECT_EQ(Run({"100"}), 1);
  EXPECT_NE(err.str().find("symbolic link"), std::string::npos) << err.str();
  EXPECT_EQ(mgtest::ReadFile(dir.File("victim")), "precious");
}

}  // namespace
