// The news-reader engine's reply texts, each written once. Capitalisation
// differs between some of them on purpose: clients have seen them this way.
#pragma once

// Like the other texts here that begin with a blank, it can follow a value written just before it;
// this is the posting form of the greeting, kNNTPReadyNoPosting the other.
inline constexpr const char* kNNTPReadyPosting = " news server ready - posting ok";
inline constexpr const char* kNNTPReadyNoPosting = " news server ready - no posting allowed";
// A lower-case wording of the no-group case; kNNTPNoGroupSelectedOver words the same case again,
// and changing one leaves the other as it is.
inline constexpr const char* kNNTPNoGroupSelected = "no newsgroup has been selected";
inline constexpr const char* kNNTPNoGroupSelectedOver = "No group selected";
// As with the group pair above, this and kNNTPNoArticleSelectedOver word one condition twice, in
// separate constants.
inline constexpr const char* kNNTPNoCurrentArticle = "No current article has been selected";
inline constexpr const char* kNNTPNoArticleSelectedOver = "No article selected";
// Told apart from kNNTPNoSuchId by what was asked for: a number within the group, or an article
// looked up otherwise.
inline constexpr const char* kNNTPNoSuchNumber = "no such article number in this group";
inline constexpr const char* kNNTPNoSuchId = "no such article found";
// The four retrieval texts begin with a blank and differ in their joining mark: a comma here, a
// dash in the head, body and statistics forms.
inline constexpr const char* kNNTPArticleFollows = " Article retrieved, text follows";
inline constexpr const char* kNNTPHeadFollows = " Article retrieved - head follows";
inline constexpr const char* kNNTPBodyFollows = " Article retrieved - body follows";
inline constexpr const char* kNNTPStatOnly = " Article retrieved - statistics only";
// A printf-style pattern: three %d values and then one %s, filled in that order. RFC 3977 orders
// the GROUP reply as count, low number, high number and group name. Only this pattern and
// kNNTPGroupListFollows hold % marks, so every other text here can go out as it is.
inline constexpr const char* kNNTPGroupSelected = "%d %d %d %s group selected";
// The same four values as kNNTPGroupSelected, with another ending.
inline constexpr const char* kNNTPGroupListFollows = "%d %d %d %s list follows";
inline constexpr const char* kNNTPNoSuchGroup = "No such news group";
inline constexpr const char* kNNTPNoNextArticle = "no next article in this group";
inline constexpr const char* kNNTPNoPrevArticle = "no previous article in this group";
inline constexpr const char* kNNTPHelpFollows = "Help text follows";
inline constexpr const char* kNNTPNotWanted = "article not wanted";
inline constexpr const char* kNNTPSlaveNoted = "slave status noted";
// Differs from kNNTPOverviewFmtFollows only in its capital letter; each has its own constant, so
// either can change alone.
inline constexpr const char* kNNTPListFollows = "information follows";
inline constexpr const char* kNNTPOverviewFmtFollows = "Information follows";
inline constexpr const char* kNNTPNewGroupsFollow = "List of newsgroups follows";
inline constexpr const char* kNNTPNewNewsFollows = "New news follows";
inline constexpr const char* kNNTPPostingNotAllowed = "Posting not allowed";
inline constexpr const char* kNNTPContinuePosting = "Continue posting";
// Shares the "Posting Failed." opening with the other rejections of a posted article, most of
// which name their cause.
inline constexpr const char* kNNTPPostingFailed = "Posting Failed. Server internal error 01";
inline constexpr const char* kNNTPArticleTooLarge = "Posting Failed. Article too large";
// None of these texts begins with a numeric status; each is only the words that follow one.
inline constexpr const char* kNNTPPosted = "Article posted successfully";
inline constexpr const char* kNNTPGoodbye = "Closing connection - goodbye!";
inline constexpr const char* kNNTPModeReaderPosting = "Hello, you can post";
inline constexpr const char* kNNTPModeReaderNoPosting = "Hello, you can't post";
inline constexpr const char* kNNTPOverviewFollows = "data follows";
inline constexpr const char* kNNTPUnknownCommand = "Function not performed";
inline constexpr const char* kNNTPBadDate = "Syntax error in date or time";
inline constexpr const char* kNNTPLineTooLong = "Line too long";
inline constexpr const char* kNNTPNoNewsgroups = "Posting Failed. No Newsgroups header";
// The AUTHINFO dialogue.
inline constexpr const char* kNNTPMoreAuthNeeded = "More authentication information required";
// Despite the missing user name, this text reports a grant, not a refusal; kNNTPNoPermission is
// the refusing text.
inline constexpr const char* kNNTPNoUserName = "No username. Default permission granted";
inline constexpr const char* kNNTPAuthAccepted = "Authentication accepted";
inline constexpr const char* kNNTPNoPermission = "No permission";
// Reader commands of RFC 3977, 4643 and 2980.
inline constexpr const char* kNNTPCapabilities = "Capability list:";
// Plural and singular wordings kept as two constants, like the other near-duplicates here.
inline constexpr const char* kNNTPHeadersFollow = "Headers follow";
inline constexpr const char* kNNTPHeaderFollows = "Header follows";
inline constexpr const char* kNNTPFieldsFollow = "Field list follows";
inline constexpr const char* kNNTPNoArticlesInRange = "No articles in that range";
// Two refusals of a LIST keyword: one for a keyword that is known but not supported, one for a
// keyword not known at all.
inline constexpr const char* kNNTPListNotKept = "Keyword not supported";
inline constexpr const char* kNNTPListUnknown = "Unknown LIST keyword";
inline constexpr const char* kNNTPSyntax = "Syntax error";
inline constexpr const char* kNNTPAuthRequired = "Authentication required";
inline constexpr const char* kNNTPAuthRejected = "Authentication failed";
inline constexpr const char* kNNTPAuthOutOfSequence = "Authentication commands issued out of sequence";
inline constexpr const char* kNNTPAlreadyAuthenticated = "Already authenticated";
inline constexpr const char* kNNTPNoBlankLine = "Posting Failed. No blank line after the header";
// Three rejections split by the newsgroup's state: unknown, read-only, or not allowed.
inline constexpr const char* kNNTPUnknownGroupPosted = "Posting Failed. No such newsgroup";
inline constexpr const char* kNNTPReadOnlyGroupPosted = "Posting Failed. Newsgroup is read-only";
inline constexpr const char* kNNTPGroupNotAllowed = "Posting Failed. Newsgroup not allowed";
inline constexpr const char* kNNTPServerBusy = "Posting Failed. Server busy";
inline constexpr const char* kNNTPTooManyHeaders = "Posting Failed. Too many header lines";
// One text covers both a pattern that is too long and one with too many items.
inline constexpr const char* kNNTPPatternTooLarge = "Pattern too long or with too many items";
// Covers a header line that has no name and colon; kNNTPNoBlankLine covers a header block without
// its ending blank line.
inline constexpr const char* kNNTPMalformedHeader = "Posting Failed. Header line without a name and colon";
// TLS.
inline constexpr const char* kNNTPBeginTls = "Ready to start TLS";
inline constexpr const char* kNNTPTlsUnavailable = "TLS not available";
inline constexpr const char* kNNTPAlreadyTls = "Already using TLS";
inline constexpr const char* kNNTPTlsAfterLogin = "STARTTLS not allowed after login";
// Names both ways to get TLS, the STARTTLS command and the TLS port, before AUTHINFO.
inline constexpr const char* kNNTPTlsRequired = "Use STARTTLS or the TLS port before AUTHINFO";
