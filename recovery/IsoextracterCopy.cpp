#include <unistd.h>

#include <algorithm>

#include "platform/OutputFile.h"
#include "reader/Sectorreader.h"
#include "recovery/Isoextracter.h"
#include "recovery/IsoextracterInternal.h"
#include "sector/Datasector.h"

using iso_internal::RecordedTime;

bool TIsoExtracter::ReadListedFile(const TExtractedFile& node, const std::string& path) {
  UnreadableCount = 0;
  Damage = {};
  TWorkerJob job;
  job.Work = [this, &node, &path] {
    Utility.ApplyErrorRecovery();
    const TReaderSession session(Reader, &Utility);
    ReadListedFileWorker(node, path);
  };
  return Launch("Reading " + node.Name + "...", std::move(job));
}

void TIsoExtracter::MendHoles(platform::OutputFile& out, const std::vector<THole>& holes,
                              const TCopyGeometry& geometry) {
  for (const THole& hole : holes) {
    if (!Head.KeepGoing()) return;
    if (!ReadSectorAs(hole.Address, geometry.Mode, /*retry=*/true)) continue;
    if (!out.WriteAt(hole.Offset, Sector.data() + geometry.Offset, hole.Bytes)) return OutputFailed(out.Error());
    --UnreadableCount;
  }
}

void TIsoExtracter::ReadListedFileWorker(const TExtractedFile& node, const std::string& path) {
  TCopyGeometry geometry{node.SectorMode != 0 ? node.SectorMode : static_cast<uint8_t>(SectorMode), 0, 0,
                         node.TrackEnd != 0 ? node.TrackEnd : TrackEnd};
  if (!UserLayout(geometry.Mode, geometry.Size, geometry.Offset)) return static_cast<void>(Head.Fail());

  platform::OutputFile out;
  if (!out.Create(path)) return OutputFailed(out.Error());
  const std::vector<TExtent> extents = ExtentsOf(node);
  uint64_t sectors = 0;
  for (const TExtent& e : extents) sectors += (uint64_t{e.Size} + geometry.Size - 1) / geometry.Size;
  Report(pcSetRange, static_cast<int32_t>(sectors));
  std::vector<THole> holes;
  for (size_t k = 0; k < extents.size() && Head.KeepGoing(); ++k) CopyExtent(extents[k], geometry, out, holes);
  MendHoles(out, holes, geometry);
  if (Head.KeepGoing() && !out.Close()) OutputFailed(out.Error());
  if (!Head.KeepGoing()) {
    // A copy cancelled or not written whole must not pass for the file: none is left under
    // its name. A length past the track keeps what the track holds of it.
    if (GetFailure() != fcFileBeyondTrack) ::unlink(path.c_str());
    return;
  }
  if (UnreadableCount > 0) {
    Report(pcSetText, 0, std::to_string(UnreadableCount) + " unreadable sectors written as zeros");
    Damage.Files.push_back(path);
  }
  // Only a complete copy carries the original's time: a partial one must not look whole.
  timespec time;
  if (UnreadableCount == 0) platform::SetFileTimes(path, RecordedTime(node.DirRecord, time));
}

void TIsoExtracter::CopyExtent(const TExtent& extent, const TCopyGeometry& geometry, platform::OutputFile& out,
                               std::vector<THole>& holes) {
  const uint64_t sectors = (uint64_t{extent.Size} + geometry.Size - 1) / geometry.Size;
  // Nothing past the extent is read: its sectors are other files', read by their own copies.
  Reader.LimitReadAhead(extent.Start + static_cast<int64_t>(sectors));
  uint64_t left = extent.Size;
  for (uint64_t i = 0; i < sectors && Head.KeepGoing(); ++i) {
    const int64_t address = extent.Start + static_cast<int64_t>(i);
    if (geometry.TrackEnd > 0 && address >= geometry.TrackEnd) {
      // A length that runs past the track is damage: what lies beyond is not this file.
      return FailWith(fcFileBeyondTrack);
    }
    const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(left, geometry.Size));
    if (!ReadSectorAs(address, geometry.Mode)) {
      if (Reader.ReadRefused()) return ReadCommandRefused();
      ++UnreadableCount;
      holes.push_back({address, out.Size(), bytes});
    }
    if (!out.Write(Sector.data() + geometry.Offset, bytes)) return OutputFailed(out.Error());
    left -= bytes;
    if (bytes == geometry.Size) Report(pcStepIt);
  }
}
