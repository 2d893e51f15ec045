#include "config/FidoConfigCfg.h"

#include "base/TextCase.h"

namespace {

// Lines whose effect on the lines after them is not followed here.
constexpr std::string_view kUnevaluated[] = {"set", "if", "ifdef", "ifndef", "elseif",
                                             "else", "endif"};

}  // namespace

bool TFidoConfigCfg::TrimComments(std::string& line) { return CutWordComment(line, '#'); }

void TFidoConfigCfg::ImportCfgLine(std::string& line) {
  const std::string word = GetToSpace(line);
  for (std::string_view keyword : kUnevaluated)
    if (SameText(word, keyword))
      return Skip(line, "variables and conditions are not evaluated; every area line is read");
  TSquishCfg::ImportCfgLine(line);
}
