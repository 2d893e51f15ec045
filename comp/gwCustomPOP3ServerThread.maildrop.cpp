// The maildrop commands of the mail-out engine: STAT, LIST, UIDL, RETR, TOP,
// DELE, RSET and QUIT, which applies the deletion marks.
#include "comp/gwCustomPOP3ServerThread.h"


#include "comp/POP3ReplyTexts.h"
#include "comp/gwServer.h"

namespace {

// A number as scanf's "%d" reads it: leading blanks, a sign, digits; no
// digits (or too many) count as 0. `rest` gets what follows.
std::int64_t ScanNumber(std::string_view text, std::string_view* rest = nullptr) {
  std::size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p, ++digits)
    if (value < (std::int64_t{1} << 40)) value = value * 10 + (text[p] - '0');
  if (rest) *rest = text.substr(p);
  if (digits == 0) return 0;
  return negative ? -value : value;
}

// The header, its closing empty line and the first `lines` lines of the body.
std::string TopOf(const std::string& letter, std::int64_t lines) {
  std::size_t end = letter.find("\r\n\r\n");
  if (end == std::string::npos) return letter;
  end += 4;
  for (std::int64_t n = 0; n < lines && end < letter.size(); ++n) {
    const std::size_t next = letter.find("\r\n", end);
    end = next == std::string::npos ? letter.size() : next + 2;
  }
  return letter.substr(0, end);
}

}  // namespace

TMailDropItem* TgwCustomPOP3ServerThread::ItemOf(std::string_view arg) {
  const std::int64_t n = ScanNumber(arg);
  if (n < 1 || n > static_cast<std::int64_t>(FSession.Maildrop.size())) return nullptr;
  return &FSession.Maildrop[static_cast<std::size_t>(n - 1)];
}

std::string TgwCustomPOP3ServerThread::NoSuchMessageOf(std::string_view arg) const {
  return FillReply(kPOP3NoSuchMessageOf,
                   {std::to_string(ScanNumber(arg)), std::to_string(FSession.Maildrop.size())});
}

void TgwCustomPOP3ServerThread::ProcessSTAT(const std::string&) {
  SendOk(std::to_string(FSession.Maildrop.size()) + " " + std::to_string(FSession.TotalSize));
}

// LIST and UIDL: one message's value, or every message's under `status`.
void TgwCustomPOP3ServerThread::SendListing(const std::string& arg, const std::string& status,
                                            std::string (*value)(const TMailDropItem&)) {
  if (!arg.empty()) {
    const TMailDropItem* item = ItemOf(arg);
    if (!item) {
      SendErr(NoSuchMessageOf(arg));
      return;
    }
    SendOk(arg + " " + value(*item));
    return;
  }
  TgwTextWriter list = BeginBlock("+OK " + status);
  std::string lines;
  for (std::size_t i = 0; i < FSession.Maildrop.size(); ++i)
    lines += std::to_string(i + 1) + " " + value(FSession.Maildrop[i]) + "\r\n";
  list.Write(lines);
  list.Finish();
}

void TgwCustomPOP3ServerThread::ProcessLIST(const std::string& arg) {
  const std::string status = FillReply(
      kPOP3ListHeader, {std::to_string(FSession.Maildrop.size()), std::to_string(FSession.TotalSize)});
  SendListing(arg, status, [](const TMailDropItem& item) { return std::to_string(item.Size); });
}

void TgwCustomPOP3ServerThread::ProcessUIDL(const std::string& arg) {
  SendListing(arg, "", [](const TMailDropItem& item) { return item.Uidl; });
}

void TgwCustomPOP3ServerThread::LogRetrieval(std::string_view arg) {
  if (GetLogLevel() < 3 || !Server()) return;
  Server()->Log("Retr " + std::to_string(ScanNumber(arg)) + "-" +
                std::to_string(FSession.Maildrop.size()) + "\r\n");
}

// A letter that vanished or changed since PASS is no longer this message.
std::optional<std::string> TgwCustomPOP3ServerThread::LetterOf(std::string_view arg) {
  LogRetrieval(arg);
  const TMailDropItem* item = ItemOf(arg);
  std::optional<std::string> letter;
  if (item) letter = RetriveMsg(*item);
  if (!letter) SendErr(kPOP3NoSuchMessage);
  return letter;
}

void TgwCustomPOP3ServerThread::ProcessRETR(const std::string& arg) {
  const std::optional<std::string> letter = LetterOf(arg);
  if (!letter) return;
  TgwTextWriter text = BeginBlock("+OK " + FillReply(kPOP3Octets, {std::to_string(letter->size())}));
  text.Write(*letter);
  text.Finish();
}

void TgwCustomPOP3ServerThread::ProcessTOP(const std::string& arg) {
  std::string_view rest;
  ScanNumber(arg, &rest);
  const std::int64_t lines = ScanNumber(rest);
  const std::optional<std::string> letter = LetterOf(arg);
  if (!letter) return;
  TgwTextWriter text = BeginBlock("+OK ");
  text.Write(TopOf(*letter, lines));
  text.Finish();
}

void TgwCustomPOP3ServerThread::ProcessDELE(const std::string& arg) {
  TMailDropItem* item = ItemOf(arg);
  if (!item) {
    SendErr(kPOP3NoSuchMessage);
    return;
  }
  item->Deleted = true;
  SendOk(FillReply(kPOP3Deleted, {arg}));
}

void TgwCustomPOP3ServerThread::ProcessRSET(const std::string&) {
  for (auto& item : FSession.Maildrop) item.Deleted = false;
  SendOk(FillReply(kPOP3MaildropHas, {std::to_string(FSession.Maildrop.size())}));
}

// The update state: every marked message goes, and a failure is reported
// only after the rest were tried (RFC 1939 section 6).
void TgwCustomPOP3ServerThread::ProcessQUIT(const std::string&) {
  bool failed = false;
  for (const auto& item : FSession.Maildrop)
    if (item.Deleted && !DeleteMsg(item)) failed = true;
  // Free before the reply: a client that reconnects at once finds it free.
  if (MaildropLocked()) UnLockMailDrop();
  if (failed)
    SendErr(kPOP3NotRemoved);
  else
    SendOk(kPOP3SigningOff);
}
