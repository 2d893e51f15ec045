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

std::string DecodedContent(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  TGPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// RFC 3676: a line ending in a blank continues in the next one of the
// same quote depth; DelSp drops that blank; a leading blank is stuffing.
std::string Unflow(std::string_view text, bool delSp) {
  std::string out;
  std::string paragraph;
  int depth = -1;
  auto flush = [&] {
    if (depth < 0) return;
    out += std::string(depth, '>');
    if (depth > 0 && !paragraph.empty()) out += ' ';
    out += paragraph;
    out += "\r\n";
    paragraph.clear();
    depth = -1;
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int quote = 0;
    while (!line.empty() && line.front() == '>') {
      ++quote;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (depth >= 0 && quote != depth) flush();
    depth = quote;
    const bool flowed = !line.empty() && line.back() == ' ' && line != "-- ";
    if (flowed && delSp) line.remove_suffix(1);
    paragraph += line;
    if (!flowed) flush();
  }
  flush();
  return out;
}

// Lines ended by CR LF whatever the client sent.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
  return out;
}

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

std::string PartText(GMimePart* part, const TCharset& unlabelled) {
  GMimeObject* object = GMIME_OBJECT(part);
  const TCharset charset = LabelCharset(g_mime_object_get_content_type_parameter(object, "charset"), unlabelled);
  std::string text = ConvertCharset(DecodedContent(part), charset, charsets::Utf8);
  const char* format = g_mime_object_get_content_type_parameter(object, "format");
  if (format && SameText(format, "flowed")) {
    const char* delSp = g_mime_object_get_content_type_parameter(object, "delsp");
    return Unflow(text, delSp && SameText(delSp, "yes"));
  }
  return WithCrLf(text);
}

std::string NotCarriedLine(GMimeObject* object) {
  std::string name;
  std::size_t size = 0;
  if (GMIME_IS_PART(object)) {
    const char* file = g_mime_part_get_filename(GMIME_PART(object));
    if (file) name = file;
    size = DecodedContent(GMIME_PART(object)).size();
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
  TGPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  TGPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  TGPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
  TMimeText result;
  if (!message) {
    // No header GMime could read (an empty text): what there is is body.
    std::string_view body = text;
    if (body.starts_with("\r\n")) body.remove_prefix(2);
    else if (body.starts_with("\n")) body.remove_prefix(1);
    result.Body = ConvertCharset(WithCrLf(body), unlabelled, target);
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
  std::string utf8;
  bool textTaken = false;
  for (GMimeObject* leaf : leaves) {
    if (!textTaken && IsTextPlain(leaf)) {
      utf8 = PartText(GMIME_PART(leaf), unlabelled) + utf8;
      textTaken = true;
      continue;
    }
    utf8 += NotCarriedLine(leaf);
  }
  result.Body = ConvertCharset(utf8, charsets::Utf8, target);
  return result;
}
