// The posting side of the news gateway session over loopback: rights of the
// target groups, one packet per posting, the flag file, refusals and write
// failures that leave nothing behind, and the reply lookup in a JAM base.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "comp/NNTPReplyTexts.h"
#include "ftn/MsgIdSerial.h"
#include "gateway/gwMgsNNTPServer.h"
#include "support/JamBuilder.h"
#include "support/NewsTestNode.h"
#include "support/PacketReader.h"
#include "support/TestClient.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using mgtest::TJamBuilder;

using mgtest::KludgeIn;
using mgtest::ReadPacket;
using mgtest::TPacket;
using mgtest::TPackedMsg;

// A node with JAM echoes: two of group A, one of group B (read-only for
// unauthenticated clients) and one of group C (not theirs at all).
class NewsPosting : public ::testing::Test {
protected:
  // SetUp builds the bases, the areas and users files and the packet folder, then sets up the log
  // capture. It does not open the server, so a test can change settings first and Connect opens
  // the server later.
  void SetUp() override {
    // The serial state lives in the scratch folder, so each test starts with its own.
    // UntrustedSerialStateRefusesThePosting damages this same file.
    SetupMsgIdSerial(Dir.File("marlgate.msgid"));
    TJamBuilder test;
    test.Messages.push_back(mgtest::JamEcho("Petr Sidorov", "All", "Hello", "2:5020/1 6b3e0001", "Hi\r"));
    // Its serial begins with the other one's: a lookup must not take it for that.
    test.Messages.push_back(mgtest::JamEcho("Decoy", "All", "Later", "2:5020/1 6b3e00012", "x\r"));
    WriteJam(test, "test");
    // These three bases stay empty; they only need to exist for their areas.
    for (const char* stem : {"general", "ro", "secret"}) WriteJam(TJamBuilder{}, stem);
    mgtest::WriteFile(Dir.File("areas.cfg"),
                      "EchoArea SU.TEST " + Dir.File("test") + " -j -$gA\n" +
                          "EchoArea SU.GENERAL " + Dir.File("general") + " -j -$gA\n" +
                          "EchoArea SU.RO " + Dir.File("ro") + " -j -$gB\n" +
                          "EchoArea SU.SECRET " + Dir.File("secret") + " -j -$gC\n");
    // The user "ansi" logs in with password pw and gets codes AB. Its postings are signed from the
    // point 2:5020/9999.1, as LoggedInUserSignsWithItsAddressInItsCharset checks.
    mgtest::WriteFile(Dir.File("users.cfg"), "link 2:5020/9999.1 ~ansi #pw $AB &ANSI\n");
    // The packet folder starts empty, so DirEntries counts only the packets the tests produce.
    fs::create_directory(PktDir());
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.Port = 0; s.LogLevel = 4; });
    server.SetNewsSettings(mgtest::TestNodeNews(Dir, "AB", "B"));
    TFtnSettings ftn;
    ftn.FTNAddress.SetAsString("2:5020/9999");
    // PktOrigAddress becomes the packet's Orig (2:5020/1), while FTNAddress is both its Dest and
    // the address in each MSGID.
    ftn.PktOrigAddress = "2:5020/1";
    ftn.PktDir = PktDir();
    // After a packet is written, the flag file is created empty. It is absent whenever a posting
    // is refused.
    ftn.PostFlag = Flag();
    ftn.Origin = "Test node";
    server.SetFtnSettings(ftn);
    // The log text is appended and read under LogLock. This keeps the server's threads and the
    // test thread from touching LogText at the same time.
    server.OnLogEvent = [this](TgwServer&, const std::string& text) {
      std::lock_guard guard(LogLock);
      LogText += text;
    };
  }
  void TearDown() override { server.Close(); }

  // The builder is taken by value so that callers can pass a temporary such as TJamBuilder{}.
  void WriteJam(TJamBuilder b, const std::string& stem) { b.WriteBase(Dir.File(stem)); }
  std::string PktDir() const { return Dir.File("inbound"); }
  std::string Flag() const { return Dir.File("toss.now"); }
  // DirEntries returns full paths and returns an empty list when the folder does not exist.
  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    if (fs::exists(PktDir()))
      for (const auto& e : fs::directory_iterator(PktDir())) names.push_back(e.path().string());
    return names;
  }

  // The server is opened only when it is not already running. A test that closed it to change
  // settings therefore reopens it with the new ones.
  TTestClient& Connect() {
    if (!server.GetActive()) server.Open();
    client = std::make_unique<TTestClient>(server.GetListenPort());
    client->Line();
    return *client;
  }
  std::string Ask(const std::string& command) { return client->Ask(command); }
  // POST with the article's lines (dot-stuffed here, as a client does).
  std::string Post(const std::vector<std::string>& lines) {
    // A 340 reply means the server is ready to take the article text.
    EXPECT_EQ(Ask("POST").substr(0, 3), "340");
    std::string text;
    // Lines that begin with "." get one more dot. The lines ".", "end" therefore arrive in the
    // packet as "\r.\rend\r".
    for (const auto& l : lines) text += (l.starts_with(".") ? "." : "") + l + "\r\n";
    // A lone "." line ends the article.
    client->Send(text + ".\r\n");
    return client->Line();
  }
  std::string Log() {
    std::lock_guard guard(LogLock);
    return LogText;
  }

  mgtest::TTempDir Dir;
  TgwMgsNNTPServer server;
  std::unique_ptr<TTestClient> client;
  std::mutex LogLock;
  std::string LogText;
};

// One posting to two groups goes into a single packet holding one message per group, and the flag
// file is created afterwards.
TEST_F(NewsPosting, TwoGroupsGiveOnePacketThenTheFlag) {
  Connect();
  // The group names are written in lower and mixed case here. The packet still carries the tags
  // from areas.cfg.
  EXPECT_EQ(Post({"Newsgroups: su.test,SU.General", "From: Ivan <ivan@example.com>", "Subject: both",
                  "", "Text", ".", "end"}),
            "240 Article posted successfully");
  const auto files = DirEntries();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with(".pkt")) << files[0];
  EXPECT_TRUE(fs::exists(Flag()));
  EXPECT_EQ(fs::file_size(Flag()), 0u);

  const TPacket p = ReadPacket(files[0]);
  EXPECT_EQ(p.Orig, (TNetAddr{2, 5020, 1, 0}));
  EXPECT_EQ(p.Dest, (TNetAddr{2, 5020, 9999, 0}));
  ASSERT_EQ(p.Messages.size(), 2u);
  // The messages follow the order of the Newsgroups header: SU.TEST first, then SU.GENERAL.
  EXPECT_TRUE(p.Messages[0].Text.starts_with("AREA:SU.TEST\r")) << p.Messages[0].Text;
  EXPECT_TRUE(p.Messages[1].Text.starts_with("AREA:SU.GENERAL\r")) << p.Messages[1].Text;
  const std::string id0 = KludgeIn(p.Messages[0].Text, "MSGID:");
  const std::string id1 = KludgeIn(p.Messages[1].Text, "MSGID:");
  EXPECT_TRUE(id0.starts_with("2:5020/9999 ")) << id0;
  // Each copy gets its own serial, so the two MSGIDs differ.
  EXPECT_NE(id0, id1);
  for (const auto& m : p.Messages) {
    EXPECT_EQ(m.From, "Ivan");
    EXPECT_EQ(m.To, "All");
    // The body keeps the dot line after unstuffing, and the tearline follows it directly.
    EXPECT_NE(m.Text.find("\rText\r.\rend\r--- "), std::string::npos) << m.Text;
    EXPECT_NE(m.Text.find("\r * Origin: Test node (2:5020/9999)\r"), std::string::npos) << m.Text;
  }
}

TEST_F(NewsPosting, GroupNamedTwiceGetsTheArticleOnce) {
  Connect();
  // Three names that differ only in case and spacing reduce to two groups.
  EXPECT_EQ(Post({"Newsgroups: su.test, SU.TEST,su.general", "Subject: twice", "", "text"}).substr(0, 4),
            "240 ");
  ASSERT_EQ(DirEntries().size(), 1u);
  const TPacket p = ReadPacket(DirEntries()[0]);
  ASSERT_EQ(p.Messages.size(), 2u);
  EXPECT_TRUE(p.Messages[0].Text.starts_with("AREA:SU.TEST\r"));
  EXPECT_TRUE(p.Messages[1].Text.starts_with("AREA:SU.GENERAL\r"));
}

TEST_F(NewsPosting, RefusedGroupsWriteNothing) {
  struct Row {
    const char* label;
    const char* groups;
    // code is the exit code of the first save phase. Each row looks for it in the captured log.
    int code;
    const char* reply;  // without a login: one may open the group, so 480
  } rows[] = {
      {"read-only group", "su.ro", 1, "480 Authentication required"},
      {"group of another code", "su.secret", 2, "480 Authentication required"},
      {"unknown group", "su.nowhere", 3, "441 Posting Failed. No such newsgroup"},
      {"one usable, one read-only", "su.test,su.ro", 1, "480 Authentication required"},
      {"unknown after usable", "su.test,su.general,su.nowhere", 3,
       "441 Posting Failed. No such newsgroup"},
  };
  // All rows share one session, so each refusal must leave the session able to post again.
  Connect();
  for (const auto& r : rows) {
    EXPECT_EQ(Post({std::string("Newsgroups: ") + r.groups, "Subject: no", "", "text"}), r.reply)
        << r.label;
    EXPECT_NE(Log().find("First save phase exit code: " + std::to_string(r.code)), std::string::npos)
        << r.label;
    // A refusal writes neither a packet nor the flag file.
    EXPECT_TRUE(DirEntries().empty()) << r.label;
    EXPECT_FALSE(fs::exists(Flag())) << r.label;
  }
}

// The posting right is the session's: a read-only group that a command opened
// on the way (the last one a listing passed through, say) does not take it away.
TEST_F(NewsPosting, ReadOnlyGroupOpenedOnTheWayLeavesThePostingRight) {
  struct Row {
    const char* label;
    const char* command;
    bool multiLine;
  } rows[] = {
      {"LIST with no group selected", "LIST ACTIVE su.ro", true},
      {"NEWNEWS", "NEWNEWS su.ro 010101 000000", true},
      {"GROUP", "GROUP su.ro", false},
  };
  for (const auto& r : rows) {
    // Each row starts a fresh session. The read-only group opened by the previous row must not
    // carry over.
    Connect();
    // The command is sent raw because the rows differ in whether a multi-line block follows the
    // status.
    client->Send(std::string(r.command) + "\r\n");
    const std::string status = client->Line();
    EXPECT_TRUE(status.starts_with("2")) << r.label << ": " << status;
    // The block is drained so that the next Ask reads its own reply.
    if (r.multiLine) client->ReadMultiLine();
    EXPECT_EQ(Ask("MODE READER"), "200 Hello, you can post") << r.label;
    EXPECT_EQ(Post({"Newsgroups: su.test", "Subject: fine", "", "text"}),
              "240 Article posted successfully")
        << r.label;
    // The read-only group itself still cannot take a posting.
    EXPECT_EQ(Post({"Newsgroups: su.ro", "Subject: no", "", "text"}), "480 Authentication required")
        << r.label;
    Ask("QUIT");
  }
  // Only the one good posting of each row writes a packet, so there is one packet per row, three
  // in all.
  EXPECT_EQ(DirEntries().size(), std::size(rows));
}

TEST_F(NewsPosting, HeaderWithoutColonRefusedAndSessionGoesOn) {
  Connect();
  // A header line without a name and colon makes the whole posting fail.
  EXPECT_EQ(Post({"Newsgroups: su.test,su.general", "Subject: broken", "no colon in this line", "",
                  "text"}),
            "441 Posting Failed. Header line without a name and colon");
  EXPECT_TRUE(DirEntries().empty());
  EXPECT_FALSE(fs::exists(Flag()));
  // DATE answering 111 shows the session went on after the refusal.
  EXPECT_EQ(Ask("DATE").substr(0, 4), "111 ");
  // The next posting of the same session goes through on its own.
  EXPECT_EQ(Post({"Newsgroups: su.test", "Subject: fine", "", "text"}).substr(0, 4), "240 ");
  ASSERT_EQ(DirEntries().size(), 1u);
  EXPECT_EQ(ReadPacket(DirEntries()[0]).Messages.size(), 1u);
}

TEST_F(NewsPosting, PacketThatCannotBeWrittenIsNotAcknowledged) {
  // The folder set here is missing. The server is not open yet, so Connect starts it with this
  // setting.
  TFtnSettings ftn = server.FtnSettings();
  ftn.PktDir = Dir.File("no-such-dir");
  server.SetFtnSettings(ftn);
  Connect();
  EXPECT_EQ(Post({"Newsgroups: su.test", "Subject: lost", "", "text"}),
            "441 Posting Failed. Server internal error 01");
  // The server does not create the missing folder.
  EXPECT_FALSE(fs::exists(Dir.File("no-such-dir")));
  EXPECT_FALSE(fs::exists(Flag()));
  EXPECT_NE(Log().find("Unable create .PKT file"), std::string::npos) << Log();
  EXPECT_EQ(Ask("DATE").substr(0, 4), "111 ");
}

TEST_F(NewsPosting, ReplyAddressedToTheFoundAuthor) {
  // This id points at the message "2:5020/1 6b3e0001" in SU.TEST, whose author is Petr Sidorov.
  const std::string refs = "References: <6b3e0001@p0.f1.n5020.z2.fidonet.org>";
  struct Row {
    const char* label;
    bool tryFoundTo;
    std::vector<std::string> headers;
    std::string to;
  } rows[] = {
      {"found, not the decoy", true, {refs}, "Petr Sidorov"},
      {"lookup off", false, {refs}, "All"},
      {"X-Comment-To wins", true, {refs, "X-Comment-To: Somebody"}, "Somebody"},
      {"no such message", true, {"References: <0badf00d@p0.f1.n5020.z2.fidonet.org>"}, "All"},
      {"other origin address", true, {"References: <6b3e0001@p0.f2.n5020.z2.fidonet.org>"}, "All"},
  };
  for (const auto& r : rows) {
    // The server is closed before the setting changes, so Connect reopens it with the new
    // TryFoundTo.
    server.Close();
    TNewsSettings news = server.NewsSettings();
    news.TryFoundTo = r.tryFoundTo;
    server.SetNewsSettings(news);
    Connect();
    std::vector<std::string> lines = {"Newsgroups: su.test", "Subject: Re: Hello"};
    lines.insert(lines.end(), r.headers.begin(), r.headers.end());
    lines.insert(lines.end(), {"", "reply"});
    EXPECT_EQ(Post(lines).substr(0, 4), "240 ") << r.label;
    auto files = DirEntries();
    ASSERT_EQ(files.size(), 1u) << r.label;
    const TPacket p = ReadPacket(files[0]);
    ASSERT_EQ(p.Messages.size(), 1u) << r.label;
    EXPECT_EQ(p.Messages[0].To, r.to) << r.label;
    // The packet is removed so that the next row again finds exactly one file.
    fs::remove(files[0]);
  }
}

TEST_F(NewsPosting, LoggedInUserSignsWithItsAddressInItsCharset) {
  Connect();
  EXPECT_EQ(Ask("AUTHINFO USER ansi").substr(0, 4), "381 ");
  EXPECT_EQ(Ask("AUTHINFO PASS pw").substr(0, 4), "281 ");
  // "Тест" in the ANSI code page arrives in CP866.
  EXPECT_EQ(Post({"Newsgroups: su.test", "From: Anna <anna@example.com>", "Subject: \xD2\xE5\xF1\xF2",
                  "", "\xD2\xE5\xF1\xF2"}).substr(0, 4),
            "240 ");
  ASSERT_EQ(DirEntries().size(), 1u);
  const TPacket p = ReadPacket(DirEntries()[0]);
  ASSERT_EQ(p.Messages.size(), 1u);
  const TPackedMsg& m = p.Messages[0];
  // The subject arrives converted to CP866, the user's charset after conversion.
  EXPECT_EQ(m.Subject, "\x92\xA5\xE1\xE2");
  // A logged-in user's MSGID carries the user's point address, 2:5020/9999.1.
  EXPECT_TRUE(KludgeIn(m.Text, "MSGID:").starts_with("2:5020/9999.1 ")) << m.Text;
  EXPECT_EQ(KludgeIn(m.Text, "REPLYADDR:"), "<none>");
  EXPECT_NE(m.Text.find("\r\x92\xA5\xE1\xE2\r"), std::string::npos);
  EXPECT_NE(m.Text.find(" * Origin: Test node (2:5020/9999.1)\r"), std::string::npos);
  // The message text contains no FMPT kludge.
  EXPECT_EQ(m.Text.find("FMPT"), std::string::npos);
}

}  // namespace

namespace {

// A serial state that cannot be trusted or opened refuses the posting: no
// packet, a 441 the client sees, the reason in the log, and the session goes
// on. Once the state is sound again, posting goes on too.
TEST_F(NewsPosting, UntrustedSerialStateRefusesThePosting) {
  // This is the same path that SetUp handed to SetupMsgIdSerial.
  const std::string state = Dir.File("marlgate.msgid");
  const struct {
    const char* label;
    std::function<void()> damage;
    const char* reason;
  } rows[] = {
      {"damaged", [&] { mgtest::WriteFile(state, "garbage\n"); }, "is damaged"},
      {"symbolic link",
       [&] {
         mgtest::WriteFile(Dir.File("victim"), "precious\n");
         // The state file becomes a link to "victim". The check at the end shows that a refused
         // posting never wrote through the link.
         ASSERT_EQ(::symlink(Dir.File("victim").c_str(), state.c_str()), 0);
       },
       "is a symbolic link"},
      {"cannot be opened", [&] { fs::create_directory(state); }, "cannot open"},
  };
  Connect();
  const std::vector<std::string> article = {"Newsgroups: su.test", "From: Ivan <ivan@example.com>",
                                            "Subject: s", "", "x"};
  for (const auto& r : rows) {
    // remove_all clears the previous row's damage, including the directory left by the last row.
    // On a symbolic link it removes the link itself, not the file it points to.
    fs::remove_all(state);
    r.damage();
    EXPECT_EQ(Post(article), std::string("441 ") + kNNTPPostingFailed) << r.label;
    EXPECT_TRUE(DirEntries().empty()) << r.label;
    EXPECT_NE(Log().find(r.reason), std::string::npos) << r.label << "\n" << Log();
    // Posting is refused but the session stays up: the next command still gets a 2xx reply.
    EXPECT_EQ(Ask("MODE READER").substr(0, 1), "2") << r.label;
  }
  EXPECT_EQ(mgtest::ReadFile(Dir.File("victim")), "precious\n");
  fs::remove_all(state);
  // With a sound state file written back, the same session posts again.
  mgtest::WriteFile(state, "0000001000\n");
  EXPECT_EQ(Post(article).substr(0, 3), "240");
  EXPECT_EQ(DirEntries().size(), 1u);
}

}  // namespace
