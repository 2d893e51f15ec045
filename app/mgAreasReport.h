// check-config's account of an areas file as its reader understood it: every
// area with its description and group, areas whose base is not there yet,
// and the lines the reader skipped.
#pragma once

#include <ostream>
#include <string>

#include "config/CustomAreasCfg.h"

// The header word of a reader's format ("Squish-style", "crashmail prefs").
std::string AreasFormatTitle(const TCustomAreasCfg& areas);
void PrintAreasReport(const TCustomAreasCfg& areas, std::ostream& out);
// The file that shows an area's base exists (the folder for *.MSG); empty
// for a passthrough area.
std::string AreaBaseFile(const TAreaInfo& area);
