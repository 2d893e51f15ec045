// What every gateway does to hand messages to the tosser: a packet from the
// gateway to the node, named by the server's packet clock, and the empty flag
// file that wakes the tosser once the packet has its final name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ftn/FTNPKT.h"
#include "gateway/FtnSettings.h"
#include "gateway/PacketClock.h"

std::unique_ptr<TFTNPKT> NewGatewayPacket(const TFtnSettings& settings, TPacketClock& clock);

// Creates the flag file, or touches the one there (its content stays: it may
// be a file the tosser keeps). A symbolic link in its place is refused, so the
// gateway never writes where the link points. The reason when it was not made.
std::optional<std::string> TouchPostFlag(const std::string& path);
