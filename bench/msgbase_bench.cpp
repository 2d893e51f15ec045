// Reading speed of the message bases as a news session uses them: open and
// read every record in order (all fields, both memo texts, KOI8-R conversion),
// and look up random message numbers. Bases of 20,000 messages with 1-3 KB
// texts are generated here, or taken from MG_BENCH_JAM / MG_BENCH_SQUISH
// (a base path without extension, e.g. one tossed by crashmail; see
// bench/msgbase_bench.py).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "comp/Transliterates.h"
#include "msgbase/JAMBase.h"
#include "msgbase/SquishBase.h"
#include "support/JamBuilder.h"
#include "support/SquishWriter.h"

namespace {

constexpr int BaseSize = 20000;
constexpr int Lookups = 5000;

// Writes the bytes in binary, replacing any file there; the temporary stream closes at the end of
// the statement, so the file is complete before a base opens it.
void Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Appends random words until the text reaches a length drawn from 1024 to 3072 bytes, so it can
// overshoot by one word and its separator, then adds a tearline and an origin line; the callers'
// fixed seeds give the same texts on every run.
std::string RandomText(std::mt19937& rng) {
  static const std::string words[] = {"\x8f\xe0\xa8\xa2\xa5\xe2", "FidoNet", "\xe1\xae\xae\xa1\xe9\xa5\xad\xa8\xa5",
                                      "echo", "\xe2\xa5\xaa\xe1\xe2", "gateway", "> quote", "Linux"};
  std::uniform_int_distribution<int> len(1024, 3072), word(0, 7);
  const int target = len(rng);
  std::string text;
  while (static_cast<int>(text.size()) < target) {
    text += words[word(rng)];
    // The test runs after the word is added: a size of 143 gives 143 % 70 = 3, under 8, so a CR
    // follows, while 150 gives 10 and a space, which breaks lines near each multiple of 70.
    text += text.size() % 70 < 8 ? '\r' : ' ';
  }
  return text + "\r--- bench\r * Origin: Bench (2:5020/1)\r";
}

// One directory per process, named by its pid, created on the first call and shared by both
// generated bases; main removes it at the end.
const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("mgbench." + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// An environment path is returned on every call without generating anything; otherwise the static
// lambda builds and saves the base on the first call only, and every Squish benchmark reuses it.
std::string SquishPath() {
  if (const char* p = std::getenv("MG_BENCH_SQUISH")) return p;
  static const std::string path = [] {
    std::mt19937 rng(1);
    mgtest::TSquishWriter w;
    for (int i = 0; i < BaseSize; ++i) {
      mgtest::TSquishTestMsg m;
      m.From = "Sender " + std::to_string(i % 97);
      m.Subj = "Subject " + std::to_string(i);
      m.Control = "\x01MSGID: 2:5020/1 " + std::to_string(100000 + i) + "\x01PID: bench";
      m.Text = RandomText(rng);
      // Months cycle 1 to 12 and days 1 to 28, so every date exists.
      m.WrittenDate = mgtest::DosDate(2024, 1 + i % 12, 1 + i % 28);
      // Worked: i = 99 gives 100 and i = 100 gives 102, skipping 101; the last, i = 19999, gives
      // 20199.
      m.UMsgId = static_cast<std::uint32_t>(1 + i + i / 100);  // holes, as after purges
      w.Messages.push_back(std::move(m));
    }
    w.GapBetweenFrames = 16;
    w.Build();
    const std::string p = (WorkDir() / "squish").string();
    Save(p + ".sqd", w.Sqd);
    Save(p + ".sqi", w.Sqi);
    return p;
  }();
  return path;
}

std::string JamPath() {
  // The same scheme as SquishPath with its own seed, so the JAM texts differ from the Squish ones.
  if (const char* p = std::getenv("MG_BENCH_JAM")) return p;
  static const std::string path = [] {
    std::mt19937 rng(2);
    mgtest::TJamBuilder b;
    for (int i = 0; i < BaseSize; ++i) {
      auto m = mgtest::JamEcho("Sender " + std::to_string(i % 97), "All", "Subject " + std::to_string(i),
                               "2:5020/1 " + std::to_string(100000 + i), RandomText(rng));
      // Four more subfields on every message beside what JamEcho builds, so each header read
      // carries more data.
      m.Subfields.push_back({7, "bench"});
      m.Subfields.push_back({2000, "TZUTC: 0300"});
      m.Subfields.push_back({2001, "SEEN-BY: 5020/1 2 3 4 5"});
      m.Subfields.push_back({2002, "PATH: 5020/1"});
      b.Messages.push_back(std::move(m));
    }
    b.ActiveCount = 938886596;  // as crashmail leaves it
    b.Build();
    const std::string p = (WorkDir() / "jam").string();
    Save(p + ".jhr", b.Jhr);
    Save(p + ".jdx", b.Jdx);
    Save(p + ".jdt", b.Jdt);
    return p;
  }();
  return path;
}

// The OnTransliterate handler: the base and the flag are ignored and the text is converted in
// place with DosToKoi.
void Koi(TFTNDataSet&, std::string& text, bool) { DosToKoi(text); }

// What a session reads of each article: every field, both memos.
std::size_t ReadRecord(TFTNDataSet& base) {
  // Integer fields add only their low bit, so every value is read while the sum mostly counts
  // string bytes; the total exists to keep the reads from being optimised away.
  std::size_t bytes = 0;
  for (const auto& f : base.Fields()) {
    auto v = base.FieldByName(f.Name);
    if (f.Type == TFieldKind::fkString) bytes += v.AsString().size();
    else if (f.Type == TFieldKind::fkInteger || f.Type == TFieldKind::fkWord || f.Type == TFieldKind::fkAutoInc)
      bytes += static_cast<std::size_t>(v.AsInteger() & 1);
  }
  return bytes + base.Kludges().size() + base.Text().size();
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

template <class TBase>
void ReadAllInOrder(benchmark::State& state, const std::string& path, bool backward = false) {
  std::int64_t records = 0;
  std::size_t peakHeap = 0;
  for (auto _ : state) {
    // The heap is measured from before Open, so the peak includes what the open base holds,
    // sampled every 1000 records across all iterations.
    const std::size_t heapBefore = HeapInUse();
    TBase base;
    base.OnTransliterate = Koi;
    base.SetPath(path);
    base.Open();
    std::size_t bytes = 0;
    auto step = [&] {
      bytes += ReadRecord(base);
      if (++records % 1000 == 0) peakHeap = std::max(peakHeap, HeapInUse() - heapBefore);
    };
    // Forwards as XOVER reads; backwards as NEWNEWS and the Message-ID search do.
    if (backward) {
      for (base.Last(); !base.Bof(); base.Prior()) step();
    } else {
      for (base.First(); !base.Eof(); base.Next()) step();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["records"] = base.RecordCount();
    // After the walk the cursor must rest on the far end, record 1 going backward or RecordCount
    // going forward; anything else marks the run as failed.
    if (base.GetRecNo() != (backward ? 1 : base.RecordCount())) state.SkipWithError("the walk stopped early");
  }
  state.SetItemsProcessed(records);
  state.counters["heap_KB"] = static_cast<double>(peakHeap) / 1024;
  // ru_maxrss is the peak of the whole process, in kilobytes on Linux, so it includes base
  // generation and every benchmark run before this one.
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["maxrss_KB"] = static_cast<double>(ru.ru_maxrss);
}

template <class TBase>
void FindRandom(benchmark::State& state, const std::string& path) {
  // The base is opened and the numbers drawn before timing starts, so only FindByMsgNom and
  // reading the text are measured.
  TBase base;
  base.OnTransliterate = Koi;
  base.SetPath(path);
  base.Open();
  std::vector<int> numbers;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, base.RecordCount() - 1);
  // Numbers are taken from the base itself through GetMsgNo with a fixed seed, whatever gaps its
  // numbering has.
  for (int i = 0; i < Lookups; ++i) numbers.push_back(base.GetMsgNo(pick(rng)));
  std::int64_t found = 0;
  for (auto _ : state) {
    for (int n : numbers) {
      if (!base.FindByMsgNom(n)) state.SkipWithError("a number was not found");
      benchmark::DoNotOptimize(base.Text().size());
      ++found;
    }
  }
  state.SetItemsProcessed(found);
}

// Each wrapper calls the path function when it runs, so a base is generated by the first benchmark
// that needs it, not at registration.
void BM_SquishReadAllInOrder(benchmark::State& s) { ReadAllInOrder<TSquishBase>(s, SquishPath()); }
void BM_SquishFindByMsgNom5000(benchmark::State& s) { FindRandom<TSquishBase>(s, SquishPath()); }
void BM_JAMReadAllInOrder(benchmark::State& s) { ReadAllInOrder<TJAMBase>(s, JamPath()); }
void BM_JAMFindByMsgNom5000(benchmark::State& s) { FindRandom<TJAMBase>(s, JamPath()); }
void BM_SquishReadAllBackward(benchmark::State& s) { ReadAllInOrder<TSquishBase>(s, SquishPath(), true); }
void BM_JAMReadAllBackward(benchmark::State& s) { ReadAllInOrder<TJAMBase>(s, JamPath(), true); }

// Open alone: the index walk (JAM reads every message header for the deleted bit).
template <class TBase>
void OpenOnly(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    TBase base;
    base.OnTransliterate = Koi;
    base.SetPath(path);
    base.Open();
    benchmark::DoNotOptimize(base.RecordCount());
  }
}
void BM_SquishOpen(benchmark::State& s) { OpenOnly<TSquishBase>(s, SquishPath()); }
void BM_JAMOpen(benchmark::State& s) { OpenOnly<TJAMBase>(s, JamPath()); }

}  // namespace

BENCHMARK(BM_SquishReadAllInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishReadAllBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishFindByMsgNom5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JAMReadAllInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JAMReadAllBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JAMFindByMsgNom5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JAMOpen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The generated bases are removed unless both come from the environment; the error-code overload
  // keeps a failed removal from throwing.
  if (!std::getenv("MG_BENCH_SQUISH") || !std::getenv("MG_BENCH_JAM")) {
    std::error_code ec;
    std::filesystem::remove_all(WorkDir(), ec);
  }
  return 0;
}
