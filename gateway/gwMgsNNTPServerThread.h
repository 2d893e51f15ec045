// One news-reader session of the gateway: serves the tosser's echo areas as
// newsgroups, renders stored FTN messages as news articles in the client's
// character set, checks logins against the users file and turns posted
// articles into echomail. The protocol itself is the engine's.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comp/gwCustomNNTPServerThread.h"
#include "config/CustomAreasCfg.h"
#include "config/CustomUsersCfg.h"
#include "ftn/FTNPKT.h"
#include "msgbase/FTNDataSet.h"

#include "gateway/gwMgsNNTPServer.h"

class TFTNMsg;

class TgwMgsNNTPServerThread : public TgwCustomNNTPServerThread {
public:
  explicit TgwMgsNNTPServerThread(TgwMgsNNTPServer& server);
  ~TgwMgsNNTPServerThread() override;

  // Group-code rights. A code of 0 (no group) is matched only by "*" (and,
  // where allowed, "#0"); "#n" names a code by its signed 8-bit value.
  static bool GroupsAllow(std::string_view groups, std::uint8_t code, bool hashForm);
  static bool GroupsReadOnly(std::string_view readOnlyGroups, std::uint8_t code);

  // Message-ID of a message without an MSGID kludge: the area tag and the
  // base's own message number under the FTN domain.
  static std::string SyntheticMessageId(std::string_view tag, std::int32_t number, std::string_view domain);

protected:
  void Prepare() override;
  void UnPrepare() override;

  // Reading.
  bool SetActiveGroup(const std::string& name) override;
  bool PrepareHeader(TArticleHeader& header) override;
  std::int32_t GetArticleNom(std::int32_t index) override;
  std::int32_t GetArticlesCount() override;
  bool RetriveArticle(std::int32_t number) override;
  bool RetriveArticle(const std::string& messageId) override;
  std::string GetGroupDescription(const TNNTPGroup& group) override;
  std::vector<std::string> GetNewMessageIds(std::time_t since) override;

  // Posting (gwMgsNNTPServerThread.post.cpp).
  int BeginSaveArticles(const std::vector<std::string>& groups) override;
  bool DoSaveArticle(const std::string& group, const std::string& text) override;
  bool EndSaveArticles(bool commit) override;
  // From name of the message in `area` whose MSGID the REPLY value `reply`
  // names; "" when there is none.
  std::string TryFoundTo(const std::string& area, const std::string& reply);

  void ProcessAUTHINFO_USER(const std::string& arg) override;
  void ProcessAUTHINFO_PASS(const std::string& arg) override;

  TgwMgsNNTPServer& MgsServer() const { return FMgsServer; }
  // Fills the engine's group list with the served echo areas.
  void BuildNewsGroupList();
  // The area of the group at that position of the group list; nullptr past the end.
  const TAreaInfo* GetAreaInfo(std::size_t index) const;
  // The area of a served group by name (case-insensitive); nullptr when none.
  const TAreaInfo* FindArea(std::string_view name) const;
  // Rights of SessionUser on an area.
  bool MayUseArea(const TAreaInfo& area, bool hashForm) const;
  bool IsAreaReadOnly(const TAreaInfo& area) const;
  // Checks SessionUser's name and password against the users file and takes
  // over the entry's rights, address and character set.
  bool ValidateUser(TUserInfo& user);
  // Positions Base on the article with that number; false on any failure.
  bool FindArticle(std::int32_t number);
  // PrepareHeader's answer read from the base.
  bool ReadHeader(TArticleHeader& header);
  // Renders the record under Base's cursor and makes it the current article.
  void RetriveCurrentArticle();
  // Base texts into the client's character set (the base's transliteration event).
  void Transliterate(TFTNDataSet& sender, std::string& text, bool toOEM);
  // Client text (a posted article) into the FTN code page.
  void ClientToOem(std::string& text) const;

  // The open message base of the active group, or none. Opened on first need:
  // GROUP and LIST are answered from the server's range cache.
  std::unique_ptr<TFTNDataSet> Base;
  std::unique_ptr<TCustomUsersCfg> UsersCfg;
  std::unique_ptr<TCustomAreasCfg> AreasCfg;

  // Per connection, reset as a whole in Prepare.
  struct TGatewaySession {
    TUserInfo SessionUser;
    bool LoggedIn = false;
    // 0 = KOI8-R, 1 = ANSI (CP1251), 2 = OEM (CP866, no conversion)
    int CharsetMode = 0;
    // The packet being filled by a posting.
    std::unique_ptr<TFTNPKT> Packet;
  };
  TGatewaySession Gateway;

private:
  // The active group's base, opened when needed; nullptr when it cannot be.
  TFTNDataSet* OpenBase();
  void CloseBase();
  std::string BaseKey(const TAreaInfo& area) const;
  std::string BaseStamp(const TAreaInfo& area) const;
  std::string MessageIdOfRecord(TFTNDataSet& base);

  TgwMgsNNTPServer& FMgsServer;
  // Copies of the served areas; the group list's Data indexes this.
  std::vector<TAreaInfo> FAreas;
  // The active group: its area, and its range while Base is not open.
  std::optional<std::size_t> FActiveArea;
  std::optional<TBaseRange> FActiveRange;
  std::shared_ptr<TOverviewCache> FOverview;
};
