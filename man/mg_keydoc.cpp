// Build tool: copies a manual page source and puts the reference of every
// main-settings key (name, kind, default, services, meaning) from the key
// table in place of the line "@KEYS@", so the page never misses a key.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "app/mgKeys.h"

namespace {

// scdoc reads "*" and "_" as emphasis and "\" as its escape.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string ServicesText(unsigned servers) {
  if (servers == ksAll) return "all services";
  std::string text;
  for (auto [bit, name] : {std::pair{ksNNTP, "NNTP"}, {ksSMTP, "SMTP"}, {ksPOP3, "POP3"}})
    if (servers & bit) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

std::string DefaultText(const TKeyInfo& key) {
  if (key.Kind == TKeyKind::Flag) return "off (the key absent)";
  std::string text = key.Default.empty() ? "empty" : Escaped(key.Default);
  if (key.OnlyWhenPresent) text += ", kept by the server while the key is absent";
  if (key.DefaultWhenInvalid) text += "; an empty or invalid value gives the default too";
  return text;
}

const char* KindText(TKeyKind kind) {
  switch (kind) {
    case TKeyKind::Integer: return "number";
    case TKeyKind::Text: return "text";
    case TKeyKind::Flag: return "flag";
  }
  return "";
}

void PrintKeys(std::ostream& out) {
  for (const TKeyInfo& key : MainSettingsKeys()) {
    out << "*" << key.Name << "* _" << KindText(key.Kind) << "_ (" << ServicesText(key.Servers)
        << ")\n";
    std::string meaning = Escaped(key.Meaning);
    if (!meaning.empty() && meaning[0] >= 'a' && meaning[0] <= 'z') meaning[0] = static_cast<char>(meaning[0] - 'a' + 'A');
    out << "\t" << meaning << ". Default: " << DefaultText(key) << ".\n\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mg_keydoc PAGE.scd > OUT.scd\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "mg_keydoc: cannot read " << argv[1] << "\n";
    return 1;
  }
  bool placed = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "@KEYS@") {
      PrintKeys(std::cout);
      placed = true;
    } else {
      std::cout << line << "\n";
    }
  }
  if (!placed) {
    std::cerr << "mg_keydoc: no @KEYS@ line in " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
