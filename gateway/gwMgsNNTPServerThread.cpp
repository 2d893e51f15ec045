// Reading side of the news gateway session: the served groups and rights,
// the bases behind them and logins. Articles, overview lines and NEWNEWS
// live in the .article file, posting in the .post file.
#include "gateway/gwMgsNNTPServerThread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>

#include "comp/NNTPReplyTexts.h"
#include "comp/Transliterates.h"
#include "config/FastechoCfg.h"
#include "config/SquishCfg.h"
#include "base/TextCase.h"
#include "msgbase/BaseFile.h"
#include "msgbase/JAMBase.h"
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

// Stamp text of one file; empty when it cannot be read.
std::string FileStampText(const std::string& path) {
  struct stat st {};
  if (::stat(ResolveBaseFileName(path).c_str(), &st) != 0) return {};
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "/" +
         std::to_string(st.st_size) + "/" + std::to_string(st.st_ino);
}

}  // namespace

TgwMgsNNTPServerThread::TgwMgsNNTPServerThread(TgwMgsNNTPServer& server)
    : UsersCfg(std::make_unique<TCustomUsersCfg>()), FMgsServer(server) {
  Session.PostingAllowed = true;
}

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
  return GroupsAllow(Gateway.SessionUser.Groups, area.Group, hashForm);
}

bool TgwMgsNNTPServerThread::IsAreaReadOnly(const TAreaInfo& area) const {
  return GroupsReadOnly(Gateway.SessionUser.ReadOnlyGroups, area.Group);
}

// --- session set-up ---------------------------------------------------------

void TgwMgsNNTPServerThread::Prepare() {
  TgwCustomNNTPServerThread::Prepare();
  CloseBase();
  SetHeadersTypeCode(FMgsServer.Settings().HeadersTypeCode);
  // Replies go out in one write each; nothing is gained by holding the last
  // segment back for the client's delayed acknowledgement.
  if (Connection()) {
    const int one = 1;
    ::setsockopt(Connection()->Handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  if (!AreasCfg) {
    if (FMgsServer.NewsSettings().AreasConfigType == TAreasConfig::acSquish)
      AreasCfg = std::make_unique<TSquishCfg>();
    else
      AreasCfg = std::make_unique<TFastechoCfg>();
  }
  {
    std::lock_guard<std::mutex> guard(ThreadLock);
    // A path that did not change only re-reads a changed file.
    auto point = [](TCustomCfg& cfg, const std::string& path) {
      if (path.empty()) return;
      if (cfg.GetPath() != path)
        cfg.SetPath(path);
      else
        cfg.Refresh();
    };
    point(*UsersCfg, FMgsServer.NewsSettings().UsersCfgName);
    point(*AreasCfg, FMgsServer.NewsSettings().SquishCfgName);
  }
  BuildNewsGroupList();

  Gateway = TGatewaySession{};
  Session.Authorized = false;
  Session.PostingAllowed = true;
  TUserInfo& user = Gateway.SessionUser;
  user.Address.SetAsString(FMgsServer.FtnSettings().FTNAddress.GetAsString());
  user.Groups = FMgsServer.NewsSettings().DefaultGroups;
  user.ReadOnlyGroups = FMgsServer.NewsSettings().DefaultROGroups;
  SetMaxArticleSize(FMgsServer.NewsSettings().MaxArticleSize);
}

void TgwMgsNNTPServerThread::UnPrepare() {
  CloseBase();
  Gateway.Packet.reset();
  TgwCustomNNTPServerThread::UnPrepare();
}

void TgwMgsNNTPServerThread::BuildNewsGroupList() {
  ClearGroups();
  FAreas.clear();
  if (!AreasCfg) return;
  if (!AreasCfg->GetPath().empty()) AreasCfg->Refresh();
  for (const TAreaInfo& area : AreasCfg->EchoAreas()) {
    if (area.Passthrough) continue;
    FAreas.push_back(area);
    AddGroup(area.Tag, FAreas.size() - 1);
  }
}

const TAreaInfo* TgwMgsNNTPServerThread::GetAreaInfo(std::size_t index) const {
  if (index >= Groups().size()) return nullptr;
  return &FAreas[Groups()[index].Data];
}

const TAreaInfo* TgwMgsNNTPServerThread::FindArea(std::string_view name) const {
  const TNNTPGroup* group = FindGroup(name);
  return group ? &FAreas[group->Data] : nullptr;
}

// --- bases ------------------------------------------------------------------

std::string TgwMgsNNTPServerThread::BaseKey(const TAreaInfo& area) const {
  return std::to_string(area.BaseType == kBaseTypeJam ? kBaseTypeJam : kBaseTypeSquish) + ":" + area.Path;
}

std::string TgwMgsNNTPServerThread::BaseStamp(const TAreaInfo& area) const {
  const bool jam = area.BaseType == kBaseTypeJam;
  const std::string head = FileStampText(area.Path + (jam ? ".jhr" : ".sqd"));
  const std::string index = FileStampText(area.Path + (jam ? ".jdx" : ".sqi"));
  if (head.empty() || index.empty()) return {};
  return head + "|" + index;
}

void TgwMgsNNTPServerThread::CloseBase() {
  Base.reset();
  FActiveArea.reset();
  FActiveRange.reset();
  FOverview.reset();
}

TFTNDataSet* TgwMgsNNTPServerThread::OpenBase() {
  if (Base) return Base.get();
  if (!FActiveArea) return nullptr;
  const TAreaInfo& area = FAreas[*FActiveArea];
  std::unique_ptr<TFTNDataSet> base;
  if (area.BaseType == kBaseTypeJam)
    base = std::make_unique<TJAMBase>();
  else
    base = std::make_unique<TSquishBase>();
  base->OnTransliterate = [this](TFTNDataSet& sender, std::string& text, bool toOEM) {
    Transliterate(sender, text, toOEM);
  };
  try {
    base->SetPath(area.Path);
    base->Open();
  } catch (const std::exception& e) {
    // One broken area must not end the session of a reader listing them all.
    Log("Area " + area.Tag + ": " + e.what() + "\n");
    return nullptr;
  }
  if (!base->GetActive()) return nullptr;
  Base = std::move(base);
  FActiveRange.reset();
  return Base.get();
}

void TgwMgsNNTPServerThread::Transliterate(TFTNDataSet&, std::string& text, bool) {
  switch (Gateway.CharsetMode) {
    case 0: DosToKoi(text); break;
    case 1: OemToAnsi(text); break;
    default: break;
  }
}

void TgwMgsNNTPServerThread::ClientToOem(std::string& text) const {
  switch (Gateway.CharsetMode) {
    case 0: KoiToDos(text); break;
    case 1: AnsiToOem(text); break;
    default: break;
  }
}

bool TgwMgsNNTPServerThread::SetActiveGroup(const std::string& name) {
  CloseBase();
  const TNNTPGroup* group = FindGroup(name);
  if (!group) return false;
  const TAreaInfo& area = FAreas[group->Data];
  if (!MayUseArea(area, true)) return false;
  Session.PostingAllowed = !IsAreaReadOnly(area);
  FActiveArea = group->Data;

  const std::string key = BaseKey(area);
  const std::string stamp = BaseStamp(area);
  if (!stamp.empty()) {
    // Overview records differ by character set and header encoding; made-up
    // Message-IDs by the area's tag.
    FOverview = FMgsServer.OverviewCache(key + "|" + area.Tag + "|" + std::to_string(Gateway.CharsetMode) +
                                             "|" + std::to_string(GetHeadersTypeCode()),
                                         stamp);
    if (auto range = FMgsServer.FindBaseRange(key, stamp)) {
      FActiveRange = range;
      return true;
    }
  }
  TFTNDataSet* base = OpenBase();
  if (!base) {
    FActiveArea.reset();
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
  if (!Base && FActiveRange) return FActiveRange->Count;
  TFTNDataSet* base = OpenBase();
  return base ? base->RecordCount() : 0;
}

std::int32_t TgwMgsNNTPServerThread::GetArticleNom(std::int32_t index) {
  if (index < 0) return 0;
  if (!Base && FActiveRange) {
    if (index >= FActiveRange->Count) return 0;
    if (index == 0) return FActiveRange->First;
    if (index == FActiveRange->Count - 1) return FActiveRange->Last;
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

void TgwMgsNNTPServerThread::ProcessAUTHINFO_USER(const std::string& arg) {
  if (arg.empty()) {
    SendAnswer(nntpAuthOk, kNNTPNoUserName);
    return;
  }
  Gateway.SessionUser.SetName(arg);
  SendAnswer(nntpMoreAuthNeeded, kNNTPMoreAuthNeeded);
}

void TgwMgsNNTPServerThread::ProcessAUTHINFO_PASS(const std::string& arg) {
  Gateway.SessionUser.Password = arg;
  // A password without a name checks nothing.
  Session.Authorized = !Gateway.SessionUser.UpperName.empty() && ValidateUser(Gateway.SessionUser);
  if (!Session.Authorized) {
    SendAnswer(nntpNoPermission, kNNTPNoPermission);
    return;
  }
  Gateway.LoggedIn = true;
  // The user's character set may differ from the one the open group's
  // overview records were kept for.
  FOverview.reset();
  SendAnswer(nntpAuthOk, kNNTPAuthAccepted);
}

bool TgwMgsNNTPServerThread::ValidateUser(TUserInfo& user) {
  if (UsersCfg->GetPath().empty()) return false;
  std::optional<TUserInfo> entry;
  try {
    entry = UsersCfg->FindUser(user.Name);
  } catch (const std::exception& e) {
    Log(std::string("Users file: ") + e.what() + "\n");
    return false;
  }
  if (!entry || entry->Password != user.Password) return false;
  user.Groups = entry->Groups;
  user.ReadOnlyGroups = entry->ReadOnlyGroups;
  user.Address = entry->Address;
  if (SameText(entry->CodePage, "OEM"))
    Gateway.CharsetMode = 2;
  else if (SameText(entry->CodePage, "ANSI"))
    Gateway.CharsetMode = 1;
  else
    Gateway.CharsetMode = 0;
  return true;
}
