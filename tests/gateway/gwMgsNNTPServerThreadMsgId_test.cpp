// Articles by Message-ID across the gateway's groups, through the server's
// Message-ID index, on bases written in a scratch folder.
#include <gtest/gtest.h>

#include "gateway/gwMgsNNTPServer.h"
#include "support/JamBuilder.h"
#include "support/NewsTestNode.h"
#include "support/TestClient.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

namespace {

using mgtest::TJamBuilder;

// Id gives the Message-ID expected for a given serial. Every article WriteEcho writes carries the
// origin 2:5020/1, and the node's domain is fidonet.org, so only the serial part differs between
// ids.
std::string Id(const std::string& serial) { return "<" + serial + "@p0.f1.n5020.z2.fidonet.org>"; }

// Echo A (group A) and echo B (group B) for everyone, a secret echo (group
// C) only for the user "reader".
class NewsMessageIds : public ::testing::Test {
protected:
  // The server is opened here, so every test starts with a live session that has read its
  // greeting. A test that needs other settings would have to close the server first.
  void SetUp() override {
    WriteEcho("echoa", 10, {"0000000a", "0000000b"});
    WriteEcho("echob", 20, {"0000000c", ""});
    WriteEcho("secret", 30, {"0000000d"});
    // The -$gA, -$gB and -$gC switches give the three bases the group codes named in the fixture
    // comment. The lookup tests depend on those codes.
    mgtest::WriteFile(Dir.File("areas.cfg"), "EchoArea ECHO.A " + Dir.File("echoa") + " -j -$gA\n" +
                                                 "EchoArea ECHO.B " + Dir.File("echob") + " -j -$gB\n" +
                                                 "EchoArea SECRET " + Dir.File("secret") + " -j -$gC\n");
    // This entry lets the user "reader" log in with password pw and the codes ABC. That is what
    // makes group C readable in ALoginOpensItsGroupsToTheLookUp.
    mgtest::WriteFile(Dir.File("users.cfg"), "link 2:5020/9999.1 ~reader #pw $ABC &KOI8\n");
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      // Port 0 lets the system choose a free port. GetListenPort reads that port back for the
      // client.
      s.Port = 0;
      // Plain headers keep header values as raw bytes, so HeaderOf can compare them directly.
      s.HeadersTypeCode = htcPlain;
    });
    server.SetNewsSettings(mgtest::TestNodeNews(Dir, "AB", ""));
    TFtnSettings ftn;
    ftn.FTNAddress.SetAsString("2:5020/9999");
    ftn.FTNDomain = "fidonet.org";
    server.SetFtnSettings(ftn);
    server.Open();
    client = std::make_unique<TTestClient>(server.GetListenPort());
    // This reads the greeting so that the first Ask gets its own reply and not the banner.
    client->Line();
  }
  void TearDown() override { server.Close(); }

  // One message per serial ("" for none), numbered from `first`.
  void WriteEcho(const std::string& stem, std::uint32_t first, const std::vector<std::string>& serials) {
    TJamBuilder jam;
    jam.BaseMsgNum = first;
    for (const auto& serial : serials)
      jam.Messages.push_back(mgtest::JamEcho("Author", "All", "subject " + serial,
                                             serial.empty() ? "" : "2:5020/1 " + serial, "text\r"));
    jam.WriteBase(Dir.File(stem));
  }
  std::string Ask(const std::string& command) { return client->Ask(command); }
  std::string HeaderOf(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& l : lines)
      if (l.starts_with(name + ": ")) return l.substr(name.size() + 2);
    return "<none>";
  }

  // Dir is declared before server, so it is destroyed after the server and its bases still exist
  // while the server shuts down.
  mgtest::TTempDir Dir;
  TgwMgsNNTPServer server;
  std::unique_ptr<TTestClient> client;
};

// A Message-ID lookup searches every group the session may read. An article found outside the
// current group is numbered 0, and a lookup never moves the current article.
TEST_F(NewsMessageIds, EveryReadableGroupWithOrWithoutASelectedOne) {
  struct Row {
    const char* label;
    std::string command;
    std::string reply;
  } rows[] = {
      {"no group selected", "STAT " + Id("0000000c"), "223 0 " + Id("0000000c") + " Article retrieved - statistics only"},
      {"a made-up id", "STAT <area.ECHO.B.21@fidonet.org>",
       "223 0 <area.ECHO.B.21@fidonet.org> Article retrieved - statistics only"},
      {"a group the session may not read", "STAT " + Id("0000000d"), "430 no such article found"},
      {"unknown", "STAT " + Id("00000099"), "430 no such article found"},
      {"select", "GROUP echo.a", "211 2 10 11 echo.a group selected"},
      {"walk", "NEXT", "223 11 " + Id("0000000b") + " Article retrieved - statistics only"},
      {"own group keeps its number", "STAT " + Id("0000000a"), "223 10 " + Id("0000000a") + " Article retrieved - statistics only"},
      {"another group", "STAT " + Id("0000000c"), "223 0 " + Id("0000000c") + " Article retrieved - statistics only"},
      {"current article unchanged", "STAT", "223 11 " + Id("0000000b") + " Article retrieved - statistics only"},
      {"and the group's articles by number", "STAT 10", "223 10 " + Id("0000000a") + " Article retrieved - statistics only"},
  };
  // The rows run in order on one session. The GROUP and NEXT rows set the current article that the
  // later rows check.
  for (const auto& r : rows) EXPECT_EQ(Ask(r.command), r.reply) << r.label;
}

TEST_F(NewsMessageIds, ArticleOfAnotherGroupNamesItsOwnGroup) {
  ASSERT_EQ(Ask("GROUP echo.a"), "211 2 10 11 echo.a group selected");
  // The article of ECHO.B is found by id while echo.a is selected, so the reply numbers it 0.
  ASSERT_EQ(Ask("HEAD " + Id("0000000c")), "221 0 " + Id("0000000c") + " Article retrieved - head follows");
  auto head = client->Block();
  // An article from another group names its area tag as written in areas.cfg ("ECHO.B"). An
  // article of the selected group names the group as the GROUP command typed it ("echo.a").
  EXPECT_EQ(HeaderOf(head, "Newsgroups"), "ECHO.B");
  EXPECT_EQ(HeaderOf(head, "Subject"), "subject 0000000c");
  ASSERT_EQ(Ask("HEAD 10"), "221 10 " + Id("0000000a") + " Article retrieved - head follows");
  EXPECT_EQ(HeaderOf(client->Block(), "Newsgroups"), "echo.a");
  // OVER by id returns one record, and that record's number field is 0.
  ASSERT_EQ(Ask("OVER " + Id("0000000c")), "224 data follows");
  auto over = client->Block();
  ASSERT_EQ(over.size(), 1u);
  EXPECT_TRUE(over[0].starts_with("0\tsubject 0000000c\t")) << over[0];
  // 0000000b belongs to the selected echo.a, but HDR by id still reports 0 rather than 11.
  ASSERT_EQ(Ask("HDR Subject " + Id("0000000b")), "225 Headers follow");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"0 subject 0000000b"});
  ASSERT_EQ(Ask("XHDR Newsgroups " + Id("0000000c")), "221 Header follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"0 ECHO.B"});
}

// LIST opens every group it lists; none of them is the client's.
TEST_F(NewsMessageIds, AGroupListOpenedOnTheWayIsNotTheClients) {
  // With no group selected, a listing that opens ECHO.B must not make it current. Otherwise the
  // HEAD that follows would carry a real number instead of 0.
  ASSERT_EQ(Ask("LIST ACTIVE ECHO.B"), "215 information follows");
  client->Block();
  ASSERT_EQ(Ask("HEAD " + Id("0000000c")), "221 0 " + Id("0000000c") + " Article retrieved - head follows");
  EXPECT_EQ(HeaderOf(client->Block(), "Newsgroups"), "ECHO.B");
  ASSERT_EQ(Ask("GROUP echo.a"), "211 2 10 11 echo.a group selected");
  // This time echo.a is selected, and the listing again leaves it current.
  ASSERT_EQ(Ask("LIST ACTIVE ECHO.B"), "215 information follows");
  client->Block();
  ASSERT_EQ(Ask("HEAD " + Id("0000000c")), "221 0 " + Id("0000000c") + " Article retrieved - head follows");
  EXPECT_EQ(HeaderOf(client->Block(), "Newsgroups"), "ECHO.B");
  // A reply of 11 shows that echo.a is still the session's group after the listing.
  EXPECT_EQ(Ask("STAT " + Id("0000000b")), "223 11 " + Id("0000000b") + " Article retrieved - statistics only");
}

TEST_F(NewsMessageIds, ALoginOpensItsGroupsToTheLookUp) {
  // Group C is not open to an anonymous session, so the secret article reads as unknown.
  EXPECT_EQ(Ask("STAT " + Id("0000000d")), "430 no such article found");
  EXPECT_EQ(Ask("AUTHINFO USER reader"), "381 More authentication information required");
  EXPECT_EQ(Ask("AUTHINFO PASS pw"), "281 Authentication accepted");
  // After the login the user's codes ABC open group C, and the same id is now found.
  EXPECT_EQ(Ask("STAT " + Id("0000000d")), "223 0 " + Id("0000000d") + " Article retrieved - statistics only");
}

TEST_F(NewsMessageIds, NewMessagesAreFoundAfterTheTossersWrite) {
  // A hit in the first group ends the look-up before the next base is read.
  ASSERT_EQ(Ask("STAT " + Id("0000000a")), "223 0 " + Id("0000000a") + " Article retrieved - statistics only");
  // The lookup has read only echoa, which holds two messages, so the index holds 2 entries.
  EXPECT_EQ(server.MessageIds().EntryCount(), 2u);
  ASSERT_EQ(Ask("STAT " + Id("0000000c")), "223 0 " + Id("0000000c") + " Article retrieved - statistics only");
  const std::size_t before = server.MessageIds().EntryCount();
  // That makes 4 entries: two from echoa and two from echob, counting the message that has no
  // MSGID.
  EXPECT_EQ(before, 4u);  // every readable message once; the secret echo unread
  // This rewrites echob with one more message, 0000000e, the way a tosser would append it.
  WriteEcho("echob", 20, {"0000000c", "", "0000000e"});
  EXPECT_EQ(Ask("STAT " + Id("0000000e")), "223 0 " + Id("0000000e") + " Article retrieved - statistics only");
  // Only the new message is added to the index. The entries already held are not counted twice.
  EXPECT_EQ(server.MessageIds().EntryCount(), before + 1);
  // A rewritten base loses what it no longer holds.
  WriteEcho("echoa", 10, {"0000000f"});
  // Once echoa is rewritten without 0000000a, that id no longer resolves.
  EXPECT_EQ(Ask("STAT " + Id("0000000a")), "430 no such article found");
  EXPECT_EQ(Ask("STAT " + Id("0000000f")), "223 0 " + Id("0000000f") + " Article retrieved - statistics only");
}

}  // namespace
