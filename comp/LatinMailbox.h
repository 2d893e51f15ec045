// The local part of an address made of a FidoNet name: Latin letters and
// digits as they are, Cyrillic transliterated (GOST 7.79 System B without
// its apostrophes), everything else "_". Articles and letters name their
// authors this way, in the article and the overview alike.
#pragma once

#include <string>
#include <string_view>

// `utf8Name` is the name in UTF-8; the result is never empty.
std::string LatinMailbox(std::string_view utf8Name);
