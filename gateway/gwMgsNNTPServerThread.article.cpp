// Articles of the news gateway session: FTN messages rendered as news
// articles and overview records, Message-IDs (the MSGID's, or one made from
// the area and the message number), retrieval by number and by id, NEWNEWS.
#include "gateway/gwMgsNNTPServerThread.h"

#include <charconv>

#include "base/HostName.h"
#include "base/TextCase.h"
#include "base/Trim.h"
#include "comp/Transliterates.h"
#include "ftn/Kludges.h"
#include "ftn/TextLines.h"
#include "gateway/RfcHeaders.h"
#include "msgbase/JAMBase.h"

namespace {

std::int32_t CountOf(std::string_view text, char c) {
  std::int32_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

}  // namespace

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

// --- articles ---------------------------------------------------------------

std::string TgwMgsNNTPServerThread::MessageIdOfRecord(TFTNDataSet& base) {
  const std::string msgid = KludgeValue(base.Kludges(), "MSGID:");
  if (!msgid.empty()) return MSGID2MessageId(msgid, FMgsServer.FtnSettings().FTNDomain);
  const std::string tag =
      FGateway.ActiveArea ? FGateway.Areas[*FGateway.ActiveArea].Tag : std::string();
  return SyntheticMessageId(tag, base.FieldByName("MsgID").AsInteger(), FMgsServer.FtnSettings().FTNDomain);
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

std::optional<TArticleHeader> TgwMgsNNTPServerThread::PrepareHeader(std::int32_t number) {
  const std::shared_ptr<TOverviewCache> overview = FGateway.Overview;
  if (overview) {
    std::lock_guard<std::mutex> guard(overview->Lock);
    auto it = overview->Headers.find(number);
    if (it != overview->Headers.end()) return it->second;
  }
  std::optional<TArticleHeader> header = ReadHeader(number);
  if (header && overview) overview->Keep(*header);
  return header;
}

std::optional<TArticleHeader> TgwMgsNNTPServerThread::ReadHeader(std::int32_t number) {
  if (!FindArticle(number)) return std::nullopt;
  TFTNDataSet& base = *FGateway.Base;
  TArticleHeader header;
  header.Number = number;
  const std::string_view kludges = base.Kludges();
  const std::string& domain = FMgsServer.FtnSettings().FTNDomain;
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
  return header;
}

TNNTPArticle TgwMgsNNTPServerThread::RetriveCurrentArticle() {
  TFTNDataSet& base = *FGateway.Base;
  const std::string& domain = FMgsServer.FtnSettings().FTNDomain;
  const std::int32_t number = base.FieldByName("MsgID").AsInteger();
  TKludges kludges(base.Kludges());
  const std::string msgid = kludges.GetMsgId();

  // Internet headers kept by the gateway that wrote the message; those the
  // article states itself are not repeated.
  static constexpr std::string_view Own[] = {"RFC-Newsgroups:", "RFC-Date:", "RFC-Lines:",
                                             "RFC-Message-ID:", "RFC-References:", "RFC-From:"};
  const std::string extra = KeptRfcHeaders(kludges, Own);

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
  head += "Newsgroups: " + ArticleGroup() + "\r\n";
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
  return TNNTPArticle{number, messageId, std::move(head), std::move(text)};
}

std::optional<TNNTPArticle> TgwMgsNNTPServerThread::RetriveArticle(std::int32_t number) {
  if (!FGateway.ActiveArea || !FindArticle(number)) return std::nullopt;
  return RetriveCurrentArticle();
}

// --- listings ---------------------------------------------------------------

std::string TgwMgsNNTPServerThread::GetGroupDescription(const TNNTPGroup& group) {
  // Descriptions go out in one code page for every client, whatever its own.
  std::string text = FGateway.Areas[group.Data].Description;
  ConvertToClient(FMgsServer.NewsSettings().DescriptionsInAnsi ? TClientCodePage::Ansi
                                                               : TClientCodePage::Koi8,
                  text);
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

