// The file a file-attach netmail names. Its subject comes from whoever wrote
// the netmail anywhere in the network, so only the file-name part counts and
// only a regular file of that name inside the attach folder is read; any
// other path is refused with the reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TFileAttach {
  std::string Name;                  // the file-name part of the subject
  std::optional<std::string> Bytes;  // the file, when it may be sent
  std::string Refusal;               // why not, for the log
};

// The file-name part of a subject path ("C:\IN\A.ZIP" gives "A.ZIP").
std::string AttachName(std::string_view subject);
TFileAttach ReadFileAttach(std::string_view folder, std::string_view subject);
