// A whole 74-minute audio disc (20 pre-emphasised tracks) ripped from the emulated drive
// to WAV files with overlap synchronisation and de-emphasis on, over each transport. The
// speed is given as a multiple of real time ("x_realtime"); the ripper must stay far ahead
// of any drive (above 500x), so that only the drive sets the pace. Beside it, the CPU the
// whole process spends per drive command ("cpu_per_command"), on the rip and on the audio
// read alone: the ASPI path is to cost no more than a little over pass-through's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/Audioripper.h"
#include "drive/Cdbbuild.h"
#include "drive/Kraspi.h"
#include "emulator/EmulatedDrive.h"
#include "platform/Clock.h"
#include "platform/EmulatedScsiDevice.h"
#include "platform/Machine.h"
#include "sector/Datasector.h"
#include "worker/Headlessprogressview.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTracks = 20;
constexpr int32_t kTrackSectors = 16650;  // 20 x 16650 = 333,000 sectors, 74 minutes
constexpr int32_t kDiscSectors = kTracks * kTrackSectors;
constexpr double kDiscSeconds = kDiscSectors / 75.0;

// Music-like audio held once in memory (783 MB): two slowly moving tones and noise.
class AudioStore : public emu::SectorStore {
 public:
  AudioStore() : Data(size_t{kDiscSectors} * kRawSectorSize) {
    auto* samples = reinterpret_cast<int16_t*>(Data.data());
    uint32_t noise = 12345;
    const size_t frames = Data.size() / 4;
    for (size_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(f) / 44100.0;
      noise = noise * 1664525u + 1013904223u;
      const double n = static_cast<int16_t>(noise >> 16) / 8.0;
      samples[2 * f] = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * (220 + 30 * std::sin(t)) * t) + n);
      samples[2 * f + 1] = static_cast<int16_t>(7000 * std::sin(2 * std::numbers::pi * 3300 * t) - n);
    }
  }
  int32_t SectorCount() const override { return kDiscSectors; }
  const uint8_t* Main(int32_t lba) const override {
    return lba >= 0 && lba < kDiscSectors ? Data.data() + size_t(lba) * kRawSectorSize : nullptr;
  }
  const uint8_t* Sub(int32_t) const override { return nullptr; }

 private:
  std::vector<uint8_t> Data;
};

std::shared_ptr<emu::EmulatedDrive> Drive() {
  static const std::shared_ptr<emu::EmulatedDrive> drive = [] {
    auto disc = std::make_shared<emu::Disc>();
    disc->Store = std::make_shared<AudioStore>();
    disc->Layout.push_back({0, kDiscSectors, emu::SectorKind::Audio, /*Control=*/0x01});
    return std::make_shared<emu::EmulatedDrive>(disc);
  }();
  return drive;
}

// Counts the commands that reach the drive.
class CountingDevice : public platform::ScsiDevice {
 public:
  explicit CountingDevice(std::shared_ptr<platform::ScsiDevice> inner) : Inner(std::move(inner)) {}
  platform::ExecResult Execute(std::span<const uint8_t> cdb, platform::DataDirection direction,
                               std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    Count.fetch_add(1, std::memory_order_relaxed);
    return Inner->Execute(cdb, direction, buffer, timeoutMs);
  }
  bool EndsWithinTimeout() const override { return Inner->EndsWithinTimeout(); }
  std::atomic<uint64_t> Count{0};

 private:
  std::shared_ptr<platform::ScsiDevice> Inner;
};

enum class TTransport { Aspi, PassThrough };

// The emulated drive alone on the machine: "D:" by letter, adapter 0 target 0 over ASPI.
class BenchMachine {
 public:
  explicit BenchMachine(TTransport transport) {
    platform::MachineConfig config;
    config.SysfsRoot = "/nonexistent-sysfs";
    config.DevRoot = "/nonexistent-dev";
    config.ReadEnvironment = false;
    platform::VirtualDrive drive = platform::EmulatedVirtualDrive(Drive());
    Counter = std::make_shared<CountingDevice>(drive.Device);
    drive.Device = Counter;
    config.VirtualDrives.push_back(drive);
    Override = std::make_unique<platform::MachineOverride>(std::make_shared<platform::Machine>(config));
    Setting.UseSpti = transport == TTransport::PassThrough;
    Usable = transport == TTransport::PassThrough || LoadAspi();
  }
  uint64_t Commands() const { return Counter->Count.load(); }

  TDriveSetting Setting;
  bool Usable = false;

 private:
  std::shared_ptr<CountingDevice> Counter;
  std::unique_ptr<platform::MachineOverride> Override;
};

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_RipWholeDisc(benchmark::State& state, TTransport transport) {
  BenchMachine machine(transport);
  if (!machine.Usable) return state.SkipWithError("no ASPI manager");
  // The drive's pauses (spin-up, Interval) are the drive's pace, not the ripper's.
  platform::ClockOverride clock(std::make_shared<platform::FakeClock>());

  char pattern[] = "/tmp/qnl-bench-rip-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  THeadlessProgressView view;
  TAudioRipper ripper(dir / "rip_log.txt");
  ripper.SetProgressView(&view);
  TDriveSetting setting = machine.Setting;
  setting.ReadAtOnce = 26;
  setting.Overlaps = 2;
  setting.Compares = 1;
  ripper.SetDrive(TKrCdRom(std::string("D:")), setting);
  ripper.DeEmph = 1;

  bool done = true;
  const uint64_t commandsBefore = machine.Commands();
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    for (int32_t t = 0; t < kTracks; ++t) {
      TCdTrack track{1, static_cast<uint8_t>(t + 1), 150 + int64_t{t} * kTrackSectors,
                     150 + int64_t{t + 1} * kTrackSectors, dtAudio, fsCddaEmph};
      ripper.FileName = (dir / "track.wav").string();
      done = ripper.StartRip(track) && done;
      fs::remove(ripper.FileName);
    }
  }
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  const auto commands = static_cast<double>(machine.Commands() - commandsBefore);
  fs::remove_all(dir);
  if (!done) state.SkipWithError("a rip failed");
  state.counters["x_realtime"] =
      benchmark::Counter(kDiscSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_per_command"] = benchmark::Counter(commands > 0 ? cpu / commands : 0);
}
BENCHMARK_CAPTURE(BM_RipWholeDisc, pass_through, TTransport::PassThrough)
    ->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_RipWholeDisc, aspi, TTransport::Aspi)
    ->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1);

// One READ CD of the ripper's 26 sectors a command, walking over the disc: the CPU
// column (the whole process's) is the cost of one command on its transport.
void BM_AudioReadCommand(benchmark::State& state, TTransport transport) {
  BenchMachine machine(transport);
  if (!machine.Usable) return state.SkipWithError("no ASPI manager");
  const TScsiExec exec = TransportFor(machine.Setting);
  const TKrCdRom drive(std::string("D:"));
  constexpr uint32_t kCount = 26;
  std::vector<uint8_t> buffer(size_t{kCount} * kRawSectorSize);
  int64_t frame = 150;
  bool good = true;
  for (auto _ : state) {
    good = CdbReadCd(exec, drive, frame, kCount, /*subChannel=*/0, buffer.data(), kReadTimeoutMs).Good() && good;
    frame = frame + kCount < 150 + kDiscSectors - kCount ? frame + kCount : 150;
  }
  if (!good) state.SkipWithError("a read failed");
}
BENCHMARK_CAPTURE(BM_AudioReadCommand, pass_through, TTransport::PassThrough)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_AudioReadCommand, aspi, TTransport::Aspi)->MeasureProcessCPUTime();

}  // namespace
