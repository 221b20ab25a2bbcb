// The whole road of a rescue on the fake clock: the volume read of a disc of real files,
// the copy of every file it lists, then the recovery scan of its track (listing only, the
// ten plug-ins on), with the program's default drive settings. The disc builder makes
// the disc with 0.2 % of its sectors scattered unreadable, each failed read costing the
// drive 300 ms and 40 ms for each retry its page asks (FailTimeMs=300, RetryTimeMs=40: with
// the drive's default of 5 retries, 0.5 s). The arguments: the disc's size in MB; the
// RetryCount set (RetryCountEnabled on), -1 for none; 1 when the scan writes its files
// (then it reads every sector; listing only, the default, it marks the files of the
// directories it finds without reading them).
//
// Printed: failed reads per bad sector over the road and the most one sector took; the
// drive's time without the pauses after reads (its transfers at 52x, about 3,900 sectors
// a second, and its failed reads) against the least the damage needs (the track's sectors
// at 52x and one failed read per bad sector); the pauses apart. Targets: at most 2 failed
// reads per bad sector and at most 2 times the least, with the RetryCount set too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive/Kraspi.h"
#include "drive/Krcdrom.h"
#include "drive/Transport.h"
#include "emulator/DiscBuilder.h"
#include "emulator/EmulatedDrive.h"
#include "emulator/ImageSet.h"
#include "platform/Clock.h"
#include "platform/EmulatedScsiDevice.h"
#include "platform/Machine.h"
#include "reader/Discend.h"
#include "reader/Sectorreader.h"
#include "recovery/Isoextracter.h"
#include "recovery/Pluginmgr.h"
#include "sector/Address.h"
#include "sector/Bytes.h"
#include "sector/Datasector.h"
#include "worker/Headlessprogressview.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFailTimeMs = 300;
constexpr uint32_t kRetryTimeMs = 40;
constexpr uint32_t kDriveDefaultRetries = 5;  // the emulated drive's page 01 default
constexpr uint32_t kBadEvery = 500;           // 0.2 %
constexpr double kSectorsPerSecond = 52 * 75.0;
constexpr int32_t kSystemArea = 32;  // the descriptors stay readable

uint64_t Mix(uint64_t v) {
  v += 0x9e3779b97f4a7c15ull;
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
  return v ^ (v >> 31);
}

// Real files of this machine, picked in an order of their own until `bytes` are taken,
// linked into `tree` in folders of 200.
bool LinkRealFiles(const fs::path& tree, uint64_t bytes) {
  std::vector<std::pair<uint64_t, fs::path>> files;
  for (const char* root : {"/usr/share", "/usr/lib"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
      // A file of several names would be copied once a name, all from one extent.
      if (ec || !it->is_regular_file(ec) || it->is_symlink(ec) || fs::hard_link_count(it->path(), ec) != 1) continue;
      if (::access(it->path().c_str(), R_OK) != 0) continue;
      files.emplace_back(Mix(std::hash<std::string>{}(it->path().string())), it->path());
    }
  }
  std::sort(files.begin(), files.end());
  uint64_t taken = 0;
  for (size_t i = 0; i < files.size() && taken < bytes; ++i) {
    std::error_code ec;
    const uint64_t size = fs::file_size(files[i].second, ec);
    if (ec) continue;
    const fs::path folder = tree / std::to_string(i / 200);
    fs::create_directories(folder);
    const std::string leaf = std::to_string(i) + "_" + files[i].second.filename().string().substr(0, 60);
    fs::create_symlink(files[i].second, folder / leaf, ec);
    if (!ec) taken += size;
  }
  return taken >= bytes;
}

struct Disc {
  fs::path Dir;
  std::shared_ptr<emu::Disc> Loaded;
  TCdTrack Track;
  size_t Bad = 0;
  std::string Error;
};

// The discs built, removed from disk at the end.
struct Discs : std::map<int64_t, Disc> {
  ~Discs() {
    for (const auto& [megabytes, disc] : *this) {
      std::error_code ec;
      if (!disc.Dir.empty()) fs::remove_all(disc.Dir, ec);
    }
  }
};

// The disc of `megabytes` of real files, built once.
const Disc& RoadDisc(int64_t megabytes) {
  static Discs discs;
  Disc& d = discs[megabytes];
  if (d.Loaded || !d.Error.empty()) return d;
  char pattern[] = "/tmp/qnl-bench-road-XXXXXX";
  d.Dir = ::mkdtemp(pattern);
  const fs::path iso = d.Dir / "files.iso";
  if (!LinkRealFiles(d.Dir / "tree", static_cast<uint64_t>(megabytes) * 1000000)) d.Error = "too few real files";
  const std::string make = "genisoimage -quiet -f -input-charset utf-8 -J -joliet-long -R -V ROAD -o " +
                           iso.string() + " " + (d.Dir / "tree").string() + " >/dev/null 2>&1";
  if (d.Error.empty() && std::system(make.c_str()) != 0) d.Error = "genisoimage failed";
  if (!d.Error.empty()) return d;
  emu::DiscSpec spec;
  spec.Sessions.push_back({{emu::TrackSpec{emu::SectorKind::Mode1, iso}}});
  for (const auto& [key, value] : {std::pair<const char*, uint32_t>{"FailTimeMs", kFailTimeMs},
                                   std::pair<const char*, uint32_t>{"RetryTimeMs", kRetryTimeMs}})
    emu::ApplyDriveSetting(spec.Profile, key, std::to_string(value), d.Error);
  const auto sectors = static_cast<int32_t>(fs::file_size(iso) / 2048);
  for (int32_t lba = kSystemArea; lba < sectors; ++lba)
    if (Mix(static_cast<uint64_t>(lba)) % kBadEvery == 0) spec.Faults.Unreadable.push_back({lba, lba + 1});
  d.Bad = spec.Faults.Unreadable.size();
  emu::DiscLayout layout;
  if (!emu::BuildImageSet(spec, d.Dir / "disc", true, d.Error, &layout)) return d;
  fs::remove(iso);
  fs::remove_all(d.Dir / "tree");
  auto loaded = std::make_shared<emu::Disc>();
  if (!emu::LoadImageSet(d.Dir / "disc.ccd", *loaded, d.Error)) return d;
  d.Loaded = loaded;
  d.Track = {1, 1, kLbaOffset + layout.Tracks[0].StartLba, kLbaOffset + layout.Tracks[0].EndLba, dtMode1, fsIso9660};
  return d;
}

// What the drive did: the sectors it transferred (a read's, a failed one's up to the
// block it failed on) and its failed reads, by the block each failed on.
class CountingDrive : public platform::ScsiDevice {
 public:
  explicit CountingDrive(std::shared_ptr<emu::EmulatedDrive> drive)
      : Inner(platform::EmulatedVirtualDrive(std::move(drive)).Device) {}
  platform::ExecResult Execute(std::span<const uint8_t> cdb, platform::DataDirection direction,
                               std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    platform::ExecResult r = Inner->Execute(cdb, direction, buffer, timeoutMs);
    if (cdb.size() >= 12 && cdb[0] == 0xBE) Count(GetBe32(&cdb[2]), GetBe24(&cdb[6]), r.Scsi);
    return r;
  }
  bool EndsWithinTimeout() const override { return Inner->EndsWithinTimeout(); }

  uint64_t Sectors = 0;
  uint64_t Failed = 0;
  std::map<int64_t, uint64_t> FailedAt;

 private:
  void Count(uint32_t start, uint32_t count, const platform::ScsiResult& result) {
    if (result.Good()) {
      Sectors += count;
      return;
    }
    if (result.TransportError || result.SenseKey() != 0x03) return;
    ++Failed;
    const uint32_t failing = GetBe32(&result.Sense[3]);
    Sectors += std::clamp<int64_t>(int64_t{failing} - start, 0, count);
    ++FailedAt[failing];
  }

  std::shared_ptr<platform::ScsiDevice> Inner;
};

// That drive alone on the machine, "D:", reached over ASPI as the defaults ask.
class RoadMachine {
 public:
  explicit RoadMachine(std::shared_ptr<CountingDrive> drive) {
    platform::MachineConfig config;
    config.SysfsRoot = "/nonexistent-sysfs";
    config.DevRoot = "/nonexistent-dev";
    config.ReadEnvironment = false;
    const emu::DriveProfile profile;
    config.VirtualDrives.push_back({profile.Vendor, profile.Product, profile.Revision, std::move(drive)});
    Override = std::make_unique<platform::MachineOverride>(std::make_shared<platform::Machine>(config));
  }

 private:
  std::unique_ptr<platform::MachineOverride> Override;
};

void CollectFiles(const TExtractedFile& node, std::vector<const TExtractedFile*>& files) {
  for (const TExtractedFile& child : node.Children) {
    if (child.DirRecord.IsDirectory())
      CollectFiles(child, files);
    else
      files.push_back(&child);
  }
}

void BM_RescueRoad(benchmark::State& state) {
  const Disc& disc = RoadDisc(state.range(0));
  if (!disc.Loaded) return state.SkipWithError(disc.Error.c_str());
  if (!LoadAspi()) return state.SkipWithError("no ASPI manager");
  TPluginManager plugins;
  if (plugins.LoadPlugins(QNL_PLUGIN_DIR) != 10) return state.SkipWithError("the ten plug-ins did not load");
  TDriveSetting setting = DefaultDriveSetting();
  const int64_t retries = state.range(1);
  if (retries >= 0) {
    setting.RetryCountEnabled = 1;
    setting.RetryCount = static_cast<uint32_t>(retries);
  }
  const uint32_t failMs =
      kFailTimeMs + kRetryTimeMs * (retries >= 0 ? static_cast<uint32_t>(retries) : kDriveDefaultRetries);
  const fs::path out = disc.Dir / "out";
  const bool writing = state.range(2) != 0;

  std::shared_ptr<CountingDrive> drive;
  uint64_t sleptMs = 0, files = 0, copyFailed = 0;
  for (auto _ : state) {
    drive = std::make_shared<CountingDrive>(std::make_shared<emu::EmulatedDrive>(disc.Loaded));
    RoadMachine machine(drive);
    auto clock = std::make_shared<platform::FakeClock>();
    const platform::ClockOverride clockGuard(clock);
    DiscEndAddress = kLbaOffset + disc.Loaded->TocLeadOutLba();
    TSectorReader reader;
    TIsoExtracter extracter(reader, plugins);
    THeadlessProgressView view;
    extracter.SetProgressView(&view);
    const TKrCdRom cdrom(std::string("D:"));
    reader.SetDrive(cdrom, setting);
    extracter.SetDrive(cdrom, setting);

    if (!extracter.ReadVolume(disc.Track)) return state.SkipWithError("the volume read failed");
    std::vector<const TExtractedFile*> listed;
    CollectFiles(extracter.Root, listed);
    fs::create_directories(out);
    for (size_t i = 0; i < listed.size(); ++i) {
      const fs::path target = out / std::to_string(i);
      if (!extracter.ReadListedFile(*listed[i], target.string())) ++copyFailed;
      fs::remove(target);
    }
    files = listed.size();
    extracter.Clear();
    extracter.ListOnly = !writing;
    extracter.Folder = (disc.Dir / "scan").string();
    if (!extracter.ExtractFiles(disc.Track)) return state.SkipWithError("the scan failed");
    sleptMs = clock->Slept();
    fs::remove_all(disc.Dir / "scan");
  }
  uint64_t most = 0;
  for (const auto& [lba, n] : drive->FailedAt) most = std::max(most, n);
  const double failSeconds = static_cast<double>(drive->Failed) * failMs / 1000.0;
  const double transferSeconds = static_cast<double>(drive->Sectors) / kSectorsPerSecond;
  const auto trackSectors = static_cast<double>(disc.Track.Tail - disc.Track.Head);
  const double least = trackSectors / kSectorsPerSecond + static_cast<double>(disc.Bad) * failMs / 1000.0;
  state.counters["files"] = static_cast<double>(files);
  state.counters["copies_failed"] = static_cast<double>(copyFailed);
  state.counters["bad_sectors"] = static_cast<double>(disc.Bad);
  state.counters["failed/bad"] = static_cast<double>(drive->Failed) / static_cast<double>(disc.Bad);
  state.counters["most_on_one"] = static_cast<double>(most);
  state.counters["transfer/track"] = static_cast<double>(drive->Sectors) / trackSectors;
  state.counters["transfer_s"] = transferSeconds;
  state.counters["failed_s"] = failSeconds;
  state.counters["pause_s"] = static_cast<double>(sleptMs) / 1000.0 - failSeconds;
  state.counters["least_s"] = least;
  state.counters["drive/least"] = (transferSeconds + failSeconds) / least;
}

BENCHMARK(BM_RescueRoad)
    ->ArgsProduct({{100, 300, 650}, {-1}, {0, 1}})
    ->Args({100, 2, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
