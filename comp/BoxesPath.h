// The mail-box directory as sessions keep it: without the separator a
// configured path may end in, so that names are joined with one.
#pragma once

#include <string>
#include <string_view>

// Drops one trailing "/" or "\"; a second one stays.
std::string BoxesPathOf(std::string_view path);
