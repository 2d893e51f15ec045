// Posting side of the news gateway session: the rights check of every target
// group, one echomail message per group collected in one packet, the packet
// written atomically and only then the flag file that wakes the tosser.
// Turning an article into a message is TNewsPost's.
#include <cassert>

#include "base/TextCase.h"
#include "base/gwError.h"
#include "ftn/Kludges.h"
#include "gateway/NewsPost.h"
#include "gateway/PacketOut.h"
#include "gateway/gwMgsNNTPServerThread.h"

namespace {

std::string_view SerialOf(std::string_view reply) {
  const std::size_t blank = reply.find(' ');
  if (blank == std::string_view::npos) return {};
  reply.remove_prefix(blank + 1);
  while (!reply.empty() && static_cast<unsigned char>(reply.front()) <= 0x20) reply.remove_prefix(1);
  return reply.substr(0, reply.find_first_of(" \t"));
}

bool SameFtnAddress(const TCommonAddress& a, const TCommonAddress& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point;
}

}  // namespace

TNNTPPostVerdict TgwMgsNNTPServerThread::BeginSaveArticles(const std::vector<std::string>& groups) {
  for (const std::string& group : groups) {
    const TAreaInfo* area = FindArea(group);
    if (!area) return TNNTPPostVerdict::UnknownGroup;
    if (!MayUseArea(*area, false)) return TNNTPPostVerdict::NoRights;
    if (IsAreaReadOnly(*area)) return TNNTPPostVerdict::ReadOnlyGroup;
  }
  if (!FGateway.Packet) {
    FGateway.PacketAreas.clear();
    auto packet = NewGatewayPacket(MgsServer().FtnSettings(), MgsServer().PacketClock);
    // Each group's message goes to the file as soon as it is built, so a
    // cross-posted article is never held once per group.
    try {
      packet->Begin();
    } catch (const EgwError& e) {
      Log(std::string(e.what()) + "\n");
      return TNNTPPostVerdict::Failed;
    }
    FGateway.Packet = std::move(packet);
  }
  return TNNTPPostVerdict::Accepted;
}

TNNTPPostVerdict TgwMgsNNTPServerThread::DoSaveArticle(const std::string& group,
                                                       const std::string& text) {
  assert(FGateway.Packet && "DoSaveArticle outside a posting");
  // A group named twice in Newsgroups gets the article once.
  for (const std::string& written : FGateway.PacketAreas)
    if (SameText(written, group)) return TNNTPPostVerdict::Accepted;
  const TgwMgsNNTPServer& server = MgsServer();
  TNewsPoster poster{FGateway.User, LoggedIn(), ClientCodePage()};

  TNewsPost post(server.FtnSettings(), std::move(poster));
  if (server.NewsSettings().TryFoundTo)
    post.SetFindAuthor([this](std::string_view area, std::string_view reply) {
      return TryFoundTo(std::string(area), std::string(reply));
    });
  std::unique_ptr<TFTNMsg> message;
  try {
    message = post.Build(group, text);
  } catch (const EgwError& e) {
    // No MSGID serial to be had (its state is untrusted or unreachable):
    // the client hears the posting failed, the session goes on.
    Log(std::string(e.what()) + "\n");
    return TNNTPPostVerdict::Failed;
  }
  if (!message) {
    Log("Invalid Message header!\n");
    return TNNTPPostVerdict::Failed;
  }
  try {
    FGateway.Packet->Append(*message);
  } catch (const EgwError& e) {
    Log(std::string(e.what()) + "\n");
    return TNNTPPostVerdict::Failed;
  }
  FGateway.PacketAreas.push_back(group);
  return TNNTPPostVerdict::Accepted;
}

TNNTPPostVerdict TgwMgsNNTPServerThread::EndSaveArticles(bool commit) {
  // Without a commit the packet goes with its temporary file.
  std::unique_ptr<TFTNPKT> packet = std::move(FGateway.Packet);
  FGateway.PacketAreas.clear();
  if (!commit || !packet) return TNNTPPostVerdict::Accepted;
  std::string written;
  try {
    written = packet->Finish();
  } catch (const EgwError& e) {
    // Nothing stands under a packet name; the client is told the posting failed.
    Log(std::string(e.what()) + "\n");
    return TNNTPPostVerdict::Failed;
  }
  if (GetLogLevel() >= 4) Log("Packet written: " + written + "\n");
  const std::string& flag = MgsServer().FtnSettings().PostFlag;
  if (flag.empty()) return TNNTPPostVerdict::Accepted;
  if (const auto why = TouchPostFlag(flag))
    Log("Unable create flag file '" + flag + "': " + *why + "\n");
  return TNNTPPostVerdict::Accepted;
}

std::string TgwMgsNNTPServerThread::TryFoundTo(const std::string& area, const std::string& reply) {
  const TAreaInfo* info = FindArea(area);
  if (!info) return {};
  const TCommonAddress replyAddr(reply);
  const std::string_view serial = SerialOf(reply);
  if (serial.empty()) return {};
  // Names stay in the FTN code page: they go straight back into a message.
  try {
    const std::unique_ptr<TFTNDataSet> base = OpenAreaBase(*info);
    if (!base) return {};
    for (base->Last(); !base->IsEmpty() && !base->Bof(); base->Prior()) {
      if (base->Kludges().find(serial) == std::string_view::npos) continue;
      TKludges kludges(base->Kludges());
      const TKludge* msgid = kludges.FindByName("MSGID:");
      if (!msgid) continue;
      // The serial must be the MSGID's own, not a part of another one.
      if (SerialOf(msgid->GetValue()) != serial) continue;
      if (!SameFtnAddress(TCommonAddress(msgid->GetValue()), replyAddr)) continue;
      std::string from = base->FieldByName("From").AsString();
      if (!from.empty()) return from;
    }
  } catch (const EgwError& e) {
    // The lookup only refines the addressee; the posting goes on without it.
    Log("Reply lookup in " + area + ": " + e.what() + "\n");
  }
  return {};
}
