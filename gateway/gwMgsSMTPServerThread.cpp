#include "gateway/gwMgsSMTPServerThread.h"

#include "base/gwError.h"
#include "gateway/MailPost.h"
#include "gateway/PacketOut.h"

namespace {

constexpr std::string_view kUsersFile = "users file";

}  // namespace

TgwMgsSMTPServerThread::TgwMgsSMTPServerThread(TgwMgsSMTPServer& server) : FMgsServer(server) {}

void TgwMgsSMTPServerThread::Prepare() {
  TCustomSMTPServerThread::Prepare();
  FGateway = TGatewaySession{};
  FGateway.User.Info.Address.SetAsString(FMgsServer.FtnSettings().FTNAddress.GetAsString());
  // Unlabelled 8-bit text of a client without a login is in the configured page.
  FGateway.User.CodePage = FMgsServer.Settings().DefaultCodePage;
  SetMaxMsgSize(FMgsServer.SMTPSettings().MaxMsgSize);
  // Without the users file nobody logs in; mail that needs no login goes on.
  try {
    if (TgwUsers* users = FMgsServer.GetUsers()) users->SetPath(FMgsServer.SMTPSettings().UsersCfgName);
    NoteFileProblem(kUsersFile, "");
  } catch (const std::exception& e) {
    NoteFileProblem(kUsersFile, e.what());
  }
}

void TgwMgsSMTPServerThread::UnPrepare() {
  FGateway = TGatewaySession{};
  TCustomSMTPServerThread::UnPrepare();
}

std::optional<TgwSessionUser> TgwMgsSMTPServerThread::FindLogin(const std::string& userName,
                                                                const std::string& password) {
  TgwUsers* users = FMgsServer.GetUsers();
  if (!users) return std::nullopt;
  try {
    return users->CheckLogin(userName, password);
  } catch (const EgwError& e) {
    NoteFileProblem(kUsersFile, e.what());
    return std::nullopt;
  }
}

// Only an accepted login changes the sender: a wrong password leaves the
// session as it was.
bool TgwMgsSMTPServerThread::CheckLogin(const std::string& userName, const std::string& password) {
  std::optional<TgwSessionUser> user = FindLogin(userName, password);
  if (!user) return false;
  // A user without an FTN address of its own writes as the node.
  if (!user->Info.Address.HasFtnNumbers())
    user->Info.Address.SetAsString(FMgsServer.FtnSettings().FTNAddress.GetAsString());
  FGateway.User = std::move(*user);
  return true;
}

void TgwMgsSMTPServerThread::ClearRecipientsList() { FGateway.Recipients.clear(); }

TSMTPRcptVerdict TgwMgsSMTPServerThread::AddRecipient(const std::string& address) {
  std::optional<TMailRecipient> recipient = MailRecipient(address);
  if (!recipient) return TSMTPRcptVerdict::NotAnAddress;
  FGateway.Recipients.push_back(std::move(*recipient));
  return TSMTPRcptVerdict::Accepted;
}

TSMTPSaveVerdict TgwMgsSMTPServerThread::SaveMsg(const std::string& text) {
  TMailPost post(FMgsServer.FtnSettings(), FMgsServer.SMTPSettings(), FGateway.User);
  try {
    TMailPostResult result = post.Build(text, FGateway.Recipients);
    switch (result.Status) {
      case TMailPostResult::InvalidHeader:
        Log("Invalid Message header!\n");
        return TSMTPSaveVerdict::InvalidHeader;
      case TMailPostResult::NoRecipients: return TSMTPSaveVerdict::NoRecipients;
      case TMailPostResult::Built: break;
    }
    WritePacket(std::move(result.Messages));
    return TSMTPSaveVerdict::Accepted;
  } catch (const EgwError& e) {
    // The client is told the letter was not taken; the session goes on.
    Log(std::string(e.what()) + "\n");
    return TSMTPSaveVerdict::NotWritten;
  }
}

void TgwMgsSMTPServerThread::WritePacket(std::vector<std::unique_ptr<TFTNMsg>> messages) {
  std::unique_ptr<TFTNPKT> packet = NewGatewayPacket(FMgsServer.FtnSettings(), FMgsServer.PacketClock);
  packet->Messages = std::move(messages);
  // The packet has its final name once this returns; nothing is left behind when it throws.
  const std::string written = packet->WriteToFile();
  if (GetLogLevel() >= 4) Log("Packet written: " + written + "\n");
  const std::string& flag = FMgsServer.FtnSettings().PostFlag;
  if (!flag.empty() && !TouchPostFlag(flag)) Log("Unable create flag file '" + flag + "'\n");
}
