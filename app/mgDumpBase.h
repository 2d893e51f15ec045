// mgutil dump-base: prints the records of a JAM, Squish or *.MSG base as the
// gateways read them, converted to a client character set, so a sysop sees
// what newsreaders and mail clients will be shown.
#pragma once

#include <ostream>
#include <span>
#include <string>

// dump-base [--charset koi8|ansi|none] [--text] jam|squish|msg PATH [FIRST [LAST]]
// FIRST and LAST are record numbers (1-based). Returns the exit status.
int RunDumpBase(std::span<const std::string> args, std::ostream& out, std::ostream& err);
