// One news-reader session: greeting, command table, replies, session state,
// multi-line replies, the AUTHINFO and POST dialogues. It knows nothing of
// message bases: groups, articles, postings and logins are protected virtual
// storage questions whose answers (an article or nothing, a verdict, rights)
// the engine turns into replies. The news gateway answers them.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comp/Transliterates.h"
#include "comp/gwMemoryBudget.h"
#include "comp/gwServerClientThread.h"

// Overview record of one article.
struct TArticleHeader {
  std::int32_t Number = 0;
  std::string Subject;
  std::string From;
  std::string Date;
  std::string MessageId;
  std::string References;
  std::int32_t Bytes = 0;
  std::int32_t Lines = 0;
};

// An article as storage hands it over. Number: its number in the selected
// group, 0 when found by Message-ID outside it. Head: header lines each ending in
// CR LF. Body: the lines as stored, each ending in CR LF, without the
// terminating "." (the engine stuffs and terminates).
struct TNNTPArticle {
  std::int32_t Number = 0;
  std::string MessageId;
  std::string Head;
  std::string Body;
};

// What a session may do: granted by a login, or the defaults of a client
// that does not log in.
struct TNNTPRights {
  bool MayPost = false;
  TClientCodePage CodePage = TClientCodePage::Koi8;
};

// Storage's answer to each phase of a posting; the engine replies 240 when
// every phase accepts, 441 on Failed and 440 on any refusal. The values are
// the first phase's codes as the log shows them.
enum class TNNTPPostVerdict {
  Accepted = 0,
  ReadOnlyGroup = 1,  // a target group is read-only for this user
  NoRights = 2,       // the user may not use a target group
  UnknownGroup = 3,   // a target group is not served
  Failed = 4,         // the article could not be converted or written
};

// One group served in this session; Data is the gateway's own reference.
struct TNNTPGroup {
  std::string Name;
  std::size_t Data = 0;
  std::string Key;  // Name upper-cased: the list's sort key
};

enum TNNTPReply {
  nntpHelpFollows = 100,
  nntpCapabilities = 101,
  nntpDate = 111,
  nntpPostingOk = 200,
  nntpNoPosting = 201,
  nntpSlaveNoted = 202,
  nntpGoodbye = 205,
  nntpServiceUnavailable = 400,
  nntpGroupSelected = 211,
  nntpListFollows = 215,
  nntpArticleFollows = 220,
  nntpHeadFollows = 221,
  nntpBodyFollows = 222,
  nntpArticleExists = 223,
  nntpOverviewFollows = 224,
  nntpHeadersFollow = 225,
  nntpNewNewsFollows = 230,
  nntpNewGroupsFollows = 231,
  nntpPosted = 240,
  nntpAuthOk = 281,
  nntpMoreAuthNeeded = 381,
  nntpContinueTls = 382,
  nntpSendArticle = 340,
  nntpNoSuchGroup = 411,
  nntpNoGroupSelected = 412,
  nntpNoCurrentArticle = 420,
  nntpNoNextArticle = 421,
  nntpNoPrevArticle = 422,
  nntpNoSuchNumber = 423,
  nntpNoSuchId = 430,
  nntpNotWanted = 435,
  nntpPostingNotAllowed = 440,
  nntpPostingFailed = 441,
  nntpAuthRequired = 480,
  nntpAuthRejected = 481,
  nntpAuthOutOfSequence = 482,
  nntpUnknownCommand = 500,
  nntpSyntaxError = 501,
  nntpNoPermission = 502,
  nntpNotSupported = 503,
  nntpEncryptionRequired = 483,
  nntpTlsFailed = 580,
};

class TgwCustomNNTPServerThread : public TgwServerClientThread {
public:
  TgwCustomNNTPServerThread();

  // Largest article POST accepts; the rest is read and dropped, then 441.
  std::size_t GetMaxArticleSize() const { return FMaxArticleSize; }
  void SetMaxArticleSize(std::size_t value) { FMaxArticleSize = value; }
  // What the postings of all sessions may hold together; none: no bound.
  void SetPostingBudget(std::shared_ptr<TgwMemoryBudget> budget) { FPostingBudget = std::move(budget); }

  // The dispatch order; exposed so a test can pin it.
  static std::span<const TgwCommand<TgwCustomNNTPServerThread>> Commands();

protected:
  void Prepare() override;
  void Greet() override;
  std::optional<TgwCommandMatch> FindCommand(std::string_view line) const override {
    return FindCommandIn(Commands(), line);
  }
  void RunCommand(std::size_t index, const std::string& arg) override {
    RunCommandIn(Commands(), *this, index, arg);
  }
  void ReplyUnknownCommand() override;
  void ReplyLineTooLong() override;
  void ReplyServiceUnavailable(std::string_view reason) override;

  // Storage questions, answered by the gateway. The engine's own versions
  // report that nothing is there and grant nothing.
  virtual bool SetActiveGroup(const std::string& name);
  // Whether this session may only read the group (LIST's "n").
  virtual bool IsGroupReadOnly(const TNNTPGroup& group);
  // Overview record of an article of the open group; nothing when none.
  virtual std::optional<TArticleHeader> PrepareHeader(std::int32_t number);
  // The overview line of an article of the open group, as XOVER sends it;
  // by default made of PrepareHeader's record.
  virtual std::optional<std::string> PrepareOverviewLine(std::int32_t number);
  // An overview listing of the articles from position `first` up to number
  // `last` begins and ends: a gateway may prepare their records ahead.
  virtual void BeginOverviewRange(std::int32_t first, std::int32_t last);
  virtual void EndOverviewRange();
  // The overview line of a record (its fields made one line each), and a
  // line read back into its record.
  static std::string OverviewLine(TArticleHeader& header);
  static TArticleHeader ParseOverviewLine(std::string_view line);
  // Article number at a 0-based position, ascending; 0 outside the range.
  virtual std::int32_t GetArticleNom(std::int32_t index);
  virtual std::int32_t GetArticlesCount();
  // An article of the open group; nothing when there is no such article.
  virtual std::optional<TNNTPArticle> RetriveArticle(std::int32_t number);
  // The article with that Message-ID in any group the session may read; the
  // open group stays what it was.
  virtual std::optional<TNNTPArticle> RetriveArticle(const std::string& messageId);
  // Overview record of the article with that Message-ID, found as above.
  virtual std::optional<TArticleHeader> PrepareHeader(const std::string& messageId);
  // Whether the article may be stored in every group.
  virtual TNNTPPostVerdict BeginSaveArticles(const std::vector<std::string>& groups);
  // Converts the article for one group; Failed refuses the whole posting.
  virtual TNNTPPostVerdict DoSaveArticle(const std::string& group, const std::string& text);
  // Completes the posting (writes what DoSaveArticle collected) when `commit`
  // is set, else discards it; Failed when it could not be written.
  virtual TNNTPPostVerdict EndSaveArticles(bool commit);
  virtual std::string GetGroupDescription(const TNNTPGroup& group);
  // Message-IDs of the open group's articles that arrived at or after `since`.
  virtual std::vector<std::string> GetNewMessageIds(std::time_t since);
  // Rights of a client that has not logged in, asked at each connection.
  virtual TNNTPRights DefaultRights();
  // The rights a user name and password grant; nothing refuses the login.
  virtual std::optional<TNNTPRights> CheckLogin(const std::string& user,
                                                const std::string& password);

  // Command handlers.
  void ProcessARTICLE(const std::string& arg);
  void ProcessBODY(const std::string& arg);
  void ProcessHEAD(const std::string& arg);
  void ProcessSTAT(const std::string& arg);
  void ProcessGROUP(const std::string& arg);
  void ProcessLISTGROUP(const std::string& arg);
  void ProcessNEXT(const std::string& arg);
  void ProcessLAST(const std::string& arg);
  void ProcessHELP(const std::string& arg);
  void ProcessIHAVE(const std::string& arg);
  void ProcessSLAVE(const std::string& arg);
  void ProcessLIST(const std::string& arg);
  void ProcessLIST_OVERVIEW_FMT(const std::string& arg);
  void ProcessNEWGROUPS(const std::string& arg);
  void ProcessNEWNEWS(const std::string& arg);
  void ProcessPOST(const std::string& arg);
  void ProcessQUIT(const std::string& arg);
  void ProcessAUTHINFO_USER(const std::string& arg);
  void ProcessAUTHINFO_PASS(const std::string& arg);
  void ProcessMODE_READER(const std::string& arg);
  void ProcessXOVER(const std::string& arg);
  void ProcessOVER(const std::string& arg);
  void ProcessHDR(const std::string& arg);
  void ProcessXHDR(const std::string& arg);
  void ProcessCAPABILITIES(const std::string& arg);
  void ProcessDATE(const std::string& arg);
  void ProcessSTARTTLS(const std::string& arg);

  // The groups this session serves, sorted without regard to case; empty at
  // the start of a connection, filled by the gateway's Prepare.
  void AddGroup(const std::string& name, std::size_t data);
  const std::vector<TNNTPGroup>& Groups() const { return FSession.Groups; }
  const TNNTPGroup* FindGroup(std::string_view name) const;

  // What storage may read of the session.
  // The group as the client typed it in GROUP; "" before one.
  const std::string& CurrentGroup() const { return FSession.CurrentGroup; }
  TClientCodePage ClientCodePage() const { return FSession.Rights.CodePage; }
  // A login succeeded on this connection (a later failed one does not undo it).
  bool LoggedIn() const { return FSession.LoggedIn; }

private:
  // Per-session state, reset as a whole in Prepare so that a pooled thread
  // never keeps the previous client's groups, group or login; the rights are
  // then storage's defaults for the connection.
  struct TSession {
    std::vector<TNNTPGroup> Groups{};
    TNNTPRights Rights{};
    bool LoggedIn = false;
    // The name of the last AUTHINFO USER; what AUTHINFO PASS checks.
    std::string UserName{};
    std::string CurrentGroup{};
    // The last SetActiveGroup of CurrentGroup succeeded.
    bool GroupOpen = false;
    std::int32_t CurrentArticleNo = 0;
    // The last article retrieved; HEAD and BODY without argument send it.
    std::optional<TNNTPArticle> Current{};
    // An article asked for by Message-ID: sent, never made current.
    std::optional<TNNTPArticle> ById{};
  };

  // Article numbers a range argument names ("n", "n-", "n-m").
  struct TArticleRange {
    std::int32_t First = 0;
    std::int32_t Last = 0;
  };
  // Which overview-style reply: XOVER and XHDR keep their old forms, OVER
  // and HDR answer an empty range with 423.
  enum class TListing { Legacy, Rfc3977 };

  std::string Greeting() const;
  std::int32_t FirstArticle();
  std::int32_t LastArticle();
  // Position of the first article whose number is >= `number`.
  std::int32_t IndexAtOrAfter(std::int32_t number);
  std::optional<std::int32_t> ParseArticleNumber(const std::string& arg);
  TArticleRange ParseRange(std::string_view arg);
  // Position of the first article in the range; GetArticlesCount() when none.
  std::int32_t FirstInRange(const TArticleRange& range);
  bool AuthinfoOffered() const;
  // The article an ARTICLE/HEAD/BODY/STAT argument names, made current;
  // replies 412, 420, 423 or 430 and returns nullptr when there is none.
  const TNNTPArticle* SelectArticle(const std::string& arg);
  // Asks storage and makes the answer current; replies when there is none.
  const TNNTPArticle* Retrive(std::int32_t number);
  const TNNTPArticle* Retrive(const std::string& messageId);
  const TNNTPArticle* MakeCurrent(TNNTPArticle article);
  std::string ArticleStatus(const TNNTPArticle& article, const char* text) const;
  enum class TArticlePart { Whole, Head, Body };
  void SendArticle(int code, const char* status, const TNNTPArticle& article, TArticlePart part);
  bool SelectGroup(const std::string& arg);
  bool OpenCurrentGroup();
  void MoveCurrent(int direction);
  void SendOverview(const std::string& arg, TListing form);
  // Overview records of a range, one reply line each; false when the
  // session ended under a failing base.
  bool WriteOverviewRange(TgwTextWriter& out, const TArticleRange& range);
  void SendHeaders(const std::string& arg, TListing form);
  // One header of an article of the open group; nothing when it has none.
  std::optional<std::string> HeaderValue(std::int32_t number, std::string_view field);
  void SendHeaderList();
  void SendGroupsList(std::string_view wildmat);
  void SendNewsListDesc(std::string_view wildmat);
  // LIST and NEWNEWS open other groups; put the client's group back.
  void RestoreActiveGroup();
  static void CheckValidFields(std::string& article);
  void SaveArticle(const std::string& article);
  void ReplyPostRefused(TNNTPPostVerdict verdict);
  TNNTPPostVerdict StoreInEveryGroup(const std::vector<std::string>& groups,
                                     const std::string& article);

  std::vector<TNNTPGroup>::const_iterator GroupPosition(const std::string& key) const;

  static const TgwCommand<TgwCustomNNTPServerThread> kCommands[];

  TSession FSession;
  std::size_t FMaxArticleSize = 16 * 1024 * 1024;
  std::shared_ptr<TgwMemoryBudget> FPostingBudget;
};
