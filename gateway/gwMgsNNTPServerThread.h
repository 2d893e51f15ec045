// One news-reader session of the gateway: serves the tosser's echo areas as
// newsgroups, renders stored FTN messages as news articles in the client's
// code page, answers logins from the server's users and turns posted
// articles into echomail. The protocol and its replies are the engine's.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comp/gwCustomNNTPServerThread.h"
#include "config/CustomAreasCfg.h"
#include "ftn/FTNPKT.h"
#include "msgbase/FTNDataSet.h"

#include "gateway/MessageRender.h"
#include "gateway/OverviewFill.h"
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
  bool IsGroupReadOnly(const TNNTPGroup& group) override;
  std::optional<TArticleHeader> PrepareHeader(std::int32_t number) override;
  std::optional<std::string> PrepareOverviewLine(std::int32_t number) override;
  std::int32_t GetArticleNom(std::int32_t index) override;
  std::int32_t GetArticlesCount() override;
  std::optional<TNNTPArticle> RetriveArticle(std::int32_t number) override;
  std::optional<TNNTPArticle> RetriveArticle(const std::string& messageId) override;
  std::optional<TArticleHeader> PrepareHeader(const std::string& messageId) override;
  std::string GetGroupDescription(const TNNTPGroup& group) override;
  std::vector<std::string> GetNewMessageIds(std::time_t since) override;

  // Logins: the server's users file.
  TNNTPRights DefaultRights() override;
  std::optional<TNNTPRights> CheckLogin(const std::string& user,
                                        const std::string& password) override;

  // Posting (gwMgsNNTPServerThread.post.cpp).
  TNNTPPostVerdict BeginSaveArticles(const std::vector<std::string>& groups) override;
  TNNTPPostVerdict DoSaveArticle(const std::string& group, const std::string& text) override;
  TNNTPPostVerdict EndSaveArticles(bool commit) override;
  // From name of the message in `area` whose MSGID the REPLY value `reply`
  // names; "" when there is none.
  std::string TryFoundTo(const std::string& area, const std::string& reply);

  TgwMgsNNTPServer& MgsServer() const { return FMgsServer; }
  // Fills the engine's group list with the served echo areas.
  void BuildNewsGroupList();
  // The area of the group at that position of the group list; nullptr past the end.
  const TAreaInfo* GetAreaInfo(std::size_t index) const;
  // The area of a served group by name (case-insensitive); nullptr when none.
  const TAreaInfo* FindArea(std::string_view name) const;
  // Rights of the session's user on an area.
  bool MayUseArea(const TAreaInfo& area, bool hashForm) const;
  bool IsAreaReadOnly(const TAreaInfo& area) const;
  // Positions the base on the article with that number; false on any failure.
  bool FindArticle(std::int32_t number);
  // What rendering an article needs of its session, copied so that another
  // thread may render for it.
  struct TArticleContext {
    TRenderTarget Target;
    std::string HostName;  // the Path
    std::string Group;     // the Newsgroups
    std::string Tag;       // the area's, for made-up Message-IDs
  };
  TArticleContext ArticleContext() const;
  // PrepareHeader's answer read from the base.
  std::optional<TArticleHeader> ReadHeader(std::int32_t number);
  // The overview record of the record under the base's cursor.
  static TArticleHeader HeaderOfRecord(TFTNDataSet& base, std::int32_t number, const TArticleContext& context);
  // The record under the base's cursor rendered as a news article.
  TNNTPArticle RetriveCurrentArticle();
  static TNNTPArticle RenderArticle(TFTNDataSet& base, const TMessageRender& render,
                                    const TArticleContext& context);
  // The header values of an article, each made once: From and Subject as
  // an article's head folds them.
  struct TArticleFields {
    std::string From, Subject, Date, MessageId, Reply;
  };
  static TArticleFields ArticleFields(TFTNDataSet& base, const TMessageRender& render,
                                      const TArticleContext& context);
  static std::string ArticleHead(const TMessageRender& render, const TArticleFields& fields,
                                 const TArticleContext& context);
  // The record under the cursor as stored, in its own charset.
  static TStoredMessage ReadStoredMessage(TFTNDataSet& base);
  TRenderTarget RenderTarget() const;
  // The group an article rendered now belongs to.
  const std::string& ArticleGroup() const;

private:
  // Per connection: reset as a whole in Prepare, released in UnPrepare.
  struct TGatewaySession {
    // Rights, address and reply fields: the defaults, or the login's.
    TUserInfo User{};
    // Copies of the served areas; the group list's Data indexes this.
    std::vector<TAreaInfo> Areas{};
    // The open message base of the active group, or none. Opened on first
    // need: GROUP and LIST are answered from the server's range cache.
    std::unique_ptr<TFTNDataSet> Base{};
    // The active group: its area, and its range while Base is not open.
    std::optional<std::size_t> ActiveArea{};
    std::optional<TBaseRange> ActiveRange{};
    std::shared_ptr<TOverviewCache> Overview{};
    // The packet a posting writes its messages to, one per group as each is
    // built, and the groups written so far.
    std::unique_ptr<TFTNPKT> Packet{};
    std::vector<std::string> PacketAreas{};
    // The Path of every article: asked of the system once a connection.
    std::string HostName{};
    // The group of an article looked up by Message-ID in another area.
    std::string ForeignGroup{};
  };

  // Message-ID look-ups (gwMgsNNTPServerThread.msgid.cpp): runs `read` on
  // each message whose id is `messageId`, in the areas the session may read,
  // its own group first, until `read` returns true.
  bool LocateMessageId(const std::string& messageId,
                       const std::function<bool(std::size_t area, std::int32_t number)>& read);
  bool InArea(std::size_t area, const std::function<bool()>& read);
  // The area of the group the client selected, if it is served.
  std::optional<std::size_t> ClientArea() const;

  // The user of a client that has not logged in.
  TUserInfo DefaultUser() const;
  // The active group's base, opened when needed; nullptr when it cannot be.
  TFTNDataSet* OpenBase();
  void CloseBase();
  std::string BaseKey(const TAreaInfo& area) const;
  std::string BaseStamp(const TAreaInfo& area, bool settled = false) const;
  std::string MessageIdOfRecord(TFTNDataSet& base);
  static std::string MessageIdOf(TFTNDataSet& base, std::string_view tag, std::string_view domain);
  // A base of the area, opened on its own; nullptr when it is not there,
  // an exception when it cannot be read.
  static std::unique_ptr<TFTNDataSet> OpenAreaBase(const TAreaInfo& area);
  // A long first listing: a helper renders it from the top down.
  void BeginOverviewRange(std::int32_t first, std::int32_t last) override;
  void EndOverviewRange() override;
  // The helper's work: the articles from position `first` to number `last`,
  // block by block from the top down into the cache, until the session
  // reaches the helper.
  static void FillFromTop(TFTNDataSet& base, std::int32_t first, std::int32_t last, const TArticleContext& context,
                          TOverviewCache& cache, TOverviewFill& fill);

  TgwMgsNNTPServer& FMgsServer;
  std::unique_ptr<TCustomAreasCfg> FAreasCfg;
  TGatewaySession FGateway;
  // The overview block this thread unpacked last; it names its cache, so it
  // outlives sessions without a reset.
  TOverviewReader FOverviewReader;
  // The helper of the overview listing under way, and the block the
  // session reached last.
  std::unique_ptr<TOverviewFill> FOverviewFill;
  std::int32_t FFillBlock = -1;
};
