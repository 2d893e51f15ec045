// Listings: LIST (active groups and descriptions), LIST OVERVIEW.FMT,
// NEWGROUPS and NEWNEWS with its group patterns.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/TextCase.h"
#include "comp/NNTPReplyTexts.h"
#include "comp/Utils.h"
#include "comp/gwCustomNNTPServerThread.h"

namespace {

// scanf's "%Ns": white space skipped, then at most `max` other bytes.
std::string Word(std::string_view text, std::size_t& pos, std::size_t max) {
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= 0x20) ++pos;
  // Skipping stops at the first byte above 0x20, so `start` marks the word; the next loop stops at
  // white space, at the end, or after `max` bytes even in mid-word. With "240131" and max 2 it
  // returns "24", and the next call with the same `pos` continues at "0131".
  std::size_t start = pos;
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) > 0x20 && pos - start < max) ++pos;
  return std::string(text.substr(start, pos - start));
}

// Nothing for an empty word or any non-digit byte. The callers' words hold at most four bytes, so
// `v` stays small.
std::optional<int> Digits(const std::string& s) {
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

struct TNewNewsQuery {
  std::string Patterns;
  std::time_t Since = 0;
};

// "groups yymmdd hhmmss [GMT]"; a four-digit year is taken too, as current
// newsreaders send it. Nothing when the date or time is not valid.
std::optional<TNewNewsQuery> ParseNewNews(std::string_view arg) {
  std::size_t pos = 0;
  TNewNewsQuery q;
  q.Patterns = Word(arg, pos, 255);
  // `probe` is a copy, so this look-ahead at the date word does not move `pos`.
  std::size_t probe = pos;
  // A four-digit year is assumed only when the date word is exactly 8 bytes and is followed by
  // white space or the end. "20240131 120000" qualifies; "240131" gives 6 bytes, and "202401311"
  // has a ninth byte right after the 8 that Word stopped at.
  bool longYear = Word(arg, probe, 8).size() == 8 && (probe >= arg.size() || arg[probe] <= ' ');
  std::string fields[6];
  // The date and time words are cut into two-byte fields, or a four-byte year first: "240131
  // 120000" gives 24, 01, 31, 12, 00, 00. Word skips the blank between them, so fields[3] starts
  // the time.
  fields[0] = Word(arg, pos, longYear ? 4 : 2);
  for (int i = 1; i < 6; ++i) fields[i] = Word(arg, pos, 2);
  // Any third word of up to three bytes is taken as the zone; it may also be absent.
  std::string zone = Word(arg, pos, 3);

  int v[6];
  for (int i = 0; i < 6; ++i) {
    auto d = Digits(fields[i]);
    if (!d) return std::nullopt;
    v[i] = *d;
  }
  // A two-digit year always lands in 2000 to 2099, so "99" means 2099.
  int year = longYear ? v[0] : 2000 + v[0];
  // February is allowed 29 days here, and the leap rule below refuses the 29th in other years.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Digits never yields a negative value, so hours, minutes and seconds need only an upper bound.
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > kDays[v[1] - 1] ||
      (v[1] == 2 && v[2] == 29 && !leap) || v[3] > 23 || v[4] > 59 || v[5] > 59)
    return std::nullopt;

  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = v[1] - 1;
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  // A value of -1 lets mktime work out daylight saving for the local time.
  tm.tm_isdst = -1;
  // With the GMT zone the fields are read as UTC; otherwise they are read as the server's local
  // time.
  q.Since = SameText(zone, "GMT") ? timegm(&tm) : mktime(&tm);
  return q;
}

}  // namespace

namespace {

// LIST keywords of RFC 3977 and 6048 this server does not keep.
constexpr std::string_view kListsNotKept[] = {"ACTIVE.TIMES", "COUNTS",   "DISTRIB.PATS",
                                              "DISTRIBUTIONS", "MODERATORS", "MOTD",
                                              "SUBSCRIPTIONS"};

}  // namespace

// Keywords are matched without regard to case (RFC 3977).
void TgwCustomNNTPServerThread::ProcessLIST(const std::string& arg) {
  std::string_view rest = arg;
  // The keyword runs to the first blank or tab, or to the end when there is none. `rest` then
  // holds the pattern, with its leading white space dropped below.
  const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
  rest.remove_prefix(word.size());
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 0x20) rest.remove_prefix(1);
  // Only ACTIVE, NEWSGROUPS and a bare LIST take a wildmat, so only they have its size checked.
  const bool filtered = word.empty() || SameText(word, "ACTIVE") || SameText(word, "NEWSGROUPS");
  if (filtered && !WildmatWithinBounds(rest)) {
    SendAnswer(nntpSyntaxError, kNNTPPatternTooLarge);
    return;
  }
  // A bare LIST is answered as LIST ACTIVE.
  if (word.empty() || SameText(word, "ACTIVE")) {
    SendGroupsList(rest);
  } else if (SameText(word, "NEWSGROUPS")) {
    SendNewsListDesc(rest);
  } else if (SameText(word, "HEADERS")) {
    SendHeaderList();
  } else if (std::ranges::any_of(kListsNotKept, [&](std::string_view w) { return SameText(word, w); })) {
    SendAnswer(nntpNotSupported, kNNTPListNotKept);
  } else {
    SendAnswer(nntpSyntaxError, kNNTPListUnknown);
  }
}

void TgwCustomNNTPServerThread::SendGroupsList(std::string_view wildmat) {
  TgwTextWriter list = BeginText(nntpListFollows, kNNTPListFollows);
  for (const auto& group : FSession.Groups) {
    // A dropped client stops the listing at once, without the terminating line.
    if (!Connected()) return;
    // Groups that storage cannot open are left out. Each SetActiveGroup changes the open group,
    // which is why RestoreActiveGroup follows the loop.
    if (!MatchesWildmat(group.Name, wildmat) || !SetActiveGroup(group.Name)) continue;
    // A group is "y" only when the session's rights allow posting and storage does not mark the
    // group read-only for this user.
    const bool mayPost = FSession.Rights.MayPost && !IsGroupReadOnly(group);
    // LastArticle and FirstArticle read the group just opened by SetActiveGroup, giving lines such
    // as "name 120 1 y".
    list.Write(group.Name + " " + std::to_string(LastArticle()) + " " +
               std::to_string(FirstArticle()) + (mayPost ? " y" : " n") + "\r\n");
  }
  RestoreActiveGroup();
  list.Finish();
}

void TgwCustomNNTPServerThread::RestoreActiveGroup() {
  // Nothing is reopened when the client has no group, or when its group is no longer among those
  // served.
  if (FindGroup(FSession.CurrentGroup)) OpenCurrentGroup();
}

// No group is opened here, so the client's group needs no restoring.
void TgwCustomNNTPServerThread::SendNewsListDesc(std::string_view wildmat) {
  TgwTextWriter list = BeginText(nntpListFollows, kNNTPListFollows);
  for (const auto& group : FSession.Groups)
    if (MatchesWildmat(group.Name, wildmat))
      list.Write(group.Name + " " + GetGroupDescription(group) + "\r\n");
  list.Finish();
}

void TgwCustomNNTPServerThread::ProcessLIST_OVERVIEW_FMT(const std::string&) {
  // The field order matches the tab-separated order that OverviewLine writes after the number.
  TgwTextWriter list = BeginText(nntpListFollows, kNNTPOverviewFmtFollows);
  list.Write("Subject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\nReferences:\r\nBytes:\r\nLines:\r\n");
  list.Finish();
}

void TgwCustomNNTPServerThread::ProcessNEWGROUPS(const std::string&) {
  // The reply is always an empty list.
  BeginText(nntpNewGroupsFollows, kNNTPNewGroupsFollow).Finish();
}

void TgwCustomNNTPServerThread::ProcessNEWNEWS(const std::string& arg) {
  auto query = ParseNewNews(arg);
  if (!query) {
    SendAnswer(nntpSyntaxError, kNNTPBadDate);
    return;
  }
  if (!WildmatWithinBounds(query->Patterns)) {
    SendAnswer(nntpSyntaxError, kNNTPPatternTooLarge);
    return;
  }
  if (GetLogLevel() >= 4) {
    std::tm local{};
    localtime_r(&query->Since, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%d.%m.%Y %H:%M:%S", &local);
    Log(std::string("DateTime decoded: ") + text + "\n");
  }

  // Patterns are matched only against the groups this session serves.
  std::vector<std::string> names;
  for (const auto& g : FSession.Groups) names.push_back(g.Name);
  std::vector<std::string> patterns = SplitCommaText(query->Patterns);
  std::vector<std::string> negations;
  TGroupNameSet result;
  // Positive patterns are added while negations are only collected; all negations are then removed
  // afterwards. So "comp.*,!comp.bin" and "!comp.bin,comp.*" give the same set.
  for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
    if (!it->empty() && it->front() == '!')
      negations.push_back(it->substr(1));
    else
      AddMatchingGroups(*it, names, result);
  }
  for (const auto& n : negations) RemoveMatchingGroups(result, n);
  if (GetLogLevel() >= 4) Log("GroupsList: " + result.CommaText() + "\n");

  TgwTextWriter ids = BeginText(nntpNewNewsFollows, kNNTPNewNewsFollows);
  for (const auto& group : result.Names()) {
    // Groups that storage cannot open contribute no IDs.
    if (!SetActiveGroup(group)) continue;
    for (const auto& id : GetNewMessageIds(query->Since)) ids.Write(id + "\r\n");
  }
  // SetActiveGroup above changed the open group, so the client's group is put back before the list
  // is finished.
  RestoreActiveGroup();
  ids.Finish();
}
