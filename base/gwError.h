// The one exception type of the system: an English message text. Protocol
// refusals are replies, never exceptions; this is for failures.
#pragma once

#include <stdexcept>
#include <string>

class EgwError : public std::runtime_error {
public:
  explicit EgwError(const std::string& message) : std::runtime_error(message) {}
};
