// Reading side of the news gateway session: the served groups and rights,
// the bases behind them, articles and overview lines rendered from FTN
// messages, NEWNEWS and logins. Posting lives in the .post file.
#include "gateway/gwMgsNNTPServerThread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "comp/NNTPReplyTexts.h"
#include "comp/Transliterates.h"
#include "config/FastechoCfg.h"
#include "config/SquishCfg.h"
#include "ftn/Kludges.h"
#include "ftn/TextCase.h"
#include "ftn/TextLines.h"
#include "msgbase/BaseFile.h"
#include "msgbase/JAMBase.h"
#include "msgbase/SquishBase.h"

namespace {

std::string LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
  return name;
}

std::string TrimText(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

// The local part of an article's From address made of a FidoNet name.
std::string MailboxName(std::string_view name) {
  std::string out = TrimText(name);
  for (auto& c : out)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  return out;
}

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

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

// The value of the first kludge of that name in a kludge block, read as
// TKludges reads it, without building the whole list: the overview asks
// for three kludges of every article.
std::string KludgeValue(std::string_view text, std::string_view name) {
  text = text.substr(0, text.find('\0'));
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\x01\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimView(text.substr(pos, end - pos));
    pos = end + 1;
    const std::size_t blank = line.find(' ');
    const std::string_view lineName = blank == std::string_view::npos ? line : TrimView(line.substr(0, blank));
    if (line.empty() || !SameText(lineName, name)) continue;
    return blank == std::string_view::npos ? std::string() : std::string(TrimView(line.substr(blank)));
  }
  return {};
}

std::int32_t CountOf(std::string_view text, char c) {
  std::int32_t n = 0;
  for (char x : text) n += x == c;
  return n;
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

std::string TgwMgsNNTPServerThread::SyntheticMessageId(std::string_view tag, std::int32_t number,
                                                       std::string_view domain) {
  // The local part of an MSGID-made id is a hex serial, so "area." never
  // collides with one.
  std::string id = "<area.";
  for (char c : tag) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    id += plain ? c : '_';
  }
  return id + "." + std::to_string(number) + "@" + std::string(domain) + ">";
}

// --- session set-up ---------------------------------------------------------

void TgwMgsNNTPServerThread::Prepare() {
  TgwCustomNNTPServerThread::Prepare();
  CloseBase();
  SetHeadersTypeCode(FMgsServer.GetHeadersTypeCode());
  // Replies go out in one write each; nothing is gained by holding the last
  // segment back for the client's delayed acknowledgement.
  if (Connection()) {
    const int one = 1;
    ::setsockopt(Connection()->Handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  if (!AreasCfg) {
    if (FMgsServer.GetAreasConfigType() == acSquish)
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
    point(*UsersCfg, FMgsServer.GetUsersCfgName());
    point(*AreasCfg, FMgsServer.GetSquishCfgName());
  }
  BuildNewsGroupList();

  Gateway = TGatewaySession{};
  Session.Authorized = false;
  Session.PostingAllowed = true;
  TUserInfo& user = Gateway.SessionUser;
  user.Address.SetAsString(FMgsServer.GetFtnAddress());
  user.Groups = FMgsServer.GetDefaultGroups();
  user.ReadOnlyGroups = FMgsServer.GetDefaultROGroups();
  SetMaxArticleSize(FMgsServer.GetMaxArticleSize());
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

// --- articles ---------------------------------------------------------------

std::string TgwMgsNNTPServerThread::MessageIdOfRecord(TFTNDataSet& base) {
  const std::string msgid = KludgeValue(base.Kludges(), "MSGID:");
  if (!msgid.empty()) return MSGID2MessageId(msgid, FMgsServer.GetFTNDomain());
  const std::string tag = FActiveArea ? FAreas[*FActiveArea].Tag : std::string();
  return SyntheticMessageId(tag, base.FieldByName("MsgID").AsInteger(), FMgsServer.GetFTNDomain());
}

namespace {

// The sender's host: the MSGID's address, else the stored origin address.
std::string SenderHost(TFTNDataSet& base, const std::string& msgid, const std::string& domain) {
  if (!msgid.empty()) return ExtractFTNAddr(msgid, domain);
  const std::string address = base.FieldByName("OrigZone").AsString() + ":" +
                              base.FieldByName("OrigNet").AsString() + "/" +
                              base.FieldByName("OrigNode").AsString() + "." +
                              base.FieldByName("OrigPoint").AsString();
  return ExtractFTNAddr(address, domain);
}

}  // namespace

bool TgwMgsNNTPServerThread::PrepareHeader(TArticleHeader& header) {
  if (FOverview) {
    std::lock_guard<std::mutex> guard(FOverview->Lock);
    auto it = FOverview->Headers.find(header.Number);
    if (it != FOverview->Headers.end()) {
      header = it->second;
      return true;
    }
  }
  if (!ReadHeader(header)) return false;
  if (FOverview) {
    std::lock_guard<std::mutex> guard(FOverview->Lock);
    FOverview->Headers.emplace(header.Number, header);
  }
  return true;
}

bool TgwMgsNNTPServerThread::ReadHeader(TArticleHeader& header) {
  if (!FindArticle(header.Number)) return false;
  TFTNDataSet& base = *Base;
  const std::string_view kludges = base.Kludges();
  const std::string& domain = FMgsServer.GetFTNDomain();
  const std::string msgid = KludgeValue(kludges, "MSGID:");
  header.Subject = RecodeLine(base.FieldByName("Subj").AsString());
  std::string address = KludgeValue(kludges, "REPLYADDR:");
  if (address.empty()) address = SenderHost(base, msgid, domain);
  header.From = "\"" + RecodeLine(base.FieldByName("From").AsString()) + "\" <" + address + ">";
  header.Date = base.FieldByName("FTSC_date").AsString();
  if (header.Date.empty())
    header.Date = FTSCDateText(base.FieldByName("DateWritten").AsInteger(),
                               base.FieldByName("TimeWritten").AsInteger());
  header.MessageId = MessageIdOfRecord(base);
  const std::string reply = KludgeValue(kludges, "REPLY:");
  header.References = reply.empty() ? std::string() : MSGID2MessageId(reply, domain);
  const std::string_view text = base.Text();
  header.Lines = CountOf(text, '\r');
  header.Bytes = static_cast<std::int32_t>(text.size());
  return true;
}

void TgwMgsNNTPServerThread::RetriveCurrentArticle() {
  TFTNDataSet& base = *Base;
  const std::string& domain = FMgsServer.GetFTNDomain();
  const std::int32_t number = base.FieldByName("MsgID").AsInteger();
  TKludges kludges(base.Kludges());
  const std::string msgid = kludges.GetMsgId();

  // Internet headers kept by the gateway that wrote the message; those the
  // article states itself are not repeated.
  static constexpr std::string_view Own[] = {"RFC-Newsgroups:", "RFC-Date:", "RFC-Lines:",
                                             "RFC-Message-ID:", "RFC-References:", "RFC-From:"};
  std::string extra;
  for (std::size_t i = 0; i < kludges.Count(); ++i) {
    const TKludge& k = kludges[i];
    if (k.GetName().find("RFC-") == std::string::npos) continue;
    bool own = false;
    for (auto name : Own) own = own || SameText(k.GetName(), name);
    if (own) continue;
    const std::string line = k.GetKludgeString();
    if (line.size() > 5) extra += line.substr(5) + "\r\n";
  }

  std::vector<std::string> body = SplitTextLines(base.Text());
  std::vector<std::string> trailer;
  while (!body.empty() && (body.back().starts_with("SEEN-BY:") || body.back().starts_with("\x01PATH"))) {
    trailer.insert(trailer.begin(), "Path " + body.back());
    body.pop_back();
  }

  const std::string from = base.FieldByName("From").AsString();
  std::string address = kludges.GetReplyAddr();
  if (address.empty()) address = MailboxName(from) + "@" + SenderHost(base, msgid, domain);
  const std::string messageId = MessageIdOfRecord(base);
  const std::string reply = kludges.GetReply();

  std::string head;
  head.reserve(512 + extra.size());
  head += "Path: " + LocalHostName() + "\r\n";
  head += "Distribution: fido7\r\n";
  head += "From: \"" + RecodeLine(from) + "\" <" + address + ">\r\n";
  head += "X-Comment-To: " + RecodeLine(base.FieldByName("To").AsString()) + "\r\n";
  head += "Newsgroups: " + Session.CurrentGroup + "\r\n";
  head += "Subject: " + RecodeLine(base.FieldByName("Subj").AsString()) + "\r\n";
  head += "Message-ID: " + messageId + "\r\n";
  head += "Date: " + base.FieldByName("FTSC_date").AsString() + "\r\n";
  if (!reply.empty()) head += "References: " + MSGID2MessageId(reply, domain) + "\r\n";
  head += "Lines: " + std::to_string(body.size()) + "\r\n";
  for (const auto& line : trailer) head += line + "\r\n";
  head += extra;

  std::string text;
  text.reserve(base.Text().size() + body.size() + 2);
  for (const auto& line : body) text += line + "\r\n";
  text += "\r\n";
  SetCurrentArticle(number, messageId, std::move(head), std::move(text));
}

bool TgwMgsNNTPServerThread::RetriveArticle(std::int32_t number) {
  if (!FActiveArea) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return false;
  }
  if (!FindArticle(number)) return TgwCustomNNTPServerThread::RetriveArticle(number);
  RetriveCurrentArticle();
  return true;
}

bool TgwMgsNNTPServerThread::RetriveArticle(const std::string& messageId) {
  if (!FActiveArea) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return false;
  }
  TFTNDataSet* base = OpenBase();
  if (!base || base->RecordCount() == 0) return TgwCustomNNTPServerThread::RetriveArticle(messageId);
  // An id this gateway made up names its article directly.
  const std::string prefix = SyntheticMessageId(FAreas[*FActiveArea].Tag, 0, FMgsServer.GetFTNDomain());
  const std::string head = prefix.substr(0, prefix.find(".0@") + 1);
  const std::string tail = prefix.substr(prefix.find(".0@") + 2);
  if (messageId.starts_with(head) && messageId.ends_with(tail) && messageId.size() > head.size() + tail.size()) {
    std::int32_t number = 0;
    const char* first = messageId.data() + head.size();
    const char* last = messageId.data() + messageId.size() - tail.size();
    auto [ptr, ec] = std::from_chars(first, last, number);
    if (ec == std::errc() && ptr == last && FindArticle(number) && MessageIdOfRecord(*base) == messageId) {
      RetriveCurrentArticle();
      return true;
    }
    return TgwCustomNNTPServerThread::RetriveArticle(messageId);
  }
  // Recent articles are asked for most: walk from the newest.
  for (int recNo = base->RecordCount(); recNo >= 1; --recNo) {
    try {
      base->MoveTo(recNo, true);
    } catch (const std::exception&) {
      continue;
    }
    const std::string msgid = KludgeValue(base->Kludges(), "MSGID:");
    if (msgid.empty() || MSGID2MessageId(msgid, FMgsServer.GetFTNDomain()) != messageId) continue;
    RetriveCurrentArticle();
    return true;
  }
  return TgwCustomNNTPServerThread::RetriveArticle(messageId);
}

// --- listings ---------------------------------------------------------------

std::string TgwMgsNNTPServerThread::GetGroupDescription(const TNNTPGroup& group) {
  std::string text = FAreas[group.Data].Description;
  if (FMgsServer.GetDescriptionsInAnsi())
    OemToAnsi(text);
  else
    DosToKoi(text);
  return text;
}

namespace {

// Arrival of the current record as local wall-clock seconds. crashmail leaves
// the JAM "date received" at 0 and stamps "date processed" at the toss
// instead; the record keeps the JAM message header after its fields.
std::int64_t ArrivalWallClock(TFTNDataSet& base) {
  const std::int32_t date = base.FieldByName("DateArrived").AsInteger();
  if (date > UnixEpochDay || !dynamic_cast<TJAMBase*>(&base)) {
    return TimeStampToUnix(date, base.FieldByName("TimeArrived").AsInteger());
  }
  constexpr int processedAt = FieldsSize(EchoBaseFields) + 44;
  const TMsgRecord* record = base.GetActiveRecBuf();
  if (!record || record->Data.size() < processedAt + 4u) return 0;
  return static_cast<std::uint32_t>(record->GetI32(processedAt));
}

}  // namespace

std::vector<std::string> TgwMgsNNTPServerThread::GetNewMessageIds(std::time_t since) {
  std::vector<std::string> ids;
  TFTNDataSet* base = OpenBase();
  if (!base) return ids;
  for (int recNo = base->RecordCount(); recNo >= 1; --recNo) {
    try {
      base->MoveTo(recNo, true);
    } catch (const std::exception&) {
      continue;
    }
    std::time_t asUtc = static_cast<std::time_t>(ArrivalWallClock(*base));
    std::tm local{};
    gmtime_r(&asUtc, &local);
    local.tm_isdst = -1;
    if (std::mktime(&local) < since) break;
    ids.push_back(MessageIdOfRecord(*base));
  }
  return ids;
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
