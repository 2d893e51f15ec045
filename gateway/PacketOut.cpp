/*
 * Builds an outbound packet addressed from the configured origin to the node, with the server's
 * packet clock attached so that its name comes from there. Also creates or touches the empty flag
 * file that wakes the tosser.
 */
#include "gateway/PacketOut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Fd.h"

std::unique_ptr<TFTNPKT> NewGatewayPacket(const TFtnSettings& settings, TPacketClock& clock) {
  auto packet = std::make_unique<TFTNPKT>();
  packet->SetPath(settings.PktDir);
  packet->SetOrigAddr(TCommonAddress(settings.PktOrigAddress).GetAsFTSStruct());
  packet->SetDestAddr(settings.FTNAddress.GetAsFTSStruct());
  clock.Attach(*packet);
  return packet;
}

std::optional<std::string> TouchPostFlag(const std::string& path) {
  // A symbolic link in the flag's place makes open fail with ELOOP, which is reported as refused.
  TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.Valid())
    return errno == ELOOP ? std::string("a symbolic link, left alone") : std::strerror(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file, left alone");
  // A tosser that watches the time stamp sees the new packet too.
  if (::futimens(fd.Get(), nullptr) != 0) return std::strerror(errno);
  // Close is checked too, so an error reported only on close still counts as failure.
  if (fd.Close() != 0) return std::strerror(errno);
  return std::nullopt;
}
