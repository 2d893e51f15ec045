// File-name style masks: "*" any run, "?" any one byte, "[set]" and "[!set]"
// with ranges ("[0-9a-f]"). Whole-name and without regard to case, as file
// names matched on the node's original file system. Used for blocked client
// addresses and NNTP group patterns.
#pragma once

#include <string_view>

bool MatchesMask(std::string_view name, std::string_view mask);
