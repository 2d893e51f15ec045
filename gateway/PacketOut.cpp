#include "gateway/PacketOut.h"

#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<TFTNPKT> NewGatewayPacket(const TFtnSettings& settings, TPacketClock& clock) {
  auto packet = std::make_unique<TFTNPKT>();
  packet->SetPath(settings.PktDir);
  packet->SetOrigAddr(TCommonAddress(settings.PktOrigAddress).GetAsFTSStruct());
  packet->SetDestAddr(settings.FTNAddress.GetAsFTSStruct());
  clock.Attach(*packet);
  return packet;
}

bool TouchPostFlag(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}
