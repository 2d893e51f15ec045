// Costs of the FTN data model on the paths a posting or a mail takes: one
// serial per message (flushed to disk), packing a message, importing kludges,
// and writing a packet (temporary file, fsync, rename).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ftn/FTNPKT.h"
#include "ftn/Kludges.h"
#include "ftn/MsgIdSerial.h"

namespace {

// Each call makes a new unique directory under the system temp folder and throws when mkdtemp
// fails.
std::string TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mgbench.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// One message with AREA: and MSGID: kludges and 40 body lines of 60 bytes, used by both the
// packing and the packet benchmarks.
std::unique_ptr<TFTNMsg> SampleMessage() {
  auto m = std::make_unique<TFTNMsg>();
  m->SetFromName("Ivan Petrov");
  m->SetToName("All");
  m->SetSubject("Benchmark");
  m->SetOrigAddr(TCommonAddress("2:5020/1.5"));
  m->SetDestAddr(TCommonAddress("2:5020/9999"));
  m->Kludges.KludgeByName("AREA:").SetValue("SU.GENERAL");
  m->Kludges.KludgeByName("MSGID:").SetValue("2:5020/1.5 6b3e1001");
  for (int i = 0; i < 40; ++i) m->Body.AddLine(std::string(60, 'x'));
  m->TearLine = "Marlgate";
  m->OriginText = "Bench";
  return m;
}

// Next is called on a counter file in a fresh directory, and the directory is removed after the
// run.
void BM_MsgIdSerialNext(benchmark::State& state) {
  const std::string dir = TempDir();
  TMsgIdSerial serial(dir + "/mg.msgid");
  for (auto _ : state) benchmark::DoNotOptimize(serial.Next());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MsgIdSerialNext);

void BM_PackMessage(benchmark::State& state) {
  auto m = SampleMessage();
  for (auto _ : state) benchmark::DoNotOptimize(m->PackedBytes());
}
BENCHMARK(BM_PackMessage);

void BM_ImportKludges(benchmark::State& state) {
  // The literal is split before CHRS and FMPT because C and F are hex digits and would otherwise
  // be read as part of the \x01 escape.
  const std::string block =
      "\x01MSGID: 2:5020/1.5 6b3e1001\x01REPLY: 2:5020/50 5a000001\x01PID: Marlgate 0.1"
      "\x01" "CHRS: CP866 2\x01TZUTC: 0300\x01" "FMPT 5";
  for (auto _ : state) {
    TKludges k(block);
    benchmark::DoNotOptimize(k.GetMsgId());
  }
}
BENCHMARK(BM_ImportKludges);

void BM_WritePacket(benchmark::State& state) {
  const std::string dir = TempDir();
  TFTNPKT pkt;
  pkt.SetPath(dir);
  // state.range(0) is the Arg value, so packets of 1 and of 100 messages are measured.
  for (int i = 0; i < state.range(0); ++i) pkt.Messages.push_back(SampleMessage());
  for (auto _ : state) {
    const std::string path = pkt.WriteToFile();
    // Removing each written packet is left out of the timing and keeps the directory from filling
    // up.
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WritePacket)->Arg(1)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
