// Appending one entry to a log file. A log holds who connected from where and
// what they asked, so one it creates is readable by its group only.
#pragma once

#include <string>
#include <string_view>

// Appends `text` as one write; false when the file cannot be opened or written.
// A new file is created with mode 0640.
bool AppendToLogFile(const std::string& path, std::string_view text);
