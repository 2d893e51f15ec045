// Hostile bytes into a session's input side: the line reader and the message
// reader over a transport that hands the bytes over in pieces of
// input-chosen sizes, the argument split of the command table, and the
// block writer, which must stuff as DotStuff does and never end a block early.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "comp/DotStuffing.h"
#include "comp/gwCommandTable.h"
#include "comp/gwLineReader.h"
#include "comp/gwTextWriter.h"
#include "comp/gwTransport.h"

namespace {

// The input as a byte stream cut into pieces; the first byte sets the size.
class TPieceTransport : public TgwTransport {
public:
  TPieceTransport(std::string_view bytes, std::size_t piece) : FBytes(bytes), FPiece(piece) {}

  TgwReadSome ReadSome(char* into, std::size_t size, int) override {
    if (FBytes.empty()) {
      FOpen = false;
      return {0, ioClosed};
    }
    const std::size_t n = std::min({size, FPiece, FBytes.size()});
    std::memcpy(into, FBytes.data(), n);
    FBytes.remove_prefix(n);
    return {n, ioOk};
  }
  TgwIoResult WriteAll(std::string_view, int) override { return FOpen ? ioOk : ioClosed; }
  void Close() override { FOpen = false; }
  bool Connected() const override { return FOpen; }

private:
  std::string_view FBytes;
  std::size_t FPiece;
  bool FOpen = true;
};

class TStringSink : public TgwTextSink {
public:
  void TextWrite(std::string_view stuffed) override { Bytes += stuffed; }
  void TextFinish() override {}
  std::string Bytes;
};

void CheckWriter(std::string_view text, std::size_t piece) {
  TStringSink sink;
  TgwTextWriter writer(sink);
  for (std::size_t pos = 0; pos < text.size(); pos += piece) writer.Write(text.substr(pos, piece));
  writer.Finish();
  const std::string whole = DotStuff(text) + ".\r\n";
  if (sink.Bytes != whole) std::abort();
  // The only "." line is the last one.
  const std::string_view stuffed(whole.data(), whole.size() - 3);
  if (stuffed.starts_with(".\r\n") || stuffed.find("\n.\r\n") != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::size_t msgLimit = data[1] * 16u;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  TPieceTransport transport(bytes, piece);
  TgwLineReader reader(&transport);
  for (bool message = false; transport.Connected(); message = !message) {
    if (message) {
      const TgwReadMsgResult msg = reader.ReadMsg(msgLimit, -1);
      if (msg.TooLarge && !msg.Text.empty()) std::abort();
      // The limit counts the text as the client meant it: unstuffed, without
      // the terminator.
      if (!msg.TooLarge && msg.Complete && DotUnstuff(msg.Text).size() > msgLimit) std::abort();
      continue;
    }
    const TgwReadLine line = reader.ReadLine(-1);
    if (line.Line.size() > MaxCommandLine) std::abort();
    const std::string_view trimmed = line.Line;
    for (const std::string_view word : {"LIST", "AUTHINFO PASS", "GROUP"})
      if (IsCommand(word, trimmed)) CommandArgument(word, trimmed);
  }
  CheckWriter(bytes, piece);
  return 0;
}
