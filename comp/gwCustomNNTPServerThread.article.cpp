// Group selection and article retrieval: GROUP, LISTGROUP, ARTICLE, HEAD,
// BODY, STAT, NEXT, LAST and the overview lines of XOVER.
#include <charconv>
#include <cstdio>

#include "comp/NNTPReplyTexts.h"
#include "base/gwError.h"
#include "comp/gwCustomNNTPServerThread.h"

namespace {

std::string Format3(const char* format, int a, int b, int c, const std::string& name) {
  char head[64];
  std::snprintf(head, sizeof(head), "%d %d %d ", a, b, c);
  // The format's tail after "%s" follows the name.
  std::string_view f(format);
  return head + name + std::string(f.substr(f.find("%s") + 2));
}

// A leading decimal number as the old atoi-style reading took it; 0 otherwise.
std::int32_t LeadingNumber(std::string_view text) {
  std::int64_t value = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::int32_t TgwCustomNNTPServerThread::FirstArticle() { return GetArticleNom(0); }
std::int32_t TgwCustomNNTPServerThread::LastArticle() { return GetArticleNom(GetArticlesCount() - 1); }

std::int32_t TgwCustomNNTPServerThread::IndexAtOrAfter(std::int32_t number) {
  std::int32_t lo = 0, hi = GetArticlesCount();
  while (lo < hi) {
    std::int32_t mid = lo + (hi - lo) / 2;
    if (GetArticleNom(mid) < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

std::optional<std::int32_t> TgwCustomNNTPServerThread::ParseArticleNumber(const std::string& arg) {
  std::int32_t n = LeadingNumber(arg);
  if (n <= 0 || n > LastArticle()) {
    SendAnswer(nntpNoSuchNumber, kNNTPNoSuchNumber);
    return std::nullopt;
  }
  return n;
}

bool TgwCustomNNTPServerThread::SelectArticle(const std::string& arg) {
  if (Session.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return false;
  }
  if (arg.empty()) {
    if (Session.HaveArticle) return true;
    SendAnswer(nntpNoCurrentArticle, kNNTPNoCurrentArticle);
    return false;
  }
  if (arg.front() == '<') return RetriveArticle(arg);
  auto n = ParseArticleNumber(arg);
  return n && RetriveArticle(*n);
}

void TgwCustomNNTPServerThread::ProcessARTICLE(const std::string& arg) {
  if (!SelectArticle(arg)) return;
  SendMultiLine(nntpArticleFollows,
                std::to_string(Session.CurrentArticleNo) + " " + Session.CurrentMessageId +
                    kNNTPArticleFollows,
                Session.CurrentHead + "\r\n" + Session.CurrentBody);
}

void TgwCustomNNTPServerThread::ProcessHEAD(const std::string& arg) {
  if (!SelectArticle(arg)) return;
  SendMultiLine(nntpHeadFollows,
                std::to_string(Session.CurrentArticleNo) + " " + Session.CurrentMessageId +
                    kNNTPHeadFollows,
                Session.CurrentHead);
}

void TgwCustomNNTPServerThread::ProcessBODY(const std::string& arg) {
  if (!SelectArticle(arg)) return;
  SendMultiLine(nntpBodyFollows,
                std::to_string(Session.CurrentArticleNo) + " " + Session.CurrentMessageId +
                    kNNTPBodyFollows,
                Session.CurrentBody);
}

void TgwCustomNNTPServerThread::ProcessSTAT(const std::string& arg) {
  if (!SelectArticle(arg)) return;
  SendAnswer(nntpArticleExists, std::to_string(Session.CurrentArticleNo) + " " +
                                    Session.CurrentMessageId + kNNTPStatOnly);
}

// GROUP and LISTGROUP: forget the current article, open the group, make its
// first article current. Replies 411 itself.
bool TgwCustomNNTPServerThread::SelectGroup(const std::string& arg) {
  Session.CurrentArticleNo = 0;
  Session.CurrentMessageId.clear();
  Session.CurrentHead.clear();
  Session.CurrentBody.clear();
  Session.HaveArticle = false;
  if (!FindGroup(arg)) {
    SendAnswer(nntpNoSuchGroup, kNNTPNoSuchGroup);
    return false;
  }
  Session.CurrentGroup = arg;
  if (!SetActiveGroup(Session.CurrentGroup)) {
    SendAnswer(nntpNoSuchGroup, kNNTPNoSuchGroup);
    return false;
  }
  if (GetArticlesCount() > 0) Session.CurrentArticleNo = FirstArticle();
  return true;
}

void TgwCustomNNTPServerThread::ProcessGROUP(const std::string& arg) {
  if (!SelectGroup(arg)) return;
  SendAnswer(nntpGroupSelected, Format3(kNNTPGroupSelected, GetArticlesCount(), FirstArticle(),
                                        LastArticle(), Session.CurrentGroup));
}

void TgwCustomNNTPServerThread::ProcessLISTGROUP(const std::string& arg) {
  if (!arg.empty()) {
    if (!SelectGroup(arg)) return;
  } else if (Session.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return;
  } else if (!SetActiveGroup(Session.CurrentGroup)) {
    SendAnswer(nntpNoSuchGroup, kNNTPNoSuchGroup);
    return;
  }
  std::int32_t count = GetArticlesCount();
  TgwTextWriter numbers =
      BeginText(nntpGroupSelected, Format3(kNNTPGroupListFollows, count, FirstArticle(),
                                           LastArticle(), Session.CurrentGroup));
  for (std::int32_t i = 0; i < count; ++i)
    numbers.Write(std::to_string(GetArticleNom(i)) + "\r\n");
  numbers.Finish();
}

void TgwCustomNNTPServerThread::ProcessNEXT(const std::string&) { MoveCurrent(+1); }
void TgwCustomNNTPServerThread::ProcessLAST(const std::string&) { MoveCurrent(-1); }

// NEXT and LAST walk the numbers that exist, never every integer between.
void TgwCustomNNTPServerThread::MoveCurrent(int direction) {
  if (Session.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return;
  }
  if (Session.CurrentArticleNo == 0) {
    SendAnswer(nntpNoCurrentArticle, kNNTPNoCurrentArticle);
    return;
  }
  std::int32_t index = IndexAtOrAfter(Session.CurrentArticleNo);
  if (direction > 0 && index < GetArticlesCount() && GetArticleNom(index) == Session.CurrentArticleNo)
    ++index;
  if (direction < 0) --index;
  if (index < 0 || index >= GetArticlesCount()) {
    if (direction > 0)
      SendAnswer(nntpNoNextArticle, kNNTPNoNextArticle);
    else
      SendAnswer(nntpNoPrevArticle, kNNTPNoPrevArticle);
    return;
  }
  if (!RetriveArticle(GetArticleNom(index))) return;
  SendAnswer(nntpArticleExists, std::to_string(Session.CurrentArticleNo) + " " +
                                    Session.CurrentMessageId + kNNTPStatOnly);
}

std::string TgwCustomNNTPServerThread::OverviewLine(TArticleHeader& header) {
  for (std::string* field : {&header.Subject, &header.From, &header.Date, &header.MessageId,
                             &header.References})
    for (char& c : *field)
      if (c >= 1 && c <= 31) c = ' ';
  return std::to_string(header.Number) + "\t" + header.Subject + "\t" + header.From + "\t" +
         header.Date + "\t" + header.MessageId + "\t" + header.References + "\t" +
         std::to_string(header.Bytes) + "\t" + std::to_string(header.Lines) + "\r\n";
}

void TgwCustomNNTPServerThread::ProcessXOVER(const std::string& arg) {
  if (Session.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelectedOver);
    return;
  }
  std::int32_t start = 0, end = 0;
  if (arg.empty()) {
    if (Session.CurrentArticleNo == 0) {
      SendAnswer(nntpNoCurrentArticle, kNNTPNoArticleSelectedOver);
      return;
    }
    start = end = Session.CurrentArticleNo;
  } else {
    start = LeadingNumber(arg);
    auto dash = arg.find('-');
    if (dash == std::string::npos)
      end = start;
    else if (dash + 1 >= arg.size())
      end = LastArticle();  // "n-": up to the group's last article
    else
      end = LeadingNumber(std::string_view(arg).substr(dash + 1));
  }
  // Walk only the articles that exist in the range, so that a range of two
  // billion costs what its articles cost.
  TgwTextWriter overview = BeginText(nntpOverviewFollows, kNNTPOverviewFollows);
  std::int32_t count = GetArticlesCount();
  for (std::int32_t i = start > end ? count : IndexAtOrAfter(start); i < count; ++i) {
    std::int32_t number = GetArticleNom(i);
    if (number > end) break;
    TArticleHeader header;
    header.Number = number;
    // A base that fails under one article ends the session, not the server.
    try {
      if (PrepareHeader(header)) overview.Write(OverviewLine(header));
    } catch (const EgwError& e) {
      Log(std::string(e.what()) + "\n");
      CloseConnection();
      Terminate();
      return;
    }
    if (Terminated() || !Connected()) return;
  }
  overview.Finish();
}
