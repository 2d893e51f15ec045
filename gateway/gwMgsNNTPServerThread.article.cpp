// Articles of the news gateway session: FTN messages rendered as news
// articles and overview records, Message-IDs (the MSGID's, or one made from
// the area and the message number), retrieval by number and by id, NEWNEWS.
#include "gateway/gwMgsNNTPServerThread.h"

#include <sys/stat.h>

#include <charconv>

#include "base/HostName.h"
#include "base/TextCase.h"
#include "base/Trim.h"
#include "comp/RfcDate.h"
#include "comp/Transliterates.h"
#include "ftn/Kludges.h"
#include "ftn/TextLines.h"
#include "gateway/MessageRender.h"
#include "msgbase/JAMBase.h"
#include "msgbase/MsgBase.h"

namespace {

bool HasField(const TFTNDataSet& base, std::string_view name) {
  for (const TField_Info& field : base.Fields())
    if (field.Name == name) return true;
  return false;
}

// The base's own number of the current message; a *.MSG folder has only its
// record number.
std::int32_t StoredNumber(TFTNDataSet& base) {
  return base.FieldByName(HasField(base, "MsgID") ? "MsgID" : "MsgNo").AsInteger();
}

// A head's folded value as one line: the folds become blanks.
std::string OneLineFold(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t fold = value.find("\r\n ", pos);
    if (fold == std::string_view::npos) {
      out += value.substr(pos);
      break;
    }
    out += value.substr(pos, fold - pos);
    out += ' ';
    pos = fold + 3;
  }
  return out;
}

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

std::string TgwMgsNNTPServerThread::MessageIdOf(TFTNDataSet& base, std::string_view tag, std::string_view domain) {
  const std::string msgid = KludgeValue(base.Kludges(), "MSGID:");
  if (!msgid.empty()) return MSGID2MessageId(msgid, domain);
  return SyntheticMessageId(tag, StoredNumber(base), domain);
}

std::string TgwMgsNNTPServerThread::MessageIdOfRecord(TFTNDataSet& base) {
  const std::string tag =
      FGateway.ActiveArea ? FGateway.Areas[*FGateway.ActiveArea].Tag : std::string();
  return MessageIdOf(base, tag, FMgsServer.FtnSettings().FTNDomain);
}

namespace {

// The header's origin address, for messages without an MSGID.
std::string OrigAddressOf(TFTNDataSet& base) {
  return base.FieldByName("OrigZone").AsString() + ":" + base.FieldByName("OrigNet").AsString() + "/" +
         base.FieldByName("OrigNode").AsString() + "." + base.FieldByName("OrigPoint").AsString();
}

TDateTimeParts PartsOfStamp(std::int32_t date, std::int32_t timeMs) {
  TDateTimeParts parts;
  if (date <= 0) return TDateTimeParts{.Year = 0};
  DecodeDate(date, parts.Year, parts.Month, parts.Day);
  const int secs = timeMs / 1000;
  parts.Hour = secs / 3600;
  parts.Minute = secs / 60 % 60;
  parts.Second = secs % 60;
  return parts;
}

TDateTimeParts PartsOfWallClock(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return TDateTimeParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

std::int64_t ArrivalWallClock(TFTNDataSet& base);

}  // namespace

TStoredMessage TgwMgsNNTPServerThread::ReadStoredMessage(TFTNDataSet& base) {
  TStoredMessage message;
  message.From = base.FieldByName("From").AsString();
  message.To = base.FieldByName("To").AsString();
  message.Subject = base.FieldByName("Subj").AsString();
  message.Kludges = std::string(base.Kludges());
  message.Text = std::string(base.Text());
  // A *.MSG header keeps only the date text, which rendering reads instead.
  if (HasField(base, "DateWritten"))
    message.Written = PartsOfStamp(base.FieldByName("DateWritten").AsInteger(),
                                   base.FieldByName("TimeWritten").AsInteger());
  else
    message.Written = TDateTimeParts{.Year = 0};
  message.FtscDate = base.FieldByName("FTSC_date").AsString();
  // The arrival stands in only for a written date that cannot be read.
  if (!IsValidDate(message.Written)) message.Arrived = PartsOfWallClock(ArrivalWallClock(base));
  message.OrigAddress = OrigAddressOf(base);
  return message;
}

TRenderTarget TgwMgsNNTPServerThread::RenderTarget() const {
  return TRenderTarget{ClientCodePage(), GetHeadersTypeCode(), FMgsServer.FtnSettings().FTNCharset,
                       FMgsServer.FtnSettings().FTNDomain};
}

TgwMgsNNTPServerThread::TArticleContext TgwMgsNNTPServerThread::ArticleContext() const {
  return TArticleContext{RenderTarget(), FGateway.HostName, ArticleGroup(),
                         FGateway.ActiveArea ? FGateway.Areas[*FGateway.ActiveArea].Tag : std::string()};
}

std::optional<TArticleHeader> TgwMgsNNTPServerThread::PrepareHeader(std::int32_t number) {
  const std::shared_ptr<TOverviewCache> overview = FGateway.Overview;
  std::string line;
  if (overview && overview->Find(number, FOverviewReader, line)) return ParseOverviewLine(line);
  std::optional<TArticleHeader> header = ReadHeader(number);
  if (header && overview) {
    TArticleHeader kept = *header;
    overview->Keep(number, OverviewLine(kept));
  }
  return header;
}

std::optional<std::string> TgwMgsNNTPServerThread::PrepareOverviewLine(std::int32_t number) {
  const std::shared_ptr<TOverviewCache> overview = FGateway.Overview;
  // A block the helper renders is waited for, not rendered twice.
  if (FOverviewFill && number / TOverviewCache::BlockSize != FFillBlock) {
    FFillBlock = number / TOverviewCache::BlockSize;
    FOverviewFill->Reach(FFillBlock);
  }
  std::string line;
  if (overview && overview->Find(number, FOverviewReader, line)) return line;
  std::optional<TArticleHeader> header = ReadHeader(number);
  if (!header) return std::nullopt;
  line = OverviewLine(*header);
  if (overview) overview->Keep(number, line);
  return line;
}

std::optional<TArticleHeader> TgwMgsNNTPServerThread::ReadHeader(std::int32_t number) {
  if (!FindArticle(number)) return std::nullopt;
  return HeaderOfRecord(*FGateway.Base, number, ArticleContext());
}

TArticleHeader TgwMgsNNTPServerThread::HeaderOfRecord(TFTNDataSet& base, std::int32_t number,
                                                      const TArticleContext& context) {
  const TStoredMessage message = ReadStoredMessage(base);
  const TMessageRender render(message, context.Target);
  TArticleFields fields = ArticleFields(base, render, context);
  // What ARTICLE sends: head, the empty line, body and its last empty line;
  // measured, not made.
  const std::size_t headSize = ArticleHead(render, fields, context).size();
  TArticleHeader header;
  header.Number = number;
  // Overview fields are one line each: encoded words are joined by blanks.
  header.Subject = OneLineFold(fields.Subject);
  header.From = OneLineFold(fields.From);
  header.Date = std::move(fields.Date);
  header.MessageId = std::move(fields.MessageId);
  header.References = fields.Reply.empty() ? std::string() : MSGID2MessageId(fields.Reply, context.Target.FtnDomain);
  header.Lines = CountOf(message.Text, '\r');
  header.Bytes = static_cast<std::int32_t>(headSize + 2 + render.BodyBytes() + 2);
  return header;
}

TNNTPArticle TgwMgsNNTPServerThread::RetriveCurrentArticle() {
  TFTNDataSet& base = *FGateway.Base;
  const TStoredMessage message = ReadStoredMessage(base);
  const TArticleContext context = ArticleContext();
  const TMessageRender render(message, context.Target);
  return RenderArticle(base, render, context);
}

TgwMgsNNTPServerThread::TArticleFields TgwMgsNNTPServerThread::ArticleFields(TFTNDataSet& base,
                                                                             const TMessageRender& render,
                                                                             const TArticleContext& context) {
  return TArticleFields{render.FromValue(), render.SubjectValue(), render.DateValue(),
                        MessageIdOf(base, context.Tag, context.Target.FtnDomain), render.KludgeValue("REPLY:")};
}

std::string TgwMgsNNTPServerThread::ArticleHead(const TMessageRender& render, const TArticleFields& f,
                                                const TArticleContext& context) {
  // Internet headers kept by the gateway that wrote the message, unless the
  // article states them itself.
  static const std::vector<std::string_view> Own = {
      "Path:", "Distribution:", "From:", "X-Comment-To:", "Newsgroups:", "Subject:", "Message-ID:",
      "Date:", "References:", "Lines:", "MIME-Version:", "Content-Type:", "Content-Transfer-Encoding:",
      "X-FTN-Seen-By:", "X-FTN-Path:", "X-FTN-Via:"};

  std::string head;
  head.reserve(1024);
  auto field = [&head](std::string_view name, std::string_view value) {
    head += name;
    head += value;
    head += "\r\n";
  };
  field("Path: ", context.HostName);
  head += "Distribution: fido7\r\n";
  field("From: ", f.From);
  field("X-Comment-To: ", render.ToValue());
  field("Newsgroups: ", context.Group);
  field("Subject: ", f.Subject);
  field("Message-ID: ", f.MessageId);
  field("Date: ", f.Date);
  if (!f.Reply.empty()) field("References: ", MSGID2MessageId(f.Reply, context.Target.FtnDomain));
  field("Lines: ", std::to_string(render.BodyLineCount()));
  head += render.MimeHeaders();
  head += render.TrailerHeaders();
  head += render.KeptHeaders(Own);
  return head;
}

TNNTPArticle TgwMgsNNTPServerThread::RenderArticle(TFTNDataSet& base, const TMessageRender& render,
                                                   const TArticleContext& context) {
  TArticleFields fields = ArticleFields(base, render, context);
  std::string head = ArticleHead(render, fields, context);
  const std::vector<std::string>& body = render.BodyLines();
  std::string text;
  std::size_t size = 2;
  for (const auto& line : body) size += line.size() + 2;
  text.reserve(size);
  for (const auto& line : body) {
    text += line;
    text += "\r\n";
  }
  text += "\r\n";
  return TNNTPArticle{StoredNumber(base), std::move(fields.MessageId), std::move(head), std::move(text)};
}

std::optional<TNNTPArticle> TgwMgsNNTPServerThread::RetriveArticle(std::int32_t number) {
  if (!FGateway.ActiveArea || !FindArticle(number)) return std::nullopt;
  return RetriveCurrentArticle();
}

// --- listings ---------------------------------------------------------------

std::string TgwMgsNNTPServerThread::GetGroupDescription(const TNNTPGroup& group) {
  // In the session's code page; a sysop may ask for ANSI instead, except
  // for UTF-8 sessions, which RFC 3977 gives UTF-8.
  const std::string& text = FGateway.Areas[group.Data].Description;
  const bool ansi = FMgsServer.NewsSettings().DescriptionsInAnsi && ClientCodePage() != TClientCodePage::Utf8;
  const TClientCodePage page = ansi ? TClientCodePage::Ansi : ClientCodePage();
  return ConvertCharset(text.substr(0, text.find('\0')), FMgsServer.FtnSettings().FTNCharset, ClientCharset(page));
}

namespace {

// Arrival of the current record as local wall-clock seconds. crashmail leaves
// the JAM "date received" at 0 and stamps "date processed" at the toss
// instead; the record keeps the JAM message header after its fields.
std::int64_t ArrivalWallClock(TFTNDataSet& base) {
  // A *.MSG file arrived when the tosser wrote it.
  if (auto* folder = dynamic_cast<TMsgBase*>(&base)) {
    struct stat st {};
    const std::string file = folder->GetBasePath() + "/" + folder->CurrentFileName();
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : 0;
  }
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

