#include "gateway/MimeText.h"

#include <gmime/gmime.h>

#include <memory>
#include <span>

#include "base/TextCase.h"
#include "gateway/GMimeLibrary.h"

namespace {

template <typename T>
struct TGUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using TGPtr = std::unique_ptr<T, TGUnref<T>>;

struct TGFree {
  void operator()(char* text) const { g_free(text); }
};
using TGString = std::unique_ptr<char, TGFree>;

// Frees the array but not the bytes: they are the caller's.
struct TBorrowedBytes {
  void operator()(GByteArray* array) const { g_byte_array_free(array, FALSE); }
};

struct TOptionsFree {
  void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};

// Headers whose encoded words are decoded; the others keep their text.
constexpr std::string_view kDecoded[] = {"Subject", "X-Comment-To", "Organization"};
constexpr std::string_view kAddresses[] = {"From", "To", "Cc"};
constexpr std::string_view kLeftOut[] = {"MIME-Version", "Content-Type", "Content-Transfer-Encoding",
                                         "Content-Disposition", "Content-ID", "Content-Description"};

bool NamedIn(std::string_view name, std::span<const std::string_view> names) {
  for (std::string_view n : names)
    if (SameText(n, name)) return true;
  return false;
}

std::string Unfold(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  std::size_t b = 0, e = out.size();
  while (b < e && (out[b] == ' ' || out[b] == '\t')) ++b;
  while (e > b && (out[e - 1] == ' ' || out[e - 1] == '\t')) --e;
  return out.substr(b, e - b);
}

// A charset named by a MIME label; `fallback` for none, US-ASCII (which
// 8-bit text cannot be) and labels iconv does not know.
TCharset LabelCharset(const char* label, const TCharset& fallback) {
  if (!label || !*label || SameText(label, "us-ascii")) return fallback;
  if (auto known = FindCharset(label)) return *known;
  // GMime keeps its canonical names for the life of the process.
  const char* iconvName = g_mime_charset_iconv_name(label);
  if (!iconvName) return fallback;
  iconv_t cd = g_mime_iconv_open("UTF-8", iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return fallback;
  g_mime_iconv_close(cd);
  return TCharset{iconvName, iconvName, iconvName, 2};
}

std::string AddressesText(GMimeParserOptions* options, const std::string& value) {
  TGPtr<InternetAddressList> list(internet_address_list_parse(options, value.c_str()));
  if (!list || internet_address_list_length(list.get()) == 0) return value;
  std::string out;
  for (int i = 0; i < internet_address_list_length(list.get()); ++i) {
    InternetAddress* address = internet_address_list_get_address(list.get(), i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    const char* name = internet_address_get_name(address);
    const char* mailbox = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    if (!out.empty()) out += ", ";
    if (name && *name) {
      out += '"';
      for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
      }
      out += "\" ";
    }
    out += "<" + std::string(mailbox ? mailbox : "") + ">";
  }
  return out;
}

// The length of the encoded word at `pos` ("=?charset?B?text?="); 0 when
// there is none.
std::size_t EncodedWordAt(std::string_view text, std::size_t pos) {
  if (text.compare(pos, 2, "=?") != 0) return 0;
  const std::size_t q1 = text.find('?', pos + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return 0;
  const std::size_t end = text.find("?=", q1 + 3);
  if (end == std::string_view::npos) return 0;
  for (std::size_t i = pos; i < end; ++i)
    if (text[i] == ' ' || text[i] == '\t') return 0;
  return end + 2 - pos;
}

// Encoded words decoded one by one (GMime joins the base64 of adjacent
// words before decoding and stops at the padding of the first), blanks
// between adjacent words dropped. In address headers a decoded run is
// quoted, so that its commas and angle brackets stay a name.
std::string DecodeWords(GMimeParserOptions* options, std::string_view text, bool phrase) {
  std::string out;
  bool quoted = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = EncodedWordAt(text, pos);
    if (len == 0) {
      if (text[pos] == '"') quoted = !quoted;
      if (text[pos] == '\\' && pos + 1 < text.size()) out += text[pos++];
      out += text[pos++];
      continue;
    }
    std::string run;
    for (std::size_t l = len; l > 0;) {
      TGString decoded(g_mime_utils_header_decode_text(options, std::string(text.substr(pos, l)).c_str()));
      run += decoded ? decoded.get() : std::string(text.substr(pos, l));
      pos += l;
      std::size_t next = pos;
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
      l = EncodedWordAt(text, next);
      if (l > 0) pos = next;
    }
    if (!phrase) {
      out += run;
      continue;
    }
    std::string escaped;
    for (char c : run) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    out += quoted ? escaped : "\"" + escaped + "\"";
  }
  return out;
}

// One header value in UTF-8: raw 8-bit taken as `unlabelled`, encoded words decoded.
std::string HeaderValue(GMimeParserOptions* options, std::string_view name, std::string_view raw,
                        const TCharset& unlabelled) {
  std::string value = ConvertCharset(Unfold(raw), unlabelled, charsets::Utf8);
  if (NamedIn(name, kAddresses)) return AddressesText(options, DecodeWords(options, value, true));
  if (!NamedIn(name, kDecoded)) return value;
  return DecodeWords(options, value, false);
}

// The decoded content of a part in steps of at most 64 KB: a big part is
// never held whole.
template <typename F>
void ReadDecoded(GMimePart* part, F&& step) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return;
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  if (!raw) return;
  g_mime_stream_reset(raw);
  TGPtr<GMimeStream> decoded(g_mime_stream_filter_new(raw));
  const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
  if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
      encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
    TGPtr<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter.get());
  }
  std::string buffer(65536, '\0');
  for (;;) {
    const ssize_t n = g_mime_stream_read(decoded.get(), buffer.data(), buffer.size());
    if (n <= 0) break;
    step(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

std::size_t DecodedSize(GMimePart* part) {
  std::size_t size = 0;
  ReadDecoded(part, [&size](std::string_view step) { size += step.size(); });
  return size;
}

// RFC 3676 read line by line: a line ending in a blank continues in the
// next one of the same quote depth; DelSp drops that blank; a leading blank
// is stuffing. Fed in pieces that end at a line end; the last may not.
class TUnflow {
public:
  explicit TUnflow(bool delSp) : FDelSp(delSp) {}

  void Feed(std::string_view text, std::string& out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      Line(text.substr(pos, end - pos), out);
      pos = end + 1;
    }
  }
  void Finish(std::string& out) { Flush(out); }

private:
  void Line(std::string_view line, std::string& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int quote = 0;
    while (!line.empty() && line.front() == '>') {
      ++quote;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (FDepth >= 0 && quote != FDepth) Flush(out);
    FDepth = quote;
    const bool flowed = !line.empty() && line.back() == ' ' && line != "-- ";
    if (flowed && FDelSp) line.remove_suffix(1);
    FParagraph += line;
    if (!flowed) Flush(out);
  }
  void Flush(std::string& out) {
    if (FDepth < 0) return;
    out += std::string(FDepth, '>');
    if (FDepth > 0 && !FParagraph.empty()) out += ' ';
    out += FParagraph;
    out += "\r\n";
    FParagraph.clear();
    FDepth = -1;
  }

  bool FDelSp;
  std::string FParagraph;
  int FDepth = -1;
};

// CR, LF and CR LF all made CR LF, in pieces; a CR at the end of a piece
// waits for the next one, which may begin with its LF.
class TCrLfLines {
public:
  void Feed(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size() + text.size() / 32 + 2);
    for (char c : text) {
      if (FCr) {
        out += "\r\n";
        FCr = false;
        if (c == '\n') continue;
      }
      FOpen = c != '\r' && c != '\n';
      if (c == '\r') FCr = true;
      else if (c == '\n') out += "\r\n";
      else out += c;
    }
  }
  // A last line gets its line end.
  void Finish(std::string& out) {
    if (FCr || FOpen) out += "\r\n";
    FCr = FOpen = false;
  }

private:
  bool FCr = false;
  bool FOpen = false;
};

bool IsTextPlain(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  return GMIME_IS_PART(object) && (!type || g_mime_content_type_is_type(type, "text", "plain"));
}

// The leaves a reader would see: an alternative counts as its text/plain
// form (else its first).
void CollectLeaves(GMimeObject* object, std::vector<GMimeObject*>& leaves) {
  if (!GMIME_IS_MULTIPART(object)) {
    leaves.push_back(object);
    return;
  }
  GMimeMultipart* multipart = GMIME_MULTIPART(object);
  const int count = g_mime_multipart_get_count(multipart);
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (type && g_mime_content_type_is_type(type, "multipart", "alternative")) {
    for (int i = 0; i < count; ++i) {
      GMimeObject* child = g_mime_multipart_get_part(multipart, i);
      if (IsTextPlain(child)) {
        leaves.push_back(child);
        return;
      }
    }
    if (count > 0) CollectLeaves(g_mime_multipart_get_part(multipart, 0), leaves);
    return;
  }
  for (int i = 0; i < count; ++i) CollectLeaves(g_mime_multipart_get_part(multipart, i), leaves);
}

// Charsets a LF byte may cut between characters; the wide ones are
// converted whole.
bool CutsAtLineEnds(const TCharset& charset) {
  for (std::string_view wide : {"UTF-16", "UTF-32", "UCS-2", "UCS-4", "UTF-7", "UTF16", "UTF32", "UCS2", "UCS4", "UTF7"})
    if (charset.Iconv.size() >= wide.size() && SameText(charset.Iconv.substr(0, wide.size()), wide)) return false;
  return true;
}

// The text part appended to `out` in the target charset. Read in steps,
// each converted up to its last line end, so the part is held only in its
// final form.
void AppendPartText(GMimePart* part, const TCharset& unlabelled, const TCharset& target, std::string& out) {
  GMimeObject* object = GMIME_OBJECT(part);
  const TCharset charset = LabelCharset(g_mime_object_get_content_type_parameter(object, "charset"), unlabelled);
  const char* format = g_mime_object_get_content_type_parameter(object, "format");
  const bool flowed = format && SameText(format, "flowed");
  const char* delSp = g_mime_object_get_content_type_parameter(object, "delsp");
  TUnflow unflow(delSp && SameText(delSp, "yes"));
  TCrLfLines crlf;
  const bool cut = CutsAtLineEnds(charset);
  std::string pending, lines;
  auto convert = [&](std::string_view piece) {
    if (piece.empty()) return;
    lines.clear();
    const std::string utf8 = ConvertCharset(piece, charset, charsets::Utf8);
    if (flowed) unflow.Feed(utf8, lines);
    else crlf.Feed(utf8, lines);
    out += ConvertCharset(lines, charsets::Utf8, target);
  };
  ReadDecoded(part, [&](std::string_view step) {
    pending += step;
    if (!cut) return;
    // Flowed text is read by LF-ended lines; plain text may end a line by CR too.
    const std::size_t end = flowed ? pending.rfind('\n') : pending.find_last_of("\r\n");
    if (end == std::string::npos) return;
    convert(std::string_view(pending).substr(0, end + 1));
    pending.erase(0, end + 1);
  });
  convert(pending);
  pending = std::string();
  lines.clear();
  if (flowed) unflow.Finish(lines);
  else crlf.Finish(lines);
  out += ConvertCharset(lines, charsets::Utf8, target);
}

std::string NotCarriedLine(GMimeObject* object) {
  std::string name;
  std::size_t size = 0;
  if (GMIME_IS_PART(object)) {
    const char* file = g_mime_part_get_filename(GMIME_PART(object));
    if (file) name = file;
    size = DecodedSize(GMIME_PART(object));
  }
  if (name.empty()) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    TGString mime(type ? g_mime_content_type_get_mime_type(type) : nullptr);
    name = mime ? mime.get() : "part";
  }
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return "[attachment " + name + ", " + std::to_string((size + 1023) / 1024) + " KB, not carried]\r\n";
}

}  // namespace

std::vector<std::string> RawHeaderLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if ((line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
      lines.back() += line;
      continue;
    }
    lines.emplace_back(line);
  }
  return lines;
}

TMimeText ParseMimeText(std::string_view text, const TCharset& unlabelled, const TCharset& target) {
  EnsureGMime();
  std::unique_ptr<GMimeParserOptions, TOptionsFree> options(g_mime_parser_options_new());
  // The parser reads the caller's bytes where they are: a stream over them
  // that does not own them (GMime only reads it, and every part's content
  // is a window on it), released after the stream and the message.
  std::unique_ptr<GByteArray, TBorrowedBytes> bytes(
      g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(text.data())), text.size()));
  TGPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes.get()));
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
  TGPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  TGPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
  TMimeText result;
  if (!message) {
    // No header GMime could read (an empty text): what there is is body.
    std::string_view body = text;
    if (body.starts_with("\r\n")) body.remove_prefix(2);
    else if (body.starts_with("\n")) body.remove_prefix(1);
    std::string lines;
    TCrLfLines crlf;
    crlf.Feed(body, lines);
    crlf.Finish(lines);
    result.Body = ConvertCharset(lines, unlabelled, target);
    return result;
  }
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* name = g_mime_header_get_name(header);
    const char* raw = g_mime_header_get_raw_value(header);
    if (!name || NamedIn(name, kLeftOut)) continue;
    const std::string value = HeaderValue(options.get(), name, raw ? raw : "", unlabelled);
    result.Headers.push_back(ConvertCharset(std::string(name) + ": " + value, charsets::Utf8, target));
  }

  std::vector<GMimeObject*> leaves;
  if (GMimeObject* body = g_mime_message_get_mime_part(message.get())) CollectLeaves(body, leaves);
  // The first text part leads; every part left out is named after it.
  std::string notCarried;
  bool textTaken = false;
  for (GMimeObject* leaf : leaves) {
    if (!textTaken && IsTextPlain(leaf)) {
      AppendPartText(GMIME_PART(leaf), unlabelled, target, result.Body);
      textTaken = true;
      continue;
    }
    notCarried += NotCarriedLine(leaf);
  }
  result.Body += ConvertCharset(notCarried, charsets::Utf8, target);
  return result;
}
