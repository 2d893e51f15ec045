// One news-reader session: greeting, command dispatch, reply texts, session
// state, multi-line replies and the POST dialogue. It knows nothing of message
// bases: every question about groups and articles is a protected virtual
// storage operation that the news gateway answers.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One group served in this session; Data is the gateway's own reference.
struct TNNTPGroup {
  std::string Name;
  std::size_t Data = 0;
  std::string Key;  // Name upper-cased: the list's sort key
};

enum TNNTPReply {
  nntpHelpFollows = 100,
  nntpDate = 111,
  nntpPostingOk = 200,
  nntpNoPosting = 201,
  nntpSlaveNoted = 202,
  nntpGoodbye = 205,
  nntpGroupSelected = 211,
  nntpListFollows = 215,
  nntpArticleFollows = 220,
  nntpHeadFollows = 221,
  nntpBodyFollows = 222,
  nntpArticleExists = 223,
  nntpOverviewFollows = 224,
  nntpNewNewsFollows = 230,
  nntpNewGroupsFollows = 231,
  nntpPosted = 240,
  nntpAuthOk = 281,
  nntpMoreAuthNeeded = 381,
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
  nntpUnknownCommand = 500,
  nntpSyntaxError = 501,
  nntpNoPermission = 502,
};

class TgwCustomNNTPServerThread : public TgwServerClientThread {
public:
  TgwCustomNNTPServerThread();

  // Largest article POST accepts; the rest is read and dropped, then 441.
  std::size_t GetMaxArticleSize() const { return FMaxArticleSize; }
  void SetMaxArticleSize(std::size_t value) { FMaxArticleSize = value; }

  // The dispatch order; exposed so a test can pin it.
  static std::span<const TgwCommand<TgwCustomNNTPServerThread>> Commands();

protected:
  void ClientExecute() override;
  std::optional<TgwCommandMatch> FindCommand(std::string_view line) const override {
    return FindCommandIn(Commands(), line);
  }
  void RunCommand(std::size_t index, const std::string& arg) override {
    RunCommandIn(Commands(), *this, index, arg);
  }
  void ReplyUnknownCommand() override;
  void ReplyLineTooLong() override;

  // Storage questions, answered by the gateway. The engine's own versions
  // report that nothing is there.
  virtual bool SetActiveGroup(const std::string& name);
  virtual bool PrepareHeader(TArticleHeader& header);
  // Article number at a 0-based position, ascending; 0 outside the range.
  virtual std::int32_t GetArticleNom(std::int32_t index);
  virtual std::int32_t GetArticlesCount();
  // On success fill the Current* fields and return true; on failure reply
  // and return false.
  virtual bool RetriveArticle(std::int32_t number);
  virtual bool RetriveArticle(const std::string& messageId);
  // 0 when the article may be stored in every group, else a refusal code.
  virtual int BeginSaveArticles(const std::vector<std::string>& groups);
  // Converts the article for one group; false refuses the whole posting.
  virtual bool DoSaveArticle(const std::string& group, const std::string& text);
  // Completes the posting (writes what DoSaveArticle collected) when `commit`
  // is set, else discards it; false when it could not be written.
  virtual bool EndSaveArticles(bool commit);
  virtual std::string GetGroupDescription(const TNNTPGroup& group);
  // Message-IDs of the open group's articles that arrived at or after `since`.
  virtual std::vector<std::string> GetNewMessageIds(std::time_t since);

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
  virtual void ProcessAUTHINFO_USER(const std::string& arg);
  virtual void ProcessAUTHINFO_PASS(const std::string& arg);
  void ProcessMODE_READER(const std::string& arg);
  void ProcessXOVER(const std::string& arg);
  void ProcessDATE(const std::string& arg);

  // The groups this session serves, sorted without regard to case; the
  // gateway fills it in Prepare.
  void ClearGroups() { FGroups.clear(); }
  void AddGroup(const std::string& name, std::size_t data);
  const std::vector<TNNTPGroup>& Groups() const { return FGroups; }
  const TNNTPGroup* FindGroup(std::string_view name) const;

  // Per-session state, reset as a whole at the start of every connection so
  // that a pooled thread never keeps the previous client's group or login.
  struct TSession {
    bool PostingAllowed = false;
    bool Authorized = false;
    std::string CurrentGroup;
    std::int32_t CurrentArticleNo = 0;
    std::string CurrentMessageId;
    // Header lines each ending in CR LF; the body as stored, lines ending in
    // CR LF, without the terminating "." (the engine stuffs and terminates).
    std::string CurrentHead;
    std::string CurrentBody;
    bool HaveArticle = false;
    std::string PostedArticle;
  };
  TSession Session;

  // Helpers for gateways' Prepare and storage answers.
  void SetCurrentArticle(std::int32_t number, std::string messageId, std::string head,
                         std::string body);

private:
  std::string Greeting() const;
  std::int32_t FirstArticle();
  std::int32_t LastArticle();
  // Position of the first article whose number is >= `number`.
  std::int32_t IndexAtOrAfter(std::int32_t number);
  std::optional<std::int32_t> ParseArticleNumber(const std::string& arg);
  // Selects the article an ARTICLE/HEAD/BODY/STAT argument names; replies on failure.
  bool SelectArticle(const std::string& arg);
  void SendMultiLine(int code, const std::string& status, const std::string& text);
  bool SelectGroup(const std::string& arg);
  void MoveCurrent(int direction);
  std::string OverviewLine(TArticleHeader& header);
  void SendGroupsList(std::string_view wildmat);
  void SendNewsListDesc(std::string_view wildmat);
  // LIST and NEWNEWS open other groups; put the client's group back.
  void RestoreActiveGroup();
  void CheckValidFields();
  void SaveArticle();

  std::vector<TNNTPGroup>::const_iterator GroupPosition(const std::string& key) const;

  static const TgwCommand<TgwCustomNNTPServerThread> kCommands[];

  std::vector<TNNTPGroup> FGroups;
  std::size_t FMaxArticleSize = 16 * 1024 * 1024;
};
