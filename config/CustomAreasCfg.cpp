/*
 * Clear starts an empty read in progress; CommitRead publishes it.
 */
#include "config/CustomAreasCfg.h"

void TCustomAreasCfg::Clear() { FReading = TAreasContents{}; }

void TCustomAreasCfg::CommitRead() { FAreas = std::move(FReading); }
