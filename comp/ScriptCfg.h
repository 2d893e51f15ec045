// The script instructions of the main settings file: each WSHFUNCTION line
// binds an instruction name to a language, a script file, a function in it
// and the session variables passed to it. Read once when a service starts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comp/gwScriptArgsList.h"
#include "config/CustomCfg.h"

class TgwScriptControl;

class TScriptInstruction {
public:
  // Text after the keyword: name, language, file, function, then variable
  // names; items are separated by commas and/or blanks, "..." keeps both
  // (a path with blanks is written in quotes).
  explicit TScriptInstruction(std::string_view text) { ImportTaskLine(text); }
  // Throws EgwError "Bad Script command!" with fewer than four items.
  void ImportTaskLine(std::string_view text);

  // Runs the function with the named variables in order. Any failure (no
  // file, a script error, the time limit, no result) goes to the engine's
  // OnLogEvent and gives an empty result.
  TScriptValue Execute(TgwScriptControl& engine, TgwScriptArgsList& variables) const;

  std::string InstrName;
  std::string LanguageName;
  std::string ScriptFile;
  std::string FunctionName;
  std::vector<std::string> ArgNames;
};

class TScriptCfg : public TCustomCfg {
public:
  // The first instruction of that name, compared without regard to case.
  const TScriptInstruction* InstructionByName(std::string_view name) const;
  const std::vector<std::unique_ptr<TScriptInstruction>>& Instructions() const { return FInstructions; }

protected:
  void Clear() override { FReading.clear(); }
  void ImportCfgLine(std::string& line) override;
  void CommitRead() override { FInstructions = std::move(FReading); }

private:
  std::vector<std::unique_ptr<TScriptInstruction>> FInstructions;
  std::vector<std::unique_ptr<TScriptInstruction>> FReading;
};
