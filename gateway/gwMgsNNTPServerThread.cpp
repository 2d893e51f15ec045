// Reading side of the news gateway session: the served groups and rights,
// the bases behind them and logins. Articles, overview lines and NEWNEWS
// live in the .article file, posting in the .post file.
#include "gateway/gwMgsNNTPServerThread.h"

#include <sys/stat.h>

#include <charconv>
#include <system_error>

#include "base/HostName.h"
#include "base/TextCase.h"
#include "comp/Transliterates.h"
#include "config/FastechoCfg.h"
#include "config/SquishCfg.h"
#include "msgbase/BaseFile.h"
#include "msgbase/JAMBase.h"
#include "gateway/MsgEchoBase.h"
#include "msgbase/SharedIndex.h"
#include "msgbase/SquishBase.h"

namespace {

// "#n": a code named by its value as a signed 8-bit number.
bool HashFormNames(std::string_view groups, std::uint8_t code) {
  const int wanted = static_cast<std::int8_t>(code);
  for (std::size_t pos = groups.find('#'); pos != std::string_view::npos; pos = groups.find('#', pos + 1)) {
    std::size_t end = pos + 1;
    while (end < groups.size() && end - pos <= 3 && groups[end] >= '0' && groups[end] <= '9') ++end;
    if (end == pos + 1) continue;
    int value = 0;
    std::from_chars(groups.data() + pos + 1, groups.data() + end, value);
    if (value == wanted) return true;
  }
  return false;
}

constexpr std::string_view kUsersFile = "users file";
constexpr std::string_view kAreasFile = "areas file";

}  // namespace

TgwMgsNNTPServerThread::TgwMgsNNTPServerThread(TgwMgsNNTPServer& server) : FMgsServer(server) {}

TgwMgsNNTPServerThread::~TgwMgsNNTPServerThread() = default;

// --- rights -----------------------------------------------------------------

bool TgwMgsNNTPServerThread::GroupsAllow(std::string_view groups, std::uint8_t code, bool hashForm) {
  if (groups.find('*') != std::string_view::npos) return true;
  if (code != 0 && groups.find(static_cast<char>(code)) != std::string_view::npos) return true;
  return hashForm && HashFormNames(groups, code);
}

bool TgwMgsNNTPServerThread::GroupsReadOnly(std::string_view readOnlyGroups, std::uint8_t code) {
  if (readOnlyGroups.find('*') != std::string_view::npos) return true;
  return code != 0 && readOnlyGroups.find(static_cast<char>(code)) != std::string_view::npos;
}

bool TgwMgsNNTPServerThread::MayUseArea(const TAreaInfo& area, bool hashForm) const {
  return GroupsAllow(FGateway.User.Groups, area.Group, hashForm);
}

bool TgwMgsNNTPServerThread::IsAreaReadOnly(const TAreaInfo& area) const {
  return GroupsReadOnly(FGateway.User.ReadOnlyGroups, area.Group);
}

// --- session set-up ---------------------------------------------------------

void TgwMgsNNTPServerThread::Prepare() {
  TgwCustomNNTPServerThread::Prepare();
  FGateway = TGatewaySession{.User = DefaultUser(), .HostName = LocalHostName()};
  SetHeadersTypeCode(FMgsServer.Settings().HeadersTypeCode);
  // Replies go out in one write each; nothing is gained by holding the last
  // segment back for the client's delayed acknowledgement.
  if (!FAreasCfg) {
    const TNewsSettings& news = FMgsServer.NewsSettings();
    if (news.AreasConfigType == TAreasConfig::acSquish)
      FAreasCfg = MakeAreasTextCfg(news.AreasFormat, news.SquishCfgName);
    else
      FAreasCfg = std::make_unique<TFastechoCfg>();
  }
  SetMaxArticleSize(FMgsServer.NewsSettings().MaxArticleSize);
  SetPostingBudget(FMgsServer.PostingBudget());
  // Without the users file nobody logs in, but reading goes on.
  try {
    FMgsServer.Users().SetPath(FMgsServer.NewsSettings().UsersCfgName);
    NoteFileProblem(kUsersFile, "");
  } catch (const std::exception& e) {
    NoteFileProblem(kUsersFile, e.what());
  }
  // The same path again only re-reads a changed file.
  try {
    const std::string& areas = FMgsServer.NewsSettings().SquishCfgName;
    if (!areas.empty()) FAreasCfg->SetPath(areas);
    BuildNewsGroupList();
    NoteFileProblem(kAreasFile, "");
  } catch (const std::exception& e) {
    RefuseService(kAreasFile, e.what());
  }
}

TUserInfo TgwMgsNNTPServerThread::DefaultUser() const {
  TUserInfo user;
  user.Address.SetAsString(FMgsServer.FtnSettings().FTNAddress.GetAsString());
  user.Groups = FMgsServer.NewsSettings().DefaultGroups;
  user.ReadOnlyGroups = FMgsServer.NewsSettings().DefaultROGroups;
  return user;
}

// A pooled thread keeps no base or packet between connections.
void TgwMgsNNTPServerThread::UnPrepare() {
  FGateway = TGatewaySession{};
  TgwCustomNNTPServerThread::UnPrepare();
}

void TgwMgsNNTPServerThread::BuildNewsGroupList() {
  FGateway.Areas.clear();
  if (!FAreasCfg) return;
  if (!FAreasCfg->GetPath().empty()) FAreasCfg->Refresh();
  for (const TAreaInfo& area : FAreasCfg->EchoAreas()) {
    if (area.Passthrough) continue;
    FGateway.Areas.push_back(area);
    AddGroup(area.Tag, FGateway.Areas.size() - 1);
  }
}

bool TgwMgsNNTPServerThread::IsGroupReadOnly(const TNNTPGroup& group) {
  return IsAreaReadOnly(FGateway.Areas[group.Data]);
}

const TAreaInfo* TgwMgsNNTPServerThread::GetAreaInfo(std::size_t index) const {
  if (index >= Groups().size()) return nullptr;
  return &FGateway.Areas[Groups()[index].Data];
}

const TAreaInfo* TgwMgsNNTPServerThread::FindArea(std::string_view name) const {
  const TNNTPGroup* group = FindGroup(name);
  return group ? &FGateway.Areas[group->Data] : nullptr;
}

// --- bases ------------------------------------------------------------------

std::string TgwMgsNNTPServerThread::BaseKey(const TAreaInfo& area) const {
  const bool named = area.BaseType == kBaseTypeJam || area.BaseType == kBaseTypeMsg;
  const int type = named ? area.BaseType : int{kBaseTypeSquish};
  return std::to_string(type) + ":" + area.Path;
}

std::string TgwMgsNNTPServerThread::BaseStamp(const TAreaInfo& area, bool settled) const {
  // A folder's files may be rewritten in place without a trace on the
  // folder: nothing about it is cached.
  if (area.BaseType == kBaseTypeMsg) return {};
  const bool jam = area.BaseType == kBaseTypeJam;
  const auto stamp = settled ? SettledFileStamp : FileStamp;
  const std::string head = stamp(ResolveBaseFileName(area.Path + (jam ? ".jhr" : ".sqd")));
  const std::string index = stamp(ResolveBaseFileName(area.Path + (jam ? ".jdx" : ".sqi")));
  if (head.empty() || index.empty()) return {};
  return head + "|" + index;
}

void TgwMgsNNTPServerThread::CloseBase() {
  FGateway.Base.reset();
  FGateway.ActiveArea.reset();
  FGateway.ActiveRange.reset();
  FGateway.Overview.reset();
}

std::unique_ptr<TFTNDataSet> TgwMgsNNTPServerThread::OpenAreaBase(const TAreaInfo& area) {
  std::unique_ptr<TFTNDataSet> base;
  if (area.BaseType == kBaseTypeJam)
    base = std::make_unique<TJAMBase>();
  else if (area.BaseType == kBaseTypeMsg)
    base = std::make_unique<TMsgEchoBase>();
  else
    base = std::make_unique<TSquishBase>();
  // Texts stay as stored: a message's own CHRS kludge says what they are in,
  // and rendering converts them.
  base->OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  base->SetPath(area.Path);
  base->Open();
  if (!base->GetActive()) return nullptr;
  return base;
}

TFTNDataSet* TgwMgsNNTPServerThread::OpenBase() {
  if (FGateway.Base) return FGateway.Base.get();
  if (!FGateway.ActiveArea) return nullptr;
  const TAreaInfo& area = FGateway.Areas[*FGateway.ActiveArea];
  std::unique_ptr<TFTNDataSet> base;
  try {
    base = OpenAreaBase(area);
  } catch (const std::exception& e) {
    // One broken area must not end the session of a reader listing them all.
    Log("Area " + area.Tag + ": " + e.what() + "\n");
    return nullptr;
  }
  if (!base) return nullptr;
  FGateway.Base = std::move(base);
  FGateway.ActiveRange.reset();
  return FGateway.Base.get();
}

namespace {

// Below this many articles a listing is not worth a second thread.
constexpr std::int32_t kFillFrom = 4 * 1024;

}  // namespace

void TgwMgsNNTPServerThread::FillFromTop(TFTNDataSet& base, std::int32_t first, std::int32_t last,
                                         const TArticleContext& context, TOverviewCache& cache,
                                         TOverviewFill& fill) {
  std::int32_t i = base.RecordCount() - 1;
  while (i >= first && base.GetMsgNo(i) > last) --i;
  std::string lines;
  while (i >= first) {
    const std::int32_t block = base.GetMsgNo(i) / TOverviewCache::BlockSize;
    std::int32_t low = i;
    while (low > first && base.GetMsgNo(low - 1) / TOverviewCache::BlockSize == block) --low;
    if (!fill.Take(block)) return;
    lines.clear();
    for (std::int32_t k = low; k <= i; ++k) {
      const std::int32_t number = base.GetMsgNo(k);
      if (!base.FindByMsgNom(number)) continue;
      TArticleHeader header = HeaderOfRecord(base, number, context);
      lines += OverviewLine(header);
    }
    cache.KeepBlock(block, lines);
    fill.Done(block);
    i = low - 1;
  }
}

void TgwMgsNNTPServerThread::BeginOverviewRange(std::int32_t first, std::int32_t last) {
  FOverviewFill.reset();
  FFillBlock = -1;
  const std::shared_ptr<TOverviewCache> cache = FGateway.Overview;
  if (!cache || !FGateway.ActiveArea) return;
  const std::int32_t count = GetArticlesCount();
  if (count - first < kFillFrom) return;
  const std::int32_t top = std::min(last, GetArticleNom(count - 1));
  if (top - GetArticleNom(first) < kFillFrom || cache->HoldsBlockOf(top)) return;
  if (!FMgsServer.TakeOverviewHelper()) return;
  // The helper's place goes back when its work is dropped: done, failed, or
  // never started because the system refused the thread.
  std::shared_ptr<void> place(nullptr, [server = &FMgsServer](void*) { server->GiveOverviewHelper(); });
  auto work = [place, area = FGateway.Areas[*FGateway.ActiveArea], context = ArticleContext(), cache, first,
               last](TOverviewFill& fill) {
    if (std::unique_ptr<TFTNDataSet> base = OpenAreaBase(area))
      FillFromTop(*base, first, last, context, *cache, fill);
  };
  place.reset();
  try {
    FOverviewFill = std::make_unique<TOverviewFill>(std::move(work));
  } catch (const std::system_error&) {
    // The listing is the session's alone.
  }
}

void TgwMgsNNTPServerThread::EndOverviewRange() { FOverviewFill.reset(); }

bool TgwMgsNNTPServerThread::SetActiveGroup(const std::string& name) {
  CloseBase();
  const TNNTPGroup* group = FindGroup(name);
  if (!group) return false;
  const TAreaInfo& area = FGateway.Areas[group->Data];
  if (!MayUseArea(area, true)) return false;
  FGateway.ActiveArea = group->Data;

  const std::string key = BaseKey(area);
  // A base written a moment ago is not known by its stamps yet: its range
  // and overview lines are kept once it has been still for a while.
  const std::string stamp = BaseStamp(area, true);
  if (!stamp.empty()) {
    // Overview records differ by character set and header encoding; made-up
    // Message-IDs by the area's tag.
    FGateway.Overview = FMgsServer.OverviewCache(
        key + "|" + area.Tag + "|" + std::to_string(static_cast<int>(ClientCodePage())) + "|" +
            std::to_string(GetHeadersTypeCode()),
        stamp);
    if (auto range = FMgsServer.FindBaseRange(key, stamp)) {
      FGateway.ActiveRange = range;
      return true;
    }
  }
  TFTNDataSet* base = OpenBase();
  if (!base) {
    FGateway.ActiveArea.reset();
    return false;
  }
  TBaseRange range;
  range.Count = base->RecordCount();
  range.First = range.Count > 0 ? base->GetMsgNo(0) : 0;
  range.Last = range.Count > 0 ? base->GetMsgNo(range.Count - 1) : 0;
  if (!stamp.empty()) FMgsServer.StoreBaseRange(key, stamp, range);
  return true;
}

std::int32_t TgwMgsNNTPServerThread::GetArticlesCount() {
  if (!FGateway.Base && FGateway.ActiveRange) return FGateway.ActiveRange->Count;
  TFTNDataSet* base = OpenBase();
  return base ? base->RecordCount() : 0;
}

std::int32_t TgwMgsNNTPServerThread::GetArticleNom(std::int32_t index) {
  if (index < 0) return 0;
  if (const auto& range = FGateway.ActiveRange; !FGateway.Base && range) {
    if (index >= range->Count) return 0;
    if (index == 0) return range->First;
    if (index == range->Count - 1) return range->Last;
    // Numbers without gaps are known without the base's index: a listing
    // the overview cache answers never opens the base.
    if (range->Last - range->First + 1 == range->Count) return range->First + index;
  }
  TFTNDataSet* base = OpenBase();
  return base ? base->GetMsgNo(index) : 0;
}

bool TgwMgsNNTPServerThread::FindArticle(std::int32_t number) {
  TFTNDataSet* base = OpenBase();
  if (!base) return false;
  try {
    return base->FindByMsgNom(number);
  } catch (const std::exception&) {
    return false;
  }
}

// --- logins -----------------------------------------------------------------

TNNTPRights TgwMgsNNTPServerThread::DefaultRights() {
  return TNNTPRights{.MayPost = true, .CodePage = FMgsServer.Settings().DefaultCodePage};
}

// A granted login makes the users-file entry's rights and address this
// session's; its reply fields stay the session's own.
std::optional<TNNTPRights> TgwMgsNNTPServerThread::CheckLogin(const std::string& user,
                                                              const std::string& password) {
  // A login script's answer gives rights and address, and its reply fields.
  if (const std::string answer = UserScriptAnswer(user, password); !answer.empty()) {
    ApplyScriptUser(FGateway.User, answer);
    FGateway.Overview.reset();
    return DefaultRights();
  }
  std::optional<TgwSessionUser> entry;
  try {
    entry = FMgsServer.Users().CheckLogin(user, password);
  } catch (const std::exception& e) {
    NoteFileProblem(kUsersFile, e.what());
    return std::nullopt;
  }
  if (!entry) return std::nullopt;
  FGateway.User.Groups = entry->Info.Groups;
  FGateway.User.ReadOnlyGroups = entry->Info.ReadOnlyGroups;
  FGateway.User.Address = entry->Info.Address;
  // The open group's overview records were kept for the previous code page.
  FGateway.Overview.reset();
  return TNNTPRights{.MayPost = true, .CodePage = entry->CodePage};
}
