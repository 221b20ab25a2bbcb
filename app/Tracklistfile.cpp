/*
 * Stores the track list as an INI file with a Disc section holding NumTracks and one Track_<i>
 * section per track, through the fast INI writer and reader. Loading clamps each track's addresses
 * and skips sections the file lacks. LoadTrackList replaces CdTracks and, when a drive is
 * selected, takes the disc end from it again.
 */
#include "app/Tracklistfile.h"

#include <algorithm>

#include "app/Global.h"
#include "app/Krfastinireader.h"
#include "app/Krfastiniwriter.h"
#include "sector/Datasector.h"

namespace {

// Sections count from 0 by list position, not by track number: Track_0, Track_1, and so on.
std::string TrackSection(int64_t index) { return "Track_" + std::to_string(index); }

// The track of the selected section.
TCdTrack ReadTrack(TKrFastIniReader& ini) {
  TCdTrack track;
  // The cast keeps the low 8 bits, so 257 reads as 1.
  track.SessionNo = static_cast<uint8_t>(ini.ReadInteger("SessionNo", 0));
  track.TrackNo = static_cast<uint8_t>(ini.ReadInteger("TrackNo", 0));
  track.Head = std::clamp<int64_t>(ini.ReadInteger("Head", 0), 0, kMaxTrackAddress);
  // Tail is clamped from Head up: Head 500, Tail 300 reads as Tail 500, a zero-length track.
  track.Tail = std::clamp<int64_t>(ini.ReadInteger("Tail", 0), track.Head, kMaxTrackAddress);
  track.DataType = DataTypeFromText(ini.ReadString("DataType", "").c_str());
  track.FileSystem = FileSystemFromText(ini.ReadString("FileSystem", "").c_str());
  return track;
}

}  // namespace

bool SaveTrackListFile(const std::string& fileName, const std::vector<TCdTrack>& tracks) {
  // Any exception from the writer becomes false.
  try {
    TKrFastIniWriter ini(fileName);
    ini.AddSection("Disc");
    ini.WriteInteger("NumTracks", static_cast<int64_t>(tracks.size()));
    for (size_t i = 0; i < tracks.size(); ++i) {
      const TCdTrack& t = tracks[i];
      ini.AddSection(TrackSection(static_cast<int64_t>(i)));
      ini.WriteInteger("SessionNo", t.SessionNo);
      ini.WriteInteger("TrackNo", t.TrackNo);
      ini.WriteInteger("Head", t.Head);
      ini.WriteInteger("Tail", t.Tail);
      ini.WriteString("DataType", DataTypeText(t.DataType));
      ini.WriteString("FileSystem", FileSystemText(t.FileSystem));
    }
    return ini.UpdateFile();
  } catch (...) {
    return false;
  }
}

bool LoadTrackListFile(const std::string& fileName, std::vector<TCdTrack>& tracks) {
  try {
    TKrFastIniReader ini(fileName);
    if (!ini.SelectSection("Disc")) return false;
    // NumTracks 5000 reads only Track_0 to Track_999; a negative count reads none.
    const int64_t count = std::clamp<int64_t>(ini.ReadInteger("NumTracks", 0), 0, kMaxTrackListEntries);
    const size_t before = tracks.size();
    // A count that names sections the file lacks adds no empty tracks.
    for (int64_t i = 0; i < count; ++i)
      if (ini.SelectSection(TrackSection(i))) tracks.push_back(ReadTrack(ini));
    // True only when at least one track was added.
    return tracks.size() > before;
  } catch (...) {
    return false;
  }
}

bool SaveTrackList(const std::string& fileName) { return SaveTrackListFile(fileName, CdTracks); }

bool LoadTrackList(const std::string& fileName, bool driveSelected) {
  // Clearing first leaves only the file's tracks, and on failure only those read before it.
  ClearTrackList();
  const bool loaded = LoadTrackListFile(fileName, CdTracks);
  // The disc end is refreshed whether or not the load worked.
  if (driveSelected) DiscEndAddress = DriveUtility.GetLeadOut();
  return loaded;
}
