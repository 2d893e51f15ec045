// Writes a starting corpus per fuzzer from the test builders: well-formed
// bases in the shapes real tossers leave, so the fuzzers start deep inside
// the formats instead of at the signature checks.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/JamBuilder.h"
#include "support/SquishWriter.h"

namespace {

// The two-byte little-endian length written first is the prefix that mgfuzz::TakeSized reads back
// to cut the input.
void Put(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& part) {
  out.push_back(static_cast<std::uint8_t>(part.size()));
  out.push_back(static_cast<std::uint8_t>(part.size() >> 8));
  out.insert(out.end(), part.begin(), part.end());
}

// Creates the fuzzer's folder first, so each seed lands at root/fuzzer/name.
void Save(const std::filesystem::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
}

// Builds a 190-byte zeroed header holding the three names and, at bytes 166..167, the
// low-byte-first destination node. The kludges, the text and a closing NUL follow it.
std::vector<std::uint8_t> StoredMsg(const std::string& kludges, const std::string& text, std::uint16_t destNode) {
  std::vector<std::uint8_t> m(190, 0);
  const std::string names[] = {"From Name", "To Name", "Subject"};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    std::copy(names[i].begin(), names[i].end(), m.begin() + static_cast<std::ptrdiff_t>(at));
    // The names start at offsets 0, 36 and 72.
    at += i < 2 ? 36 : 72;
  }
  m[166] = static_cast<std::uint8_t>(destNode);
  m[167] = static_cast<std::uint8_t>(destNode >> 8);
  m.insert(m.end(), kludges.begin(), kludges.end());
  m.insert(m.end(), text.begin(), text.end());
  m.push_back(0);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // The one argument is the corpus root; any other argument count exits with 2.
  if (argc != 2) return 2;
  const std::filesystem::path root = argv[1];

  // Shape 0 is the plain base. Shapes 1 to 3 each change one thing: a gap between frames, the free
  // frame after setting, or an extra index entry.
  for (int shape = 0; shape < 4; ++shape) {
    mgtest::TSquishWriter w;
    for (int i = 0; i < 3; ++i) {
      mgtest::TSquishTestMsg m;
      m.Control = "\x01MSGID: 2:5020/1 1234abcd\x01PID: test";
      m.Text = "Hello\rWorld " + std::to_string(i) + "\r";
      m.WrittenDate = mgtest::DosDate(2024, 1, 2);
      w.Messages.push_back(m);
    }
    if (shape == 1) w.GapBetweenFrames = 17;
    if (shape == 2) w.FreeFrameAfter = 0;
    if (shape == 3) w.ExtraIndexEntries = {{0, 0xFFFFFFFF, 0}};
    w.Build();
    std::vector<std::uint8_t> in;
    // The .sqi part is sized and the .sqd part is the rest, the order SquishBase_fuzz cuts the
    // input in.
    Put(in, w.Sqi);
    in.insert(in.end(), w.Sqd.begin(), w.Sqd.end());
    Save(root / "squish", "seed" + std::to_string(shape), in);
  }

  for (int shape = 0; shape < 3; ++shape) {
    mgtest::TJamBuilder b;
    b.Messages = {mgtest::JamEcho("Ivan", "All", "Hi", "2:5020/1 1", "one\r"),
                  mgtest::JamEcho("Petr", "Ivan", "Re: Hi", "2:5020/2 2", "two\r")};
    b.Messages[1].Subfields.push_back({2000, "REPLY: 2:5020/1 1"});
    if (shape == 1) b.Messages[0].Attr = 0x80000000u;
    if (shape == 2) b.ExtraIndexEntries = {{0xFFFFFFFF, 0xFFFFFFFF}};
    b.Build();
    std::vector<std::uint8_t> in;
    // The .jdx and .jdt parts are sized and the .jhr part is the rest, as JAMBase_fuzz expects.
    Put(in, b.Jdx);
    Put(in, b.Jdt);
    in.insert(in.end(), b.Jhr.begin(), b.Jhr.end());
    Save(root / "jam", "seed" + std::to_string(shape), in);
  }

  std::vector<std::uint8_t> in;
  // The first message, sized, becomes 1.msg in MsgBase_fuzz; it carries INTL and MSGID kludges and
  // destination node 9999. The second message, with no kludges, becomes 2.MSG.
  Put(in, StoredMsg("\x01INTL 2:5020/9999 2:5020/1\r\x01MSGID: 2:5020/1 1\r", "Hello\r", 9999));
  auto second = StoredMsg("", "No kludges\r", 1);
  in.insert(in.end(), second.begin(), second.end());
  Save(root / "msg", "seed0", in);
  return 0;
}
