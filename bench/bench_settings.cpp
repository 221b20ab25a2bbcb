// Loading the settings and a track list from files of many short lines, as large as the
// reader takes (a hand-edited, damaged or hostile file): the time of one load. A load of
// the largest file must stay well under a second.
#include <benchmark/benchmark.h>

#include <string>

#include "app/Global.h"
#include "app/Settingsfiles.h"
#include "app/Tracklistfile.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

// `bytes` of short key lines after `head`.
std::string ShortLines(std::string head, int64_t bytes) {
  while (static_cast<int64_t>(head.size()) < bytes) head += "k=1\r\n";
  return head;
}

// Quarnel.ini whose [Toc] section holds the lines, the real keys behind them.
void BM_LoadSettingsOfShortLines(benchmark::State& state) {
  test_support::TempDir settings("qnl-bench-settings"), program("qnl-bench-program");
  test_support::WriteFile(settings / "Quarnel.ini", ShortLines("[Toc]\r\n", state.range(0)) + "MaxLeadout=450\r\n");
  for (auto _ : state) {
    SetDefaultSettings();
    LoadSettingsFiles({settings.Path, program.Path}, 0);
  }
  if (MaxLeadout != 450) state.SkipWithError("the key after the lines was not read");
}
BENCHMARK(BM_LoadSettingsOfShortLines)->Arg(400 << 10)->Arg(16000 << 10)->Unit(benchmark::kMillisecond);

// A track list naming as many tracks as a list holds, their sections in reverse order
// after the lines.
void BM_LoadTrackListOfShortLines(benchmark::State& state) {
  test_support::TempDir dir("qnl-bench-tracks");
  std::string sections;
  for (int64_t i = kMaxTrackListEntries - 1; i >= 0; --i)
    sections += "[Track_" + std::to_string(i) + "]\r\nTrackNo=1\r\nHead=150\r\nTail=300\r\n";
  test_support::WriteFile(dir / "long.trk", ShortLines("[Disc]\r\nNumTracks=1000\r\n[Junk]\r\n",
                                                       state.range(0) - static_cast<int64_t>(sections.size())) +
                                                sections);
  std::vector<TCdTrack> tracks;
  for (auto _ : state) {
    tracks.clear();
    LoadTrackListFile((dir / "long.trk").string(), tracks);
  }
  if (tracks.size() != kMaxTrackListEntries) state.SkipWithError("the tracks after the lines were not read");
}
BENCHMARK(BM_LoadTrackListOfShortLines)->Arg(400 << 10)->Arg(16000 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
