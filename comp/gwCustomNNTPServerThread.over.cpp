// Overview and header listings: XOVER and OVER, XHDR and HDR, LIST HEADERS.
// Records come from storage's overview; other header fields from the article.
#include <charconv>

#include "base/TextCase.h"
#include "base/gwError.h"
#include "comp/NNTPReplyTexts.h"
#include "comp/gwCustomNNTPServerThread.h"

namespace {

// Fields the overview record holds, with the metadata names of RFC 3977.
enum class TOverviewField { None, Subject, From, Date, MessageId, References, Bytes, Lines };

// Names are compared with SameText. ":bytes" and "bytes" both map to Bytes, but only ":lines" maps
// to Lines; a plain "Lines" field is looked up in the article head.
TOverviewField OverviewField(std::string_view name) {
  static constexpr std::pair<std::string_view, TOverviewField> kFields[] = {
      {"SUBJECT", TOverviewField::Subject},       {"FROM", TOverviewField::From},
      {"DATE", TOverviewField::Date},             {"MESSAGE-ID", TOverviewField::MessageId},
      {"REFERENCES", TOverviewField::References}, {":BYTES", TOverviewField::Bytes},
      {":LINES", TOverviewField::Lines},          {"BYTES", TOverviewField::Bytes},
  };
  for (const auto& [word, field] : kFields)
    if (SameText(name, word)) return field;
  return TOverviewField::None;
}

// None yields an empty string.
std::string OverviewValue(const TArticleHeader& header, TOverviewField field) {
  switch (field) {
    case TOverviewField::Subject: return header.Subject;
    case TOverviewField::From: return header.From;
    case TOverviewField::Date: return header.Date;
    case TOverviewField::MessageId: return header.MessageId;
    case TOverviewField::References: return header.References;
    case TOverviewField::Bytes: return std::to_string(header.Bytes);
    case TOverviewField::Lines: return std::to_string(header.Lines);
    case TOverviewField::None: break;
  }
  return {};
}

// The first field called `name` in a head of CR LF lines, continuation
// lines joined; nothing when there is none.
std::optional<std::string> FindField(std::string_view head, std::string_view name) {
  std::optional<std::string> value;
  for (std::size_t pos = 0; pos < head.size();) {
    // The head is cut at LF and any CR before it is dropped, so lines ending in a bare LF are read
    // as well.
    std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos = end + 1;
    const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    // Once the field is found, each following continuation line is appended after one space
    // without its leading blanks. The first line that is not a continuation ends the search, so
    // only the first matching field counts.
    if (value) {
      if (!continuation) break;
      *value += " ";
      *value += line.substr(line.find_first_not_of(" \t"));
      continue;
    }
    const std::size_t colon = line.find(':');
    // The name must equal the whole text before the colon, so "Subject :" does not match
    // "Subject".
    if (continuation || colon == std::string_view::npos || !SameText(line.substr(0, colon), name))
      continue;
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    value = std::string(rest);
  }
  return value;
}

// Reply lines carry no line breaks or tabs of their own.
void MakeOneLine(std::string& text) {
  // Every byte from 1 to 31, tab, CR and LF among them, becomes a space; other bytes are left as
  // they are.
  for (char& c : text)
    if (c >= 1 && c <= 31) c = ' ';
}

std::string OneLine(std::string text) {
  MakeOneLine(text);
  return text;
}

}  // namespace

// The header is taken by reference and its text fields are flattened in place, so the caller's
// record changes too.
std::string TgwCustomNNTPServerThread::OverviewLine(TArticleHeader& header) {
  // A tab or line break inside a field would shift the tab-separated columns or split the reply
  // line.
  for (std::string* field : {&header.Subject, &header.From, &header.Date, &header.MessageId,
                             &header.References})
    MakeOneLine(*field);
  std::string line = std::to_string(header.Number);
  line.reserve(line.size() + header.Subject.size() + header.From.size() + header.Date.size() +
               header.MessageId.size() + header.References.size() + 32);
  for (const std::string* field : {&header.Subject, &header.From, &header.Date, &header.MessageId,
                                   &header.References}) {
    line += '\t';
    line += *field;
  }
  line += '\t';
  line += std::to_string(header.Bytes);
  line += '\t';
  line += std::to_string(header.Lines);
  line += "\r\n";
  return line;
}

// The reverse of OverviewLine. A trailing CR LF is dropped, and missing fields stay empty or zero.
TArticleHeader TgwCustomNNTPServerThread::ParseOverviewLine(std::string_view line) {
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  std::string_view fields[8];
  for (std::size_t i = 0; i < 8; ++i) {
    // Only the first seven tabs split the line, so any further tabs stay inside the Lines field.
    const std::size_t tab = i < 7 ? line.find('\t') : std::string_view::npos;
    fields[i] = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  }
  // from_chars leaves 0 when the text does not start with a digit, for example an empty field.
  auto number = [](std::string_view text) {
    std::int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  TArticleHeader header;
  header.Number = number(fields[0]);
  header.Subject = fields[1];
  header.From = fields[2];
  header.Date = fields[3];
  header.MessageId = fields[4];
  header.References = fields[5];
  header.Bytes = number(fields[6]);
  header.Lines = number(fields[7]);
  return header;
}

std::optional<std::string> TgwCustomNNTPServerThread::PrepareOverviewLine(std::int32_t number) {
  std::optional<TArticleHeader> header = PrepareHeader(number);
  if (!header) return std::nullopt;
  return OverviewLine(*header);
}

void TgwCustomNNTPServerThread::BeginOverviewRange(std::int32_t, std::int32_t) {}

void TgwCustomNNTPServerThread::EndOverviewRange() {}

void TgwCustomNNTPServerThread::ProcessXOVER(const std::string& arg) {
  SendOverview(arg, TListing::Legacy);
}

void TgwCustomNNTPServerThread::ProcessOVER(const std::string& arg) {
  SendOverview(arg, TListing::Rfc3977);
}

// Both OVER and XOVER come here; `form` decides the Message-ID form and the reply to an empty
// range.
void TgwCustomNNTPServerThread::SendOverview(const std::string& arg, TListing form) {
  // Only OVER takes a Message-ID; XOVER hands "<...>" to ParseRange like any range.
  if (form == TListing::Rfc3977 && arg.starts_with('<')) {
    std::optional<TArticleHeader> header = PrepareHeader(arg);
    if (!header) {
      SendAnswer(nntpNoSuchId, kNNTPNoSuchId);
      return;
    }
    header->Number = 0;  // the Message-ID form carries no number
    TgwTextWriter overview = BeginText(nntpOverviewFollows, kNNTPOverviewFollows);
    overview.Write(OverviewLine(*header));
    overview.Finish();
    return;
  }
  // The test is whether a group was named, not whether it is open.
  if (FSession.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelectedOver);
    return;
  }
  TArticleRange range;
  // Without an argument only the current article is listed.
  if (arg.empty()) {
    if (FSession.CurrentArticleNo == 0) {
      SendAnswer(nntpNoCurrentArticle, kNNTPNoArticleSelectedOver);
      return;
    }
    range = {FSession.CurrentArticleNo, FSession.CurrentArticleNo};
  } else {
    range = ParseRange(arg);
  }
  // OVER answers 423 when the range holds no article, while XOVER sends an empty list.
  if (form == TListing::Rfc3977 && FirstInRange(range) >= GetArticlesCount()) {
    SendAnswer(nntpNoSuchNumber, kNNTPNoArticlesInRange);
    return;
  }
  TgwTextWriter overview = BeginText(nntpOverviewFollows, kNNTPOverviewFollows);
  // When WriteOverviewRange fails the session is already ending, so no terminating line is sent.
  if (WriteOverviewRange(overview, range)) overview.Finish();
}

// Walk only the articles that exist in the range, so that a range of two
// billion costs what its articles cost.
bool TgwCustomNNTPServerThread::WriteOverviewRange(TgwTextWriter& out, const TArticleRange& range) {
  const std::int32_t count = GetArticlesCount();
  const std::int32_t first = FirstInRange(range);
  // BeginOverviewRange receives a position and an article number, as the declaration describes.
  BeginOverviewRange(first, range.Last);
  // The guard's destructor calls EndOverviewRange on every way out of this method, including the
  // early returns and any exception not caught here.
  struct TEnd {
    TgwCustomNNTPServerThread& Session;
    ~TEnd() { Session.EndOverviewRange(); }
  } end{*this};
  // Positions hold ascending numbers, so the walk stops at the first number past Last. With
  // articles 3, 7 and 12 and range 5-10, it starts at position 1 (article 7) and stops at 12,
  // giving one line.
  for (std::int32_t i = first; i < count; ++i) {
    const std::int32_t number = GetArticleNom(i);
    if (number > range.Last) break;
    // A base that fails under one article ends the session, not the server.
    try {
      // An article that storage has no overview line for is silently left out.
      if (std::optional<std::string> line = PrepareOverviewLine(number)) out.Write(*line);
    } catch (const EgwError& e) {
      Log(std::string(e.what()) + "\n");
      CloseConnection();
      Terminate();
      return false;
    }
    // A client that has gone, or a session told to end, stops the walk without the terminating
    // line.
    if (Terminated() || !Connected()) return false;
  }
  return true;
}

void TgwCustomNNTPServerThread::ProcessHDR(const std::string& arg) {
  SendHeaders(arg, TListing::Rfc3977);
}

void TgwCustomNNTPServerThread::ProcessXHDR(const std::string& arg) {
  SendHeaders(arg, TListing::Legacy);
}

std::optional<std::string> TgwCustomNNTPServerThread::HeaderValue(std::int32_t number,
                                                                 std::string_view field) {
  // Fields held in the overview come from PrepareHeader; any other field needs the whole article's
  // head.
  if (TOverviewField known = OverviewField(field); known != TOverviewField::None) {
    std::optional<TArticleHeader> header = PrepareHeader(number);
    if (!header) return std::nullopt;
    return OverviewValue(*header, known);
  }
  std::optional<TNNTPArticle> article = RetriveArticle(number);
  if (!article) return std::nullopt;
  return FindField(article->Head, field);
}

// "HDR field [range|<message-id>]"; XHDR answers 221 as RFC 2980 has it.
void TgwCustomNNTPServerThread::SendHeaders(const std::string& arg, TListing form) {
  // The field name is the first word; `which` is the rest, which may be a range or a Message-ID.
  const std::size_t blank = arg.find_first_of(" \t");
  const std::string field = arg.substr(0, blank);
  std::string which = blank == std::string::npos ? std::string() : arg.substr(blank + 1);
  while (!which.empty() && (which.front() == ' ' || which.front() == '\t')) which.erase(0, 1);
  if (field.empty()) {
    SendAnswer(nntpSyntaxError, kNNTPSyntax);
    return;
  }
  // HDR replies 225 and XHDR replies 221.
  const int code = form == TListing::Rfc3977 ? nntpHeadersFollow : nntpHeadFollows;
  const char* text = form == TListing::Rfc3977 ? kNNTPHeadersFollow : kNNTPHeaderFollows;
  // Unlike the overview listings, both HDR and XHDR accept a Message-ID.
  if (which.starts_with('<')) {
    std::optional<std::string> value;
    if (TOverviewField known = OverviewField(field); known != TOverviewField::None) {
      if (std::optional<TArticleHeader> header = PrepareHeader(which))
        value = OverviewValue(*header, known);
    } else if (std::optional<TNNTPArticle> article = RetriveArticle(which)) {
      // When the article exists but lacks the field, the value is empty rather than absent, so 430
      // is sent only when no article is found.
      value = FindField(article->Head, field).value_or("");
    }
    if (!value) {
      SendAnswer(nntpNoSuchId, kNNTPNoSuchId);
      return;
    }
    TgwTextWriter out = BeginText(code, text);
    // The Message-ID form reports article number 0.
    out.Write("0 " + OneLine(*value) + "\r\n");
    out.Finish();
    return;
  }
  if (FSession.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return;
  }
  TArticleRange range;
  if (which.empty()) {
    if (FSession.CurrentArticleNo == 0) {
      SendAnswer(nntpNoCurrentArticle, kNNTPNoCurrentArticle);
      return;
    }
    range = {FSession.CurrentArticleNo, FSession.CurrentArticleNo};
  } else {
    range = ParseRange(which);
  }
  const std::int32_t count = GetArticlesCount();
  const std::int32_t first = FirstInRange(range);
  // HDR answers 423 for an empty range, while XHDR sends an empty list.
  if (form == TListing::Rfc3977 && first >= count) {
    SendAnswer(nntpNoSuchNumber, kNNTPNoArticlesInRange);
    return;
  }
  TgwTextWriter out = BeginText(code, text);
  for (std::int32_t i = first; i < count; ++i) {
    const std::int32_t number = GetArticleNom(i);
    if (number > range.Last) break;
    // An article without the field is listed with an empty value.
    std::optional<std::string> value;
    try {
      value = HeaderValue(number, field);
    } catch (const EgwError& e) {
      Log(std::string(e.what()) + "\n");
      CloseConnection();
      Terminate();
      return;
    }
    // A client that has gone, or a session told to end, stops the listing without the terminating
    // line.
    if (Terminated() || !Connected()) return;
    out.Write(std::to_string(number) + " " + OneLine(value.value_or("")) + "\r\n");
  }
  out.Finish();
}

// Any header may be asked for; ":" says so (RFC 3977).
void TgwCustomNNTPServerThread::SendHeaderList() {
  TgwTextWriter list = BeginText(nntpListFollows, kNNTPFieldsFollow);
  // ":" means any header field may be asked for, followed by the two metadata items.
  list.Write(":\r\n:bytes\r\n:lines\r\n");
  list.Finish();
}
