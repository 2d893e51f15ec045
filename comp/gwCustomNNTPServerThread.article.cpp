// Group selection and article retrieval: GROUP, LISTGROUP, ARTICLE, HEAD,
// BODY, STAT, NEXT, LAST, and the article ranges the listings share.
#include <charconv>
#include <cstdio>

#include "base/gwError.h"
#include "comp/NNTPReplyTexts.h"
#include "comp/gwCustomNNTPServerThread.h"

namespace {

// Only the text after the first "%s" is taken from `format`; the three numbers and the name go in
// front of it, so 3, 10, 12 and "fido.ru" give "3 10 12 fido.ru" followed by that tail.
std::string Format3(const char* format, int a, int b, int c, const std::string& name) {
  char head[64];
  std::snprintf(head, sizeof(head), "%d %d %d ", a, b, c);
  // The format's tail after "%s" follows the name.
  std::string_view f(format);
  return head + name + std::string(f.substr(f.find("%s") + 2));
}

// A leading decimal number as the old atoi-style reading took it; 0 otherwise.
std::int32_t LeadingNumber(std::string_view text) {
  // The 64-bit sum is checked after each digit, so a value past INT32_MAX gives 0 before it can
  // wrap. For example, "12abc" gives 12, "-5" gives -5 and "x" gives 0.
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

// A binary search for the first index whose number is at least `number`; it requires GetArticleNom
// to rise with the index. For numbers {3,7,9}, 8 gives 2 and 10 gives 3, the count.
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
  // Zero, negative, unreadable or past-the-last numbers get 423 here; a number inside the range
  // that does not exist gets 423 from Retrive instead.
  if (n <= 0 || n > LastArticle()) {
    SendAnswer(nntpNoSuchNumber, kNNTPNoSuchNumber);
    return std::nullopt;
  }
  return n;
}

// Lenient as XOVER always was: what is not a number reads as 0.
TgwCustomNNTPServerThread::TArticleRange TgwCustomNNTPServerThread::ParseRange(std::string_view arg) {
  TArticleRange range;
  // "-9" reads First as -9 and Last as 9, so it covers every article up to 9.
  range.First = LeadingNumber(arg);
  auto dash = arg.find('-');
  if (dash == std::string_view::npos)
    range.Last = range.First;
  else if (dash + 1 >= arg.size())
    range.Last = LastArticle();  // "n-": up to the group's last article
  else
    range.Last = LeadingNumber(arg.substr(dash + 1));
  return range;
}

std::int32_t TgwCustomNNTPServerThread::FirstInRange(const TArticleRange& range) {
  const std::int32_t count = GetArticlesCount();
  // A reversed range is empty: returning the count makes the caller's loop run zero times.
  if (range.First > range.Last) return count;
  const std::int32_t index = IndexAtOrAfter(range.First);
  // For numbers {3,7,9} and range 4-6, the search finds index 1 (7), which is past 6, so the count
  // comes back and nothing is listed.
  return index < count && GetArticleNom(index) <= range.Last ? index : count;
}

const TNNTPArticle* TgwCustomNNTPServerThread::MakeCurrent(TNNTPArticle article) {
  // The number is set together with the article so that NEXT, LAST and an argument-less request
  // start from it.
  FSession.CurrentArticleNo = article.Number;
  FSession.Current = std::move(article);
  // The pointer refers into FSession.Current and stays valid only until the next MakeCurrent or
  // reset.
  return &*FSession.Current;
}

// A group named in GROUP that could not be opened has no articles to give.
const TNNTPArticle* TgwCustomNNTPServerThread::Retrive(std::int32_t number) {
  // A group name alone is not enough: GroupOpen false gives 412 even when CurrentGroup is set.
  if (!FSession.GroupOpen) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return nullptr;
  }
  std::optional<TNNTPArticle> article = RetriveArticle(number);
  if (!article) {
    SendAnswer(nntpNoSuchNumber, kNNTPNoSuchNumber);
    return nullptr;
  }
  return MakeCurrent(std::move(*article));
}

// Any group the session may read, selected or not; the current group and
// article stay as they were (RFC 3977).
const TNNTPArticle* TgwCustomNNTPServerThread::Retrive(const std::string& messageId) {
  // Lookups by id use the separate ById slot; the returned pointer lasts until the next lookup by
  // id.
  FSession.ById = RetriveArticle(messageId);
  if (!FSession.ById) {
    SendAnswer(nntpNoSuchId, kNNTPNoSuchId);
    return nullptr;
  }
  return &*FSession.ById;
}

// GROUP makes its first article current before anything was retrieved.
const TNNTPArticle* TgwCustomNNTPServerThread::SelectArticle(const std::string& arg) {
  if (!arg.empty() && arg.front() == '<') return Retrive(arg);
  if (FSession.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return nullptr;
  }
  if (arg.empty()) {
    // After GROUP, only CurrentArticleNo is set; the first article is fetched now and made
    // current.
    if (FSession.Current) return &*FSession.Current;
    std::optional<TNNTPArticle> first;
    // This is skipped when the group is not open or is empty, and the reply is then 420.
    if (FSession.GroupOpen && FSession.CurrentArticleNo != 0)
      first = RetriveArticle(FSession.CurrentArticleNo);
    if (first) return MakeCurrent(std::move(*first));
    SendAnswer(nntpNoCurrentArticle, kNNTPNoCurrentArticle);
    return nullptr;
  }
  auto n = ParseArticleNumber(arg);
  return n ? Retrive(*n) : nullptr;
}

std::string TgwCustomNNTPServerThread::ArticleStatus(const TNNTPArticle& article,
                                                     const char* text) const {
  // The status text is appended without a blank, so it carries its own leading separator.
  return std::to_string(article.Number) + " " + article.MessageId + text;
}

// Head and body go out as storage gave them, stuffed on the way, without
// being joined into one text first.
void TgwCustomNNTPServerThread::SendArticle(int code, const char* status,
                                            const TNNTPArticle& article, TArticlePart part) {
  TgwTextWriter text = BeginText(code, ArticleStatus(article, status));
  if (part != TArticlePart::Body) text.Write(article.Head);
  // Only Whole writes a CRLF between head and body; Head and Body each write their own part alone.
  if (part == TArticlePart::Whole) text.Write("\r\n");
  if (part != TArticlePart::Head) text.Write(article.Body);
  text.Finish();
}

void TgwCustomNNTPServerThread::ProcessARTICLE(const std::string& arg) {
  if (const TNNTPArticle* article = SelectArticle(arg))
    SendArticle(nntpArticleFollows, kNNTPArticleFollows, *article, TArticlePart::Whole);
}

void TgwCustomNNTPServerThread::ProcessHEAD(const std::string& arg) {
  if (const TNNTPArticle* article = SelectArticle(arg))
    SendArticle(nntpHeadFollows, kNNTPHeadFollows, *article, TArticlePart::Head);
}

void TgwCustomNNTPServerThread::ProcessBODY(const std::string& arg) {
  if (const TNNTPArticle* article = SelectArticle(arg))
    SendArticle(nntpBodyFollows, kNNTPBodyFollows, *article, TArticlePart::Body);
}

void TgwCustomNNTPServerThread::ProcessSTAT(const std::string& arg) {
  if (const TNNTPArticle* article = SelectArticle(arg))
    SendAnswer(nntpArticleExists, ArticleStatus(*article, kNNTPStatOnly));
}

// GROUP and LISTGROUP: forget the current article, open the group, make its
// first article current. Replies 411 itself.
bool TgwCustomNNTPServerThread::SelectGroup(const std::string& arg) {
  // If FindGroup fails, CurrentGroup and GroupOpen keep the previous group's values; if opening
  // fails, CurrentGroup names the new group while GroupOpen is false.
  FSession.CurrentArticleNo = 0;
  FSession.Current.reset();
  if (!FindGroup(arg)) {
    SendAnswer(nntpNoSuchGroup, kNNTPNoSuchGroup);
    return false;
  }
  FSession.CurrentGroup = arg;
  if (!OpenCurrentGroup()) {
    SendAnswer(nntpNoSuchGroup, kNNTPNoSuchGroup);
    return false;
  }
  // An empty group leaves CurrentArticleNo at 0, so NEXT and LAST answer 420.
  if (GetArticlesCount() > 0) FSession.CurrentArticleNo = FirstArticle();
  return true;
}

bool TgwCustomNNTPServerThread::OpenCurrentGroup() {
  FSession.GroupOpen = SetActiveGroup(FSession.CurrentGroup);
  return FSession.GroupOpen;
}

void TgwCustomNNTPServerThread::ProcessGROUP(const std::string& arg) {
  if (!SelectGroup(arg)) return;
  SendAnswer(nntpGroupSelected, Format3(kNNTPGroupSelected, GetArticlesCount(), FirstArticle(),
                                        LastArticle(), FSession.CurrentGroup));
}

// "LISTGROUP [group [range]]".
void TgwCustomNNTPServerThread::ProcessLISTGROUP(const std::string& arg) {
  const std::size_t blank = arg.find_first_of(" \t");
  // "fido.ru 10-20" gives group "fido.ru" and range "10-20"; without a blank, substr takes the
  // whole argument as the group and the range stays empty.
  const std::string group = arg.substr(0, blank);
  const std::string rangeText = blank == std::string::npos ? std::string() : arg.substr(blank + 1);
  if (!group.empty()) {
    if (!SelectGroup(group)) return;
  } else if (FSession.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return;
  } else if (!OpenCurrentGroup()) {
    SendAnswer(nntpNoSuchGroup, kNNTPNoSuchGroup);
    return;
  }
  const std::int32_t count = GetArticlesCount();
  const TArticleRange range =
      rangeText.empty() ? TArticleRange{1, INT32_MAX} : ParseRange(rangeText);
  TgwTextWriter numbers =
      BeginText(nntpGroupSelected, Format3(kNNTPGroupListFollows, count, FirstArticle(),
                                           LastArticle(), FSession.CurrentGroup));
  for (std::int32_t i = FirstInRange(range); i < count; ++i) {
    const std::int32_t number = GetArticleNom(i);
    // The loop relies on ascending numbers: the first one past Last ends it.
    if (number > range.Last) break;
    numbers.Write(std::to_string(number) + "\r\n");
  }
  numbers.Finish();
}

void TgwCustomNNTPServerThread::ProcessNEXT(const std::string&) { MoveCurrent(+1); }
void TgwCustomNNTPServerThread::ProcessLAST(const std::string&) { MoveCurrent(-1); }

// NEXT and LAST walk the numbers that exist, never every integer between.
void TgwCustomNNTPServerThread::MoveCurrent(int direction) {
  if (FSession.CurrentGroup.empty()) {
    SendAnswer(nntpNoGroupSelected, kNNTPNoGroupSelected);
    return;
  }
  if (FSession.CurrentArticleNo == 0) {
    SendAnswer(nntpNoCurrentArticle, kNNTPNoCurrentArticle);
    return;
  }
  // With numbers {3,7,9} and current 7, the index is 1; NEXT moves to 2 (9) and LAST to 0 (3). If
  // current 5 is gone, the index is 1 (7), NEXT stays at 7 and LAST gives 3.
  std::int32_t index = IndexAtOrAfter(FSession.CurrentArticleNo);
  if (direction > 0 && index < GetArticlesCount() &&
      GetArticleNom(index) == FSession.CurrentArticleNo)
    ++index;
  if (direction < 0) --index;
  if (index < 0 || index >= GetArticlesCount()) {
    if (direction > 0)
      SendAnswer(nntpNoNextArticle, kNNTPNoNextArticle);
    else
      SendAnswer(nntpNoPrevArticle, kNNTPNoPrevArticle);
    return;
  }
  // Retrive makes the article current, and on failure it sends its own reply.
  if (const TNNTPArticle* article = Retrive(GetArticleNom(index)))
    SendAnswer(nntpArticleExists, ArticleStatus(*article, kNNTPStatOnly));
}
