// The parameters of MAIL and RCPT command lines (RFC 5321 4.1.2, RFC 1870):
// what the engine reads of them, and nothing it does not use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The SIZE value of a MAIL argument ("FROM:<a@b> SIZE=1000"); nothing when it
// names none or names no number; SIZE_MAX for a number past the range.
std::optional<std::size_t> SMTPDeclaredSize(std::string_view arg);

// The address of a RCPT argument ("TO:<a@b>" gives "a@b"); nothing when the
// argument does not begin with TO:.
std::optional<std::string> SMTPRecipientPath(std::string_view arg);
