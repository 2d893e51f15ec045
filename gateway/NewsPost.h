// A posted news article turned into the echomail message of one target group:
// AREA, MSGID and PID kludges, addresses, names, subject, body, tear and
// origin lines. Which groups a poster may use, the packet and the flag file
// are the news session's business.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "comp/Transliterates.h"
#include "config/CustomUsersCfg.h"
#include "ftn/FTNMsg.h"
#include "ftn/Ftnbasics.h"
#include "ftn/Kludges.h"
#include "gateway/FtnSettings.h"

// Who posts: the session's user (its Address signs the MSGID), whether that
// user logged in, and the code page the client wrote in.
struct TNewsPoster {
  TUserInfo User;
  bool LoggedIn = false;
  TClientCodePage CodePage = TClientCodePage::Koi8;
};

class TNewsPost {
public:
  using TSerialSource = std::function<std::uint32_t()>;
  using TClock = std::function<TDateTime()>;
  // The from name of the message that a REPLY value points to in an area, or "".
  using TFindAuthor = std::function<std::string(std::string_view area, std::string_view reply)>;

  TNewsPost(TFtnSettings settings, TNewsPoster poster);

  // The message for one group; nullptr when the article cannot be converted
  // (a header line without a colon). `article` is the posted text as the
  // engine hands it over: headers, empty line, body, no terminator.
  std::unique_ptr<TFTNMsg> Build(std::string_view group, std::string_view article) const;

  // The process-wide MSGID allocator and the local clock unless replaced (tests).
  void SetSerialSource(TSerialSource source) { FSerialSource = std::move(source); }
  void SetClock(TClock clock) { FClock = std::move(clock); }
  // Set when replies without an addressee are to be addressed to the author
  // of the message they answer.
  void SetFindAuthor(TFindAuthor findAuthor) { FFindAuthor = std::move(findAuthor); }

  static std::string DefaultTearLine();
  static std::string PIDText();

private:
  void CompleteAddressee(TFTNMsg& message) const;
  void CompleteTearAndOrigin(TFTNMsg& message) const;

  TFtnSettings FSettings;
  TNewsPoster FPoster;
  TSerialSource FSerialSource;
  TClock FClock;
  TFindAuthor FFindAuthor;
};
