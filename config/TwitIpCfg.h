// Blocked client addresses: the TWITIPADDR, NNTPTWITIP, SMTPTWITIP and
// POP3TWITIP lines of the main settings file, one mask per line. Matching a
// connection against them is the listening server's business.
#pragma once

#include <string>
#include <vector>

#include "config/CustomCfg.h"

struct TTwitLists {
  std::vector<std::string> NntpTwits;
  std::vector<std::string> SmtpTwits;
  std::vector<std::string> Pop3Twits;
  std::vector<std::string> Twits;  // every server refuses these
};

class TTwitIpCfg : public TCustomCfg {
public:
  const std::vector<std::string>& NntpTwits() const { return FLists.NntpTwits; }
  const std::vector<std::string>& SmtpTwits() const { return FLists.SmtpTwits; }
  const std::vector<std::string>& Pop3Twits() const { return FLists.Pop3Twits; }
  const std::vector<std::string>& Twits() const { return FLists.Twits; }

protected:
  void Clear() override;
  void ImportCfgLine(std::string& line) override;
  void CommitRead() override;

private:
  TTwitLists FLists;
  TTwitLists FReading;
};
