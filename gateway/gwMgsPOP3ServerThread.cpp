#include "gateway/gwMgsPOP3ServerThread.h"

#include <set>

#include "base/gwError.h"
#include "gateway/FileAttach.h"
#include "gateway/NetmailLetter.h"
#include "gateway/NetmailUidl.h"
#include "gateway/Uuencode.h"

namespace {

// Text from a netmail header in a log line: no control byte can start a line
// of its own.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return out;
}

constexpr std::string_view kUsersFile = "users file";

bool SameFtnAddress(const TCommonAddress& a, const TCommonAddress& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point;
}

}  // namespace

TgwMgsPOP3ServerThread::TgwMgsPOP3ServerThread(TgwMgsPOP3Server& server) : FMgsServer(server) {}

TgwMgsPOP3ServerThread::~TgwMgsPOP3ServerThread() = default;

// Every session of the mail drop needs a login: without the users file the
// client is told so before it tries.
void TgwMgsPOP3ServerThread::Prepare() {
  TgwCustomPOP3ServerThread::Prepare();
  FGateway = TGatewaySession{};
  TgwUsers* users = FMgsServer.Users();
  if (!users) return;
  try {
    // The same path again only re-reads a changed file.
    users->SetPath(users->GetPath());
    NoteFileProblem(kUsersFile, "");
  } catch (const std::exception& e) {
    RefuseService(kUsersFile, e.what());
  }
}

void TgwMgsPOP3ServerThread::UnPrepare() {
  TgwCustomPOP3ServerThread::UnPrepare();
  FGateway = TGatewaySession{};
}

// Every name may have a mailbox: USER never tells which users exist.
bool TgwMgsPOP3ServerThread::CheckUser(const std::string& userName) {
  FGateway.User = TUserInfo{};
  FGateway.User.Name = userName;
  return true;
}

// Logins are decided here alone, so that a login script can answer before
// the users file does.
std::optional<TgwSessionUser> TgwMgsPOP3ServerThread::FindUser(const std::string& password) {
  TgwUsers* users = FMgsServer.Users();
  if (!users || FGateway.User.Name.empty()) return std::nullopt;
  try {
    return users->CheckLogin(FGateway.User.Name, password);
  } catch (const std::exception& e) {
    NoteFileProblem(kUsersFile, e.what());
    return std::nullopt;
  }
}

bool TgwMgsPOP3ServerThread::CheckPassword(const std::string& password) {
  const std::optional<TgwSessionUser> user = FindUser(password);
  if (!user) return false;
  const TCommonAddress& node = FMgsServer.POP3Settings().FTNAddress;
  TCommonAddress address = user->Info.Address;
  if (address.GetAsString().empty()) address = node;
  FGateway.User.Address = address;
  FGateway.CodePage = user->CodePage;
  FGateway.HasOwnAddress = !SameFtnAddress(address, node);
  return !address.GetAsString().empty();
}

bool TgwMgsPOP3ServerThread::FilterRecord(TFTNDataSet& base) const {
  const TPOP3Settings& settings = FMgsServer.POP3Settings();
  if (base.FieldByName("Attr").AsInteger() & settings.HoldFlagsMask) return false;
  const std::string_view kludges = base.Kludges();
  const TCommonAddress& node = settings.FTNAddress;
  const int zone = DestinationZone(kludges, base.FieldByName("DestZone").AsInteger(), node.Zone);
  const int net = base.FieldByName("DestNet").AsInteger();
  const int nodeNo = base.FieldByName("DestNode").AsInteger();
  if (settings.BBSMode && !FGateway.HasOwnAddress) {
    // By name only among the node's own netmail: mail in transit to other
    // nodes is nobody's here.
    if (zone != node.Zone || net != node.Net || nodeNo != node.Node) return false;
    std::string to = base.FieldByName("To").AsString();
    ConvertToClient(FGateway.CodePage, to);
    return to == FGateway.User.Name;
  }
  const TCommonAddress& user = FGateway.User.Address;
  return zone == user.Zone && net == user.Net && nodeNo == user.Node &&
         KludgeNumber(kludges, "TOPT") == user.Point;
}

std::optional<std::vector<TMailDropItem>> TgwMgsPOP3ServerThread::LoadMaildrop() {
  const TPOP3Settings& settings = FMgsServer.POP3Settings();
  FGateway.Base = std::make_unique<TMsgBase>();
  TMsgBase& base = *FGateway.Base;
  FGateway.Identity.clear();
  base.SetPath(GetBoxesPath());
  base.SetDeletedPath(settings.TrashPath);
  // Texts stay as stored: the letter converts them, and identities do not
  // depend on the client's code page.
  base.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  base.OnFilterRecord = [this](TFTNDataSet& b, bool& accept) { accept = FilterRecord(b); };
  try {
    base.Open();
    base.SetFiltered(true);
  } catch (const EgwError& e) {
    Log(std::string(e.what()) + ": '" + GetBoxesPath() + "'\n");
    FGateway.Base.reset();
    return std::nullopt;
  }
  std::vector<TMailDropItem> items;
  std::set<std::string> taken;
  for (int recNo = 1; recNo <= base.RecordCount(); ++recNo) {
    FGateway.Identity.emplace_back();
    try {
      base.MoveTo(recNo, true);
    } catch (const EgwError&) {
      continue;  // gone since the folder was listed
    }
    const TNetmail mail = ReadNetmail(base);
    const std::string identity = NetmailUidl(mail);
    FGateway.Identity.back() = identity;
    // The same letter twice (a dupe) still needs two ids.
    std::string uidl = identity;
    for (int n = 2; !taken.insert(uidl).second; ++n) uidl = identity + "-" + std::to_string(n);
    const std::int64_t size = static_cast<std::int64_t>(Render(mail, uidl).size());
    items.push_back({recNo, size, base.CurrentFileName(), uidl});
  }
  return items;
}

std::optional<TNetmail> TgwMgsPOP3ServerThread::LocateLetter(const TMailDropItem& item) {
  if (!FGateway.Base) return std::nullopt;
  TMsgBase& base = *FGateway.Base;
  const int recNo = base.FindFileName(item.FileName);
  if (recNo > 0) {
    try {
      base.MoveTo(recNo, true);
      TNetmail mail = ReadNetmail(base);
      const std::size_t index = static_cast<std::size_t>(item.Number - 1);
      if (index < FGateway.Identity.size() && NetmailUidl(mail) == FGateway.Identity[index]) return mail;
    } catch (const EgwError&) {
    }
  }
  // The tosser may have removed the file or given its name to another letter.
  Log("Message " + item.FileName + " is no longer the letter of " + item.Uidl + "\n");
  return std::nullopt;
}

std::optional<std::string> TgwMgsPOP3ServerThread::RetriveMsg(const TMailDropItem& item) {
  const std::optional<TNetmail> mail = LocateLetter(item);
  if (!mail) return std::nullopt;
  return Render(*mail, item.Uidl);
}

bool TgwMgsPOP3ServerThread::DeleteMsg(const TMailDropItem& item) {
  if (!LocateLetter(item)) return false;
  TMsgBase& base = *FGateway.Base;
  base.Delete();
  if (base.FindFileName(item.FileName) == 0) return true;
  Log("Unable to delete message " + item.FileName + "\n");
  return false;
}

std::string TgwMgsPOP3ServerThread::Render(const TNetmail& mail, const std::string& uidl) {
  const TPOP3Settings& settings = FMgsServer.POP3Settings();
  TLetterStyle style;
  style.CodePage = FGateway.CodePage;
  style.Headers = GetHeadersTypeCode();
  style.FTNDomain = settings.FTNDomain;
  style.FtnCharset = settings.FTNCharset;
  style.NodeZone = settings.FTNAddress.Zone;
  style.Uidl = uidl;
  style.Attachment = AttachmentOf(mail);
  return RenderNetmailLetter(mail, style);
}

std::string TgwMgsPOP3ServerThread::AttachmentOf(const TNetmail& mail) {
  if (!(mail.Attr & TNetmail::FileAttach)) return {};
  const TPOP3Settings& settings = FMgsServer.POP3Settings();
  TFileAttach attach = ReadFileAttach(settings.AttachPath, mail.Subj);
  ConvertToClient(FGateway.CodePage, attach.Name);
  if (attach.Bytes) return UUEncode(attach.Name, *attach.Bytes);
  if (!settings.AttachPath.empty())
    Log("File attach '" + Printable(mail.Subj) + "' not included: " + attach.Refusal + "\n");
  return "[The file " + attach.Name + " attached to this netmail is not included]\r\n";
}
