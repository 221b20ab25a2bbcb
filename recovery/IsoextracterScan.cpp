#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/OutputFile.h"
#include "reader/Sectorreader.h"
#include "recovery/Dirsectortest.h"
#include "recovery/Isoextracter.h"
#include "recovery/IsoextracterInternal.h"
#include "recovery/Pluginmgr.h"
#include "sector/Datasector.h"

using namespace iso_internal;

namespace {

constexpr uint32_t kMaxSplitMode = 11;
constexpr int32_t kFrameMode = 12;
constexpr int32_t kValueMode = 13;
const char* const kScanText = "Extracting Files...";
// The scan's bar moves every this many sectors handled: a report per sector would cost
// the scan more than its own work.
constexpr int64_t kSectorsPerReport = 64;

// Writes `bytes` at `offset` of a file written before; errno, 0 when written.
int Patch(const std::string& path, uint64_t offset, const uint8_t* data, uint32_t bytes) {
  platform::OutputFile file;
  return file.Reopen(path) && file.WriteAt(offset, data, bytes) && file.Close() ? 0 : file.Error();
}

// Found files written as ReadedFiles entry `index` among `nodes` and below them hold
// `mended` zeroed sectors fewer.
void LessUnreadIn(std::vector<TExtractedFile>::iterator first, std::vector<TExtractedFile>::iterator end, int index,
                  uint32_t mended) {
  for (auto node = first; node != end; ++node) {
    if (node->Kind == nkFound && node->ReadedIndex == index) node->UnreadSectors -= std::min(node->UnreadSectors, mended);
    LessUnreadIn(node->Children.begin(), node->Children.end(), index, mended);
  }
}

}  // namespace

// The data run being collected: sectors of one form nothing claimed, from Start on.
struct TIsoExtracter::TRun {
  bool Open = false;
  int64_t Start = 0;
  int64_t Last = 0;     // last sector appended
  uint8_t Form = 0;     // the DataType of its sectors
  uint32_t Unit = 0;    // and their bytes
  uint32_t Unread = 0;  // sectors written as zeros
  std::vector<THole> Holes;  // those sectors, by where they lie in the run
  platform::OutputFile File;

  // Bytes of the run's sectors before sector i.
  uint64_t BytesBefore(int64_t i) const { return static_cast<uint64_t>(i - Start) * Unit; }
};

uint32_t TIsoExtracter::SplitUnitOf(int32_t mode, int32_t value, uint32_t userSize) {
  if (mode < 0) return 0;
  if (static_cast<uint32_t>(mode) <= kMaxSplitMode) return 1u << mode;
  if (mode == kFrameMode) return userSize;
  if (mode == kValueMode) return static_cast<uint32_t>(value) < userSize ? static_cast<uint32_t>(value) : userSize;
  return 0;
}

bool TIsoExtracter::ExtractFiles(const TCdTrack& track) {
  if (!SetGeometry(track)) return false;
  SplitUnit = SplitUnitOf(TailZeroMode, TailZeroVal, UserSize);
  UnreadableCount = SectorsRead = 0;
  HandledSectors = ShownSectors = 0;
  Damage = {};
  TWorkerJob job;
  job.Prepare = [this] {
    ReadedFiles.clear();
    ForgetFoundPlaces();
    Utility.SpinUp(kSpinUpMs);
    return true;
  };
  job.Work = [this] {
    const TReaderSession session(Reader, &Utility);
    ExtractWorker();
  };
  job.CleanUp = [this] {
    AddressMap.Clear();
    ScanHoles.clear();
    DamagedOutputs.clear();
    ReadedFiles.clear();
    ForgetFoundPlaces();
    HeldDirectoryBytes = 0;
  };
  return Launch("Extracting files...", std::move(job));
}

void TIsoExtracter::ExtractWorker() {
  if (!ListOnly) {
    std::error_code made, is;
    std::filesystem::create_directories(Folder, made);
    if (!std::filesystem::is_directory(Folder, is)) return OutputFailed(made ? made.value() : ENOTDIR);
  }
  // The map starts at the disc's first frame: found directories may list sectors before the track.
  if (!AddressMap.Allocate(kLbaOffset, TrackEnd)) return static_cast<void>(Head.Fail());
  ScanFirst = Root.Children.size();
  Report(pcSetRange, static_cast<int32_t>(TrackEnd - TrackStart));
  TRun run;
  for (int64_t i = TrackStart; i < TrackEnd && Head.KeepGoing() && !Reader.ReadRefused(); ++i) ScanSector(i, run);
  // The last run ends with the track (or where a cancel stopped it): it is listed too.
  EndRun(run);
  RetryScanned();
  PruneTakenOver(Root, Folder, ScanFirst);
  PromoteRoots();
  ApplyFoundPathsFrom(Root, ScanFirst);
  for (size_t k = ScanFirst; k < Root.Children.size(); ++k) TallyDamage(Root.Children[k], Root.Children[k].Name);
  // Sectors a refused command did not read are not the disc's damage: none is counted.
  if (Reader.ReadRefused()) return ReadCommandRefused();
  if (!Head.KeepGoing()) return;
  if (SectorsRead == 0 && TrackEnd > TrackStart) {
    // A scan that could read nothing found nothing: that is not done.
    return FailWith(fcNoSectorRead);
  }
  if (UnreadableCount > 0) Report(pcSetText, 0, std::to_string(UnreadableCount) + " sectors could not be read");
}

// The bar counts the track's sectors handled, wherever the scan, a found directory or a
// carve handled them: it only moves forward.
void TIsoExtracter::CountHandled(int64_t address) {
  if (address < TrackStart || address >= TrackEnd) return;
  if (++HandledSectors - ShownSectors < kSectorsPerReport) return;
  ShownSectors = HandledSectors;
  Report(pcSetPosition, static_cast<int32_t>(HandledSectors));
}

// One sector of the scan; i moves on past whatever a carve took.
void TIsoExtracter::ScanSector(int64_t& i, TRun& run) {
  if (AddressMap.GetStatus(i) != TAddressManager::kNotHandled) {
    // A sector a found directory already wrote out ends the run before it: a run file
    // holds the sectors its name spans, each at its own offset.
    EndRun(run);
    return;
  }
  const TSectorRead got = ReadAnyForm(i, static_cast<uint8_t>(SectorMode));
  if (got == TSectorRead::Failed) {
    if (Reader.ReadRefused()) return;  // the scan ends here, failed
    if (run.Open && DivAtErr) {
      CloseRun(run, i - 1, nkReadErrorRun, run.BytesBefore(i), 0);
    } else if (run.Open) {
      static const std::array<uint8_t, kRawSectorSize> kZeros{};
      WriteRun(run, kZeros.data(), run.Unit);
      run.Holes.push_back({i, run.BytesBefore(i), run.Unit});
      run.Last = i;
      ++run.Unread;
    } else {
      ScanHoles[i] = {};
    }
    Mark(i, false);
    return;
  }
  if (got == TSectorRead::OtherForm) {
    // A sector of the XA track's other form is data of a run of its own: directories and
    // the files plug-ins know lie in the track's form.
    HandleData(i, run, OtherXaForm(static_cast<uint8_t>(SectorMode)));
  } else {
    if (i < TrackStart + kDescriptorArea) NoteDescriptor();
    if (!TryDirectory(i, run) && !TryPlugins(i, run)) HandleData(i, run, static_cast<uint8_t>(SectorMode));
  }
  Mark(i, true);
}

bool TIsoExtracter::TryDirectory(int64_t i, TRun& run) {
  if (!DetectDir || (run.Open && !DetectDirInReading)) return false;
  if (!IsDirectorySector(UserData(), UserSize)) return false;
  if (run.Open) CloseRun(run, i - 1, nkHitRun, run.BytesBefore(i), 0);
  ExtractFoundDirectory(i);
  Report(pcSetText, 0, kScanText);
  return true;
}

bool TIsoExtracter::TryPlugins(int64_t& i, TRun& run) {
  if (!UsePlugin || (run.Open && !UsePluginInReading)) return false;
  for (unsigned j = 0; j < Plugins.GetCount(); ++j) {
    TFormatPlugin* plugin = Plugins.GetEnabled(j) ? Plugins.GetPlugin(j) : nullptr;
    if (plugin == nullptr) continue;
    int hit = 0;
    try {
      plugin->Reset();
      hit = plugin->Detect(UserData(), UserSize);
    } catch (...) {
      hit = 0;  // a plug-in that fails to answer has not recognised the sector
    }
    if (hit == 0) continue;
    if (run.Open) CloseRun(run, i - 1, nkHitRun, run.BytesBefore(i), 0);
    const std::vector<uint8_t> first(UserData(), UserData() + UserSize);
    int64_t position = i;
    ExtractByPlugin(first.data(), UserSize, position, *plugin, Folder, i);
    Report(pcSetText, 0, kScanText);
    i = position;
    return true;
  }
  return false;
}

void TIsoExtracter::HandleData(int64_t i, TRun& run, uint8_t form) {
  // A run file holds sectors of one size: it ends where the form changes.
  if (run.Open && run.Form != form) EndRun(run);
  uint32_t unit = 0, offset = 0;
  UserLayout(form, unit, offset);
  const uint32_t split = form == SectorMode ? SplitUnit : SplitUnitOf(TailZeroMode, TailZeroVal, unit);
  const uint8_t* data = Sector.data() + offset;
  uint32_t n = 0;
  const bool tail = ::CheckTailZero(data, unit, split, n);
  if (!run.Open && (!tail || n != 0 || !DelTailZero)) {
    if (!OpenRun(i, form, run)) return;
  }
  if (!run.Open) return;  // an all-zero sector outside a run, dropped as asked
  if (!WriteRun(run, data, tail && DelTailZero ? n : unit)) return;
  run.Last = i;
  if (tail) CloseRun(run, i, nkZeroTailRun, run.BytesBefore(i) + n, unit - n);
}

// Closes an open run after the last sector it took, as a hit would.
void TIsoExtracter::EndRun(TRun& run) {
  if (run.Open) CloseRun(run, run.Last, nkHitRun, run.BytesBefore(run.Last + 1), 0);
}

bool TIsoExtracter::OpenRun(int64_t i, uint8_t form, TRun& run) {
  std::string leaf;
  if (!ListOnly && !run.File.CreateUnique(Folder, std::to_string(i), leaf)) {
    OutputFailed(run.File.Error());
    return false;
  }
  uint32_t offset = 0;
  UserLayout(form, run.Unit, offset);
  run.Open = true;
  run.Start = i;
  run.Last = i;
  run.Form = form;
  run.Unread = 0;
  run.Holes.clear();
  return true;
}

bool TIsoExtracter::WriteRun(TRun& run, const uint8_t* data, uint32_t bytes) {
  if (ListOnly || run.File.Write(data, bytes)) return true;
  OutputFailed(run.File.Error());
  return false;
}

void TIsoExtracter::CloseRun(TRun& run, int64_t last, TNodeKind kind, uint64_t size, uint32_t tailZeros) {
  run.Open = false;
  std::string name = std::to_string(run.Start) + "_" + std::to_string(last);
  if (!ListOnly && run.File.IsOpen()) {
    const uint64_t written = run.File.Size();
    const std::string path = run.File.Path();
    if (!run.File.Close()) return OutputFailed(run.File.Error());
    if (written == 0) {
      ::unlink(path.c_str());
    } else {
      std::string chosen;
      if (!platform::RenameUnique(path, Folder, name, chosen)) return OutputFailed(errno);
      name = chosen;
    }
  }
  // A run of zero bytes only (kept as the user asked) lists nothing.
  if (kind == nkZeroTailRun && size == 0) return;
  TExtractedFile node;
  node.Kind = kind;
  node.Start = run.Start;
  node.Size = static_cast<uint32_t>(size);
  node.TailZeroCount = tailZeros;
  node.UnreadSectors = run.Unread;
  node.Name = name;
  node.SectorMode = run.Form;
  node.TrackEnd = TrackEnd;
  Root.Children.push_back(std::move(node));
  for (const THole& hole : run.Holes)
    ScanHoles[hole.Address] = {run.Start, hole.Offset, ListOnly ? std::string() : Folder + "/" + name, run.Form};
}

void TIsoExtracter::RetryScanned() {
  const std::map<int64_t, TScanHole> holes = std::move(ScanHoles);
  for (const auto& [address, hole] : holes) {
    if (!Head.KeepGoing()) return;
    if (AddressMap.GetStatus(address) != TAddressManager::kFailed) continue;
    const TSectorRead got = ReadAnyForm(address, static_cast<uint8_t>(SectorMode), /*retry=*/true);
    if (got == TSectorRead::Failed) continue;
    // Handled afresh: no longer unreadable, and the bar does not count it twice.
    --UnreadableCount;
    if (address >= TrackStart && address < TrackEnd) --HandledSectors;
    AddressMap.SetStatus(address, TAddressManager::kNotHandled);
    // Where it proves of another form than its run's, it is no part of that run.
    const int form = got == TSectorRead::Read ? SectorMode : OtherXaForm(static_cast<uint8_t>(SectorMode));
    if (hole.RunStart >= 0 && hole.Form == form && MendRunHole(hole)) {
      Mark(address, true);
      continue;
    }
    TRun run;
    int64_t at = address;
    ScanSector(at, run);
    EndRun(run);
  }
  MendOutputs();
}

bool TIsoExtracter::MendRunHole(const TScanHole& hole) {
  uint32_t unit = 0, offset = 0;
  UserLayout(hole.Form, unit, offset);
  if (!hole.Path.empty() && Patch(hole.Path, hole.Offset, Sector.data() + offset, unit) != 0) return false;
  for (size_t k = ScanFirst; k < Root.Children.size(); ++k) {
    TExtractedFile& node = Root.Children[k];
    if (node.Start != hole.RunStart || node.Kind < nkZeroTailRun) continue;
    if (node.UnreadSectors > 0) --node.UnreadSectors;
    break;
  }
  return true;
}

void TIsoExtracter::MendOutputs() {
  const std::vector<TDamagedOutput> outputs = std::move(DamagedOutputs);
  DamagedOutputs.clear();
  for (const TDamagedOutput& output : outputs) {
    uint32_t unit = 0, offset = 0;
    UserLayout(output.Mode, unit, offset);
    const std::string& path = output.ReadedIndex > 0 ? ReadedFiles[output.ReadedIndex - 1].Path : output.Path;
    uint32_t mended = 0;
    for (const THole& hole : output.Holes) {
      if (!Head.KeepGoing()) return;
      // A sector another output of the pass retried already comes as its retry left it.
      if (!ReadSectorAs(hole.Address, output.Mode, /*retry=*/true) && !ReadSectorAs(hole.Address, output.Mode))
        continue;
      const int error = path.empty() ? 0 : Patch(path, hole.Offset, Sector.data() + offset, hole.Bytes);
      if (error != 0) return OutputFailed(error);
      if (AddressMap.GetStatus(hole.Address) == TAddressManager::kFailed) --UnreadableCount;
      Mark(hole.Address, true);
      ++mended;
    }
    if (mended > 0 && LessUnread(output, mended) == 0 && output.Time && !path.empty())
      platform::SetFileTimes(path, &*output.Time);
  }
}

uint32_t TIsoExtracter::LessUnread(const TDamagedOutput& output, uint32_t mended) {
  const auto scanned = Root.Children.begin() + static_cast<std::ptrdiff_t>(ScanFirst);
  if (output.ReadedIndex > 0) {
    LessUnreadIn(scanned, Root.Children.end(), static_cast<int>(output.ReadedIndex), mended);
    uint32_t& unread = ReadedFiles[output.ReadedIndex - 1].UnreadSectors;
    return unread -= std::min(unread, mended);
  }
  for (auto node = scanned; node != Root.Children.end(); ++node)
    if (node->Kind == nkCarved && node->Start == output.Start)
      return node->UnreadSectors -= std::min(node->UnreadSectors, mended);
  return 0;
}
