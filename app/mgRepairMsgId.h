// mgutil repair-msgid: makes the MSGID serial state usable again after it was
// damaged, replaced or restored from a backup. Without a value the state
// becomes the highest serial this node's own messages carry in the packet
// folder and the bases; with one, that value.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "ftn/Ftnbasics.h"
#include "ftn/Kludges.h"

// repair-msgid [--config FILE] [SERIAL]: 0 when the state was written, 1 when
// it could not be, 2 for a usage error. SERIAL is decimal or 0x-prefixed hex.
int RunRepairMsgId(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The MSGID serial of a message this gateway wrote: its PID names this
// program and its MSGID names the node or one of its points.
std::optional<std::uint32_t> OwnMsgIdSerial(const TKludges& kludges, const TCommonAddress& node);
