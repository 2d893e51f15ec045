/*
 * Turns WSHFUNCTION lines of the settings into script instructions and runs them on request.
 * ImportCfgLine collects instructions in FReading. CommitRead then moves that list into
 * FInstructions as a whole, so InstructionByName sees the previous set until a read completes.
 * Execute loads the named script and calls its function with session variables looked up by name.
 */
#include "comp/ScriptCfg.h"

#include "base/TextCase.h"
#include "base/Trim.h"
#include "base/gwError.h"
#include "comp/Utils.h"
#include "comp/gwScriptControl.h"

namespace {

constexpr std::string_view kKeyword = "WSHFUNCTION";
constexpr std::size_t kLogTextLimit = 1023;

}  // namespace

void TScriptInstruction::ImportTaskLine(std::string_view text) {
  // For example, `Check VBScript "a b.vbs" Run From` gives name Check, language VBScript, file `a
  // b.vbs`, function Run and ArgNames {From}. Anything from the fifth item on becomes ArgNames,
  // and there may be none.
  std::vector<std::string> items = SplitCommaText(text);
  if (items.size() < 4) throw EgwError("Bad Script command!");
  InstrName = std::move(items[0]);
  LanguageName = std::move(items[1]);
  ScriptFile = std::move(items[2]);
  FunctionName = std::move(items[3]);
  ArgNames.assign(std::make_move_iterator(items.begin() + 4), std::make_move_iterator(items.end()));
}

TScriptValue TScriptInstruction::Execute(TgwScriptControl& engine, TgwScriptArgsList& variables) const {
  try {
    engine.SetLanguage(LanguageName);
    engine.LoadFromFile(ScriptFile);
    std::vector<TScriptValue> args;
    args.reserve(ArgNames.size());
    for (const std::string& name : ArgNames) args.push_back(variables.ParamByName(name));
    return engine.Run(FunctionName, args);
  } catch (const EgwError& e) {
    std::string text = e.what();
    if (text.size() > kLogTextLimit) text.resize(kLogTextLimit);
    if (engine.OnLogEvent) engine.OnLogEvent(text);
    return {};
  }
}

const TScriptInstruction* TScriptCfg::InstructionByName(std::string_view name) const {
  for (const auto& instruction : FInstructions)
    if (SameText(instruction->InstrName, name)) return instruction.get();
  return nullptr;
}

// The keyword and the one byte after it are skipped, whatever that byte is.
void TScriptCfg::ImportCfgLine(std::string& line) {
  if (!SameText(std::string_view(line).substr(0, kKeyword.size()), kKeyword)) return;
  const std::string_view rest =
      line.size() > kKeyword.size() + 1 ? std::string_view(line).substr(kKeyword.size() + 1) : "";
  FReading.push_back(std::make_unique<TScriptInstruction>(Trim(rest)));
}
