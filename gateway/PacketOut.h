// What every gateway does to hand messages to the tosser: a packet from the
// gateway to the node, named by the server's packet clock, and the empty flag
// file that wakes the tosser once the packet has its final name.
#pragma once

#include <memory>
#include <string>

#include "ftn/FTNPKT.h"
#include "gateway/FtnSettings.h"
#include "gateway/PacketClock.h"

std::unique_ptr<TFTNPKT> NewGatewayPacket(const TFtnSettings& settings, TPacketClock& clock);

// Creates (or empties) the flag file; false when it cannot be made.
bool TouchPostFlag(const std::string& path);
