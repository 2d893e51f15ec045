// File names for stored messages, made from the current UTC time.
#pragma once

#include <string>

// "yyyymmddhhnnss-zzz.m" in UTC, to the millisecond; two calls within one
// millisecond give the same name.
std::string GenMsgName();
