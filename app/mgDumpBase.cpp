/*
 * Runs mgutil dump-base. It parses the options, builds a JAM, Squish or *.MSG reader, and checks
 * that the base is on disk before opening it. It then prints each record in the asked range field
 * by field, with its kludge lines, text size and, on request, the text. Text passes through
 * OnTransliterate, which is set before opening to convert into the chosen client code page. A
 * range that stops before its last record is reached ends with status 1.
 */
#include "app/mgDumpBase.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "base/gwError.h"
#include "comp/Transliterates.h"
#include "msgbase/BaseFile.h"
#include "msgbase/JAMBase.h"
#include "msgbase/MsgBase.h"
#include "msgbase/SquishBase.h"

namespace {

constexpr std::string_view Usage =
    "usage: mgutil dump-base [--charset koi8|ansi|none|utf-8] [--text] jam|squish|msg PATH [FIRST [LAST]]\n";

struct TDumpOptions {
  TClientCodePage CodePage = TClientCodePage::Koi8;  // as a session: KOI8-R unless told otherwise
  bool WithText = false;
  std::string Format;
  std::string Path;
  int First = 1;
  int Last = 0;  // 0: to the end
};

// The whole string must be an int of at least 1. For example, "0", "-5", "3x", "+3" and an empty
// string are all rejected.
std::optional<int> ParseNumber(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

// Accepts names, plus the digits 0 to 2 as aliases. UTF-8 has no digit alias.
std::optional<TClientCodePage> ParseCharset(std::string_view s) {
  if (s == "koi8" || s == "koi8-r" || s == "0") return TClientCodePage::Koi8;
  if (s == "ansi" || s == "cp1251" || s == "1") return TClientCodePage::Ansi;
  if (s == "none" || s == "oem" || s == "cp866" || s == "2") return TClientCodePage::Oem;
  if (s == "utf-8" || s == "utf8") return TClientCodePage::Utf8;
  return std::nullopt;
}

// Options may appear anywhere, and everything else is positional. A bare --charset takes the next
// argument, or an empty value, which is rejected, when none is left. With FIRST alone, Last stays
// 0 and the dump runs to the end. For example, "jam /b 5" shows record 5 onward, and "jam /b 5 7"
// shows 5 to 7.
std::optional<TDumpOptions> ParseArgs(std::span<const std::string> args, std::ostream& err) {
  TDumpOptions o;
  std::vector<std::string_view> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--text") {
      o.WithText = true;
    } else if (a == "--charset" || a.starts_with("--charset=")) {
      std::string_view v = a == "--charset" ? (i + 1 < args.size() ? std::string_view(args[++i]) : "")
                                            : a.substr(10);
      auto mode = ParseCharset(v);
      if (!mode) {
        err << "mgutil dump-base: unknown charset '" << v << "'\n" << Usage;
        return std::nullopt;
      }
      o.CodePage = *mode;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() < 2 || rest.size() > 4) {
    err << Usage;
    return std::nullopt;
  }
  o.Format = rest[0];
  o.Path = rest[1];
  if (rest.size() > 2) {
    auto first = ParseNumber(rest[2]);
    auto last = rest.size() > 3 ? ParseNumber(rest[3]) : first;
    if (!first || !last) {
      err << "mgutil dump-base: FIRST and LAST are record numbers from 1\n" << Usage;
      return std::nullopt;
    }
    o.First = *first;
    o.Last = rest.size() > 3 ? *last : 0;
  }
  return o;
}

// Control bytes shown as \xNN so every field stays on its line; 8-bit text as converted.
std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // A backslash is escaped too, so a literal backslash in the data cannot be mistaken for an
    // escape.
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A diagnostic must not create a base where there was none, as opening does.
bool BaseExists(const TDumpOptions& o) {
  if (o.Format == "jam") return BaseFileExists(ResolveBaseFileName(o.Path + ".jdt"));
  if (o.Format == "squish") return BaseFileExists(ResolveBaseFileName(o.Path + ".sqd"));
  return true;  // a folder that cannot be listed fails the open by itself
}

// Returns null for an unknown format, which RunDumpBase reports with status 2.
std::unique_ptr<TFTNDataSet> MakeBase(std::string_view format) {
  if (format == "jam") return std::make_unique<TJAMBase>();
  if (format == "squish") return std::make_unique<TSquishBase>();
  if (format == "msg") return std::make_unique<TMsgBase>();
  return nullptr;
}

// Drops empty pieces between adjacent separators. For example, "\x01A\r\x01B" with separators CR
// and ^A gives A and B.
std::vector<std::string_view> SplitLines(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Skips memo fields because the kludges and text are printed below. Byte fields print as hex, and
// all other fields go through Printable.
void DumpRecord(TFTNDataSet& base, bool withText, std::ostream& out) {
  out << "Record: " << base.GetRecNo() << "\n";
  for (const TField_Info& f : base.Fields()) {
    if (f.Type == TFieldKind::fkMemo) continue;
    auto v = base.FieldByName(f.Name);
    out << "  " << f.Name << ": ";
    if (f.Type == TFieldKind::fkBytes) {
      for (std::uint8_t b : v.AsBytes()) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", b);
        out << buf;
      }
    } else {
      out << Printable(v.AsString());
    }
    out << "\n";
  }
  // Both separations occur: CR-ended lines (JAM, *.MSG) and ^A-joined (Squish).
  for (std::string_view k : SplitLines(base.Kludges(), "\r\x01")) out << "  Kludge: " << Printable(k) << "\n";
  const std::string_view text = base.Text();
  std::size_t lines = 0;
  // TextLines counts CR bytes. For example, "a\rb" counts 1, yet --text prints two rows, because
  // the piece after the last CR still gets a row. Unlike SplitLines, the text loop keeps empty
  // lines between consecutive CRs.
  for (char c : text) lines += c == '\r';
  out << "  TextBytes: " << text.size() << "\n  TextLines: " << lines << "\n";
  if (!withText) return;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    out << "  | " << Printable(text.substr(start, end - start)) << "\n";
    start = end + 1;
  }
}

}  // namespace

int RunDumpBase(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = ParseArgs(args, err);
  // Argument errors give status 2. A missing base and read failures give status 1.
  if (!options) return 2;
  auto base = MakeBase(options->Format);
  if (!base) {
    err << "mgutil dump-base: unknown base type '" << options->Format << "'\n" << Usage;
    return 2;
  }
  if (!BaseExists(*options)) {
    err << "mgutil dump-base: no " << options->Format << " base at " << options->Path << "\n";
    return 1;
  }
  const TClientCodePage page = options->CodePage;
  // Captures the page by value, and converts every text the base passes to the hook into that
  // client code page.
  base->OnTransliterate = [page](TFTNDataSet&, std::string& text, bool) {
    ConvertToClient(page, text);
  };
  try {
    base->SetPath(options->Path);
    base->Open();
    out << "Base: " << options->Format << " " << options->Path << " (" << base->RecordCount() << " records)\n";
    // The loop stops at the first record outside FIRST..LAST. It also stops at the record whose
    // number equals RecordCount, so it never moves past the last record.
    base->MoveTo(options->First, false);
    int shown = 0;
    for (; !base->IsEmpty() && !base->Eof(); base->Next()) {
      const int recNo = base->GetRecNo();
      if (recNo < options->First || (options->Last && recNo > options->Last)) break;
      DumpRecord(*base, options->WithText, out);
      ++shown;
      if (recNo == base->RecordCount()) break;
    }
    // wanted is how many records the range should hold. For example, FIRST 3 with LAST 0 on 10
    // records gives 8. If only 5 were shown, record 8 is reported as unreadable.
    const int wanted = (options->Last ? std::min(options->Last, base->RecordCount()) : base->RecordCount()) -
                       options->First + 1;
    if (shown < wanted) {
      err << "mgutil dump-base: record " << options->First + shown << " cannot be read\n";
      return 1;
    }
  } catch (const EgwError& e) {
    err << "mgutil dump-base: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
