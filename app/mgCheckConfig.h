// mgutil check-config: reads the main settings file as the services do, then
// the users and areas files it names, and prints what each reader
// understood. A sysop runs it before starting the services.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "comp/gwServerSettings.h"
#include "gateway/FtnSettings.h"
#include "gateway/NewsSettings.h"
#include "gateway/SMTPSettings.h"

// check-config [FILE]: 0 when every file was read, 1 when a reader failed
// (its own message on `err`), 2 for a usage error.
int RunCheckConfig(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The main settings file mgutil reads when none is named: marlgate.cfg in
// the folder of the running binary.
std::string DefaultMgutilConfigPath();

// Services run in the folder of their settings file, so the files it names
// by relative paths lie beside it.
std::string BesideMainFile(const std::string& mainPath, const std::string& name);

// The settings the services will use, one row per field, as check-config
// prints them after loading them the services' way.
void PrintServerSettings(std::ostream& out, std::string_view title,
                         const TgwServerSettings& settings);
void PrintFtnSettings(std::ostream& out, const TFtnSettings& settings);
void PrintNewsSettings(std::ostream& out, const TNewsSettings& settings);
void PrintSMTPSettings(std::ostream& out, const TSMTPSettings& settings);
