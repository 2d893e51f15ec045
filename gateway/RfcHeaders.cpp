#include "gateway/RfcHeaders.h"

#include <memory>
#include <unordered_map>

#include "base/TextCase.h"
#include "base/gwError.h"
#include "config/CustomUsersCfg.h"
#include "ftn/FTNMsg.h"
#include "ftn/Ftnbasics.h"

namespace {

// Kludges found by name in constant time: an article may bring thousands of
// header lines, and a search of the list for each would cost their square.
// The first of a name is the one found, as KludgeByName finds it.
class TKludgeIndex {
public:
  explicit TKludgeIndex(TCustomKludges& kludges) : FKludges(kludges) {
    for (std::size_t i = 0; i < kludges.Count(); ++i)
      FByName.try_emplace(UpperCase(kludges[i].GetName()), &kludges[i]);
  }

  TKludge& ByName(std::string_view name) {
    auto [it, added] = FByName.try_emplace(UpperCase(name), nullptr);
    if (added) {
      FKludges.Add(std::make_unique<TKludge>(name, ""));
      it->second = &FKludges[FKludges.Count() - 1];
    }
    return *it->second;
  }

private:
  TCustomKludges& FKludges;
  std::unordered_map<std::string, TKludge*> FByName;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// Headers the message carries in its own fields; reading adds them anew.
bool KeptAsKludge(std::string_view name) {
  return !SameText(name, "Newsgroups:") && !SameText(name, "Date:") && !SameText(name, "Lines:");
}

// The display name of an address, or its mailbox part when it has none.
std::string PersonOf(const TCommonAddress& addr) {
  return addr.Name.empty() ? addr.User : addr.Name;
}

bool IsDefaultTo(const TCustomFTNMsg& message) {
  return message.GetToName().empty() || message.GetToName() == "All";
}

void ApplyFrom(TCustomFTNMsg& message, TKludgeIndex& kludges, std::string_view value,
               std::string_view gate, const TUserInfo* user) {
  const TCommonAddress from(value);
  message.SetFromName(PersonOf(from));
  if (user) {
    // A known user signs with the address the users file gives, whatever
    // the newsreader claims.
    message.SetOrigAddr(TCommonAddress(user->Address.GetAs5dString()));
    if (!user->ReplyAddress.empty())
      kludges.ByName("REPLYADDR:").SetValue(user->ReplyAddress);
    if (!user->ReplyTo.empty()) kludges.ByName("REPLYTO:").SetValue(user->ReplyTo);
    return;
  }
  if (from.HasFtnNumbers()) {
    // Nobody vouches for a claimed FTN address: the message keeps the
    // node's origin, and the claim is only where replies may go.
    message.Kludges.KludgeByName("REPLYADDR:").SetValue(from.GetAs5dString());
    return;
  }
  // An Internet sender: FTN replies go back through the gate (FSC-0035).
  // REPLYADDR is the bare mailbox: readers put it between angle brackets.
  TCommonAddress mailbox = from;
  mailbox.Name.clear();
  kludges.ByName("REPLYTO:").SetValue(std::string(gate) + " UUCP");
  kludges.ByName("REPLYADDR:").SetValue(mailbox.GetAsRFCString());
}

}  // namespace

std::optional<std::size_t> FindInvalidRfcHeader(const std::vector<std::string>& headers) {
  for (std::size_t i = 0; i < headers.size(); ++i)
    if (headers[i].find(':') == std::string::npos) return i;
  return std::nullopt;
}

void ApplyRfcHeaders(TCustomFTNMsg& message, const std::vector<std::string>& headers,
                     std::string_view gate, bool plainFido, const TUserInfo* user,
                     std::string_view ftnDomain) {
  if (FindInvalidRfcHeader(headers)) throw EgwError("Invalid Message header!");
  TKludgeIndex kludges(message.Kludges);
  for (const std::string& line : headers) {
    const std::size_t colon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, colon + 1);
    const std::string_view value = Trim(std::string_view(line).substr(colon + 1));

    if (StartsWithText(line, "References:")) {
      kludges.ByName("REPLY:").SetValue(ReferencesToReply(value, ftnDomain));
    } else if (StartsWithText(line, "From:")) {
      ApplyFrom(message, kludges, value, gate, user);
    } else if (StartsWithText(line, "To:")) {
      message.SetToName(PersonOf(TCommonAddress(value)));
    } else if (IsDefaultTo(message) && StartsWithText(line, "X-Comment-To:")) {
      message.SetToName(value);
    } else if (StartsWithText(line, "X-FTN-Origin:")) {
      message.OriginText = std::string(value);
    } else if (StartsWithText(line, "Subject:")) {
      message.SetSubject(value);
    }
    if (!plainFido && KeptAsKludge(name))
      kludges.ByName("RFC-" + std::string(name)).SetValue(value);
  }
}

std::string ReferencesToReply(std::string_view references, std::string_view ftnDomain) {
  std::string_view id = references;
  if (const std::size_t lt = id.rfind('<'); lt != std::string_view::npos) id = id.substr(lt + 1);
  id = Trim(id.substr(0, id.find('>')));
  if (id.empty()) return {};

  const std::size_t at = id.find('@');
  const std::string_view local = id.substr(0, at);
  if (at == std::string_view::npos) return std::string(local);
  TCommonAddress host;
  host.SetAsString(id.substr(at + 1));
  if (host.HasFtnNumbers() && SameText(host.Domain, ftnDomain)) host.Domain.clear();
  const std::string origin = host.GetAsString();
  return origin.empty() ? std::string(local) : origin + " " + std::string(local);
}

std::string KeptRfcHeaders(const TKludges& kludges, std::span<const std::string_view> own) {
  std::string lines;
  for (std::size_t i = 0; i < kludges.Count(); ++i) {
    const TKludge& k = kludges[i];
    if (k.GetName().find("RFC-") == std::string::npos) continue;
    bool stated = false;
    for (auto name : own) stated = stated || SameText(k.GetName(), name);
    if (stated) continue;
    // "^ARFC-" is five characters: what remains is the header line.
    const std::string line = k.GetKludgeString();
    if (line.size() > 5) lines += line.substr(5) + "\r\n";
  }
  return lines;
}
