/*
 * Loads and saves the settings in three INI files in the settings folder: per-drive records,
 * general options and the plug-in folder and order. Loading first applies presets to each drive,
 * then lets Drive.ini, Quarnel.ini and Plugin.ini override them. Each file is handled inside its
 * own catch-all, so a bad file still leaves the others read or written. Drive fields and option
 * keys come from tables, so reading and writing walk the same keys in the same order. Values that
 * were read are then held to the ranges the dialogs allow.
 */
#include "app/Settingsfiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/Global.h"
#include "app/Krfastinireader.h"
#include "app/Krfastiniwriter.h"
#include "platform/Folders.h"
#include "sector/Address.h"
#include "sector/Datasector.h"
#include "sector/Trim.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kQuarnelIni = "Quarnel.ini";
constexpr const char* kDriveIni = "Drive.ini";
constexpr const char* kPluginIni = "Plugin.ini";
// Upper bounds on counts stored in Drive.ini and Plugin.ini; a larger stored count reads only this
// many entries.
constexpr int64_t kMaxReadSpeeds = 72;
constexpr int64_t kMaxPluginEntries = 1024;
constexpr int32_t kNoSplitMode = 14;  // "分割しない", the last choice of the split list

fs::path PluginFolderOf(const fs::path& programFolder) { return programFolder / "Plugin"; }

void SetDefaultDriveSetting(TDriveSetting& s) {
  const uint8_t forceType = s.ForceType;  // left as it is
  s = DefaultDriveSetting();
  s.ForceType = forceType;
}

}  // namespace

fs::path GetProgramFolder() { return platform::ProgramFolder(); }

fs::path GetSettingsFolder() { return platform::SettingsFolder(); }

void SetDefaultSettings() {
  for (TDriveSetting& s : DriveSettings) SetDefaultDriveSetting(s);
  for (TReadSpeedList& list : ReadSpeedLists) list.Clear();
  // No drive is current until LoadSettingsFiles finds at least one.
  CurrentDriveIndex = -1;
  Manual = false, Leadout = false, FastSearch = true, LastAddress = 360000, MaxLeadout = 300, NoDialog = false;
  ReadPvd = ReadSvd = ReadTable = LittleEndian = ListOnly = true;
  DetectDir = DetectDirInReading = UsePlugin = UsePluginInReading = true;
  // Mode 6 is the "64 Bytes" entry of txt::kIsoZeroItems, matching TailZeroVal.
  TailZeroMode = 6, TailZeroVal = 64, DelTailZero = false, DivAtErr = false;
  Volume = 100, DeEmph = true;
  TocDetector.SetDefaults();
  AudioRipper.SetDefaults();
  IsoExtracter.SetDefaults();
}

void ApplyDrivePresets(uint32_t index) {
  const TKrCdRom* drive = CdRoms.GetCdRom(index);
  // Indexes at or past kMaxCdRoms have no DriveSettings slot and get no presets.
  if (drive == nullptr || index >= kMaxCdRoms) return;
  TDriveSetting& s = DriveSettings[index];
  // ASPI access is preferred: UseSpti becomes 1 only for a drive that ASPI does not reach.
  s.UseSpti = CdRoms.IsAspiAvailable(index) ? 0 : 1;
  const bool plextor = drive->IsPlextor();
  s.UseBCD = plextor ? 1 : 0;
  // Drives failing the model check keep the default read commands and offset; only UseSpti and
  // UseBCD are set for them.
  if (!plextor) return;
  s.DataReadCmd = rcReadCdUser;
  s.ExtReadCmd = rcReadCdda;
  s.DaeCmd = daeReadCdda;
  s.SubChCmd = sqReadCdda;
  const std::string product(Trim(drive->GetProduct()));
  // The two listed product names take 30 samples; any other drive passing the check takes 98.
  s.OffsetSamples = (product == "CD-R  PREMIUM" || product == "CD-R  PX-W5224A") ? 30 : 98;
}

namespace {

// Drive.ini holds the record's fields in the order of kDriveSettingRanges, under their
// names.
void ReadDriveKey(TKrFastIniReader& ini, const TSettingRange& k, TDriveSetting& s) {
  // Each table entry holds a pointer to a member, and visiting it picks the bool path or the
  // integer path by that member's type.
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, uint8_t>) {
          s.*member = ini.ReadBool(k.Name, s.*member != 0) ? 1 : 0;
        } else {
          const int64_t current = s.*member;
          // File values pass through 32 unsigned bits, so -1 becomes 4294967295 for a uint32_t
          // field before Bounded and the range checks below see it.
          s.*member = static_cast<T>(static_cast<uint32_t>(ini.ReadInteger(k.Name, current)));
        }
      },
      k.Field);
}

void WriteDriveKey(TKrFastIniWriter& ini, const TSettingRange& k, const TDriveSetting& s) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, uint8_t>) {
          ini.WriteBool(k.Name, s.*member != 0);
        } else {
          // Written as a signed 64-bit number of the unsigned value, which ReadDriveKey reads back
          // unchanged.
          ini.WriteInteger(k.Name, static_cast<int64_t>(s.*member));
        }
      },
      k.Field);
}

void ReadDriveSection(TKrFastIniReader& ini, uint32_t index) {
  // Callers pass only indexes below GetCount, so the drive exists.
  const TKrCdRom& drive = *CdRoms.GetCdRom(index);
  // A drive without a section keeps its presets.
  if (!ini.SelectSection(drive.GetDriveName())) return;
  // The letter may belong to another drive model now: its settings would not fit.
  if (Trim(ini.ReadString("DeviceName", "")) != Trim(drive.GetProduct())) return;
  TDriveSetting& s = DriveSettings[index];
  for (const TSettingRange& k : kDriveSettingRanges) ReadDriveKey(ini, k, s);
  // A hand-edited or damaged file must not give a 49-day pause or a zero-sector read.
  s = Bounded(s);
  // An unknown read command would leave every sector unread with nothing pointing at the
  // setting; it starts from the first command, as the other commands do.
  for (const auto command : {&TDriveSetting::DataReadCmd, &TDriveSetting::ExtReadCmd}) {
    const TSettingRange& range = RangeOf(command);
    if (s.*command < range.Low || s.*command > range.High) s.*command = static_cast<uint32_t>(range.Low);
  }
  const TSettingRange& speeds = RangeOf(&TDriveSetting::ReadSpeed);
  if (s.ReadSpeed < speeds.Low || s.ReadSpeed > speeds.High) {
    // An out-of-range speed falls to the top of its range, and speed setting is turned off.
    s.ReadSpeed = static_cast<uint32_t>(speeds.High);
    s.SetReadSpeed = 0;
  }
  // E.g. a stored count of 100 reads ReadSpeed0 to ReadSpeed71, and a negative count reads none.
  const int64_t count = std::clamp<int64_t>(ini.ReadInteger("NumReadSpeeds", 0), 0, kMaxReadSpeeds);
  for (int64_t n = 0; n < count; ++n) {
    const int64_t speed = ini.ReadInteger("ReadSpeed" + std::to_string(n), 0);
    // Entries outside the speed range are dropped, so the list can be shorter than the stored
    // count.
    if (speed >= speeds.Low && speed <= speeds.High) ReadSpeedLists[index].Add(static_cast<uint32_t>(speed));
  }
}

void LoadDriveIni(const fs::path& folder) {
  TKrFastIniReader ini((folder / kDriveIni).string());
  for (uint32_t i = 0; i < CdRoms.GetCount() && i < kMaxCdRoms; ++i) ReadDriveSection(ini, i);
}

void SaveDriveIni(const fs::path& folder) {
  TKrFastIniWriter ini((folder / kDriveIni).string());
  for (uint32_t i = 0; i < CdRoms.GetCount() && i < kMaxCdRoms; ++i) {
    const TKrCdRom& drive = *CdRoms.GetCdRom(i);
    // Keys follow the order ReadDriveSection reads them: DeviceName, the table fields, then the
    // speed count and ReadSpeed0 upward.
    ini.AddSection(drive.GetDriveName());
    ini.WriteString("DeviceName", Trim(drive.GetProduct()));
    for (const TSettingRange& k : kDriveSettingRanges) WriteDriveKey(ini, k, DriveSettings[i]);
    const TReadSpeedList& speeds = ReadSpeedLists[i];
    ini.WriteInteger("NumReadSpeeds", speeds.GetCount());
    for (uint32_t n = 0; n < speeds.GetCount(); ++n) ini.WriteInteger("ReadSpeed" + std::to_string(n), speeds.Get(n));
  }
  ini.UpdateFile();
}

// Quarnel.ini keys in file order. [ISO9660] holds LittleEndian twice: the first line is
// the byte-order preference, the second the list-only option.
using TOptionField = std::variant<bool*, int32_t*, int64_t*, std::string*>;
// One option: its INI section, its key and the global it is read into and written from.
struct TOptionKey {
  const char* Section;
  const char* Key;
  TOptionField Field;
};

// Entries of one section must stay next to each other, because the load and save loops open a
// section only when it differs from the previous entry's.
const TOptionKey kOptionKeys[] = {
    {"Toc", "Manual", &Manual},
    {"Toc", "Leadout", &Leadout},
    {"Toc", "FastSearch", &FastSearch},
    {"Toc", "LastAddress", &LastAddress},
    {"Toc", "MaxLeadout", &MaxLeadout},
    {"Toc", "NoDialog", &NoDialog},
    {"CDDA", "DeEmph", &DeEmph},
    {"CDDA", "Volume", &Volume},
    {"ISO9660", "ReadPvd", &ReadPvd},
    {"ISO9660", "ReadSvd", &ReadSvd},
    {"ISO9660", "ReadTable", &ReadTable},
    {"ISO9660", "LittleEndian", &LittleEndian},
    {"ISO9660", "LittleEndian", &ListOnly},
    {"ISO9660", "DetectDir", &DetectDir},
    {"ISO9660", "DetectDirInReading", &DetectDirInReading},
    {"ISO9660", "UsePlugin", &UsePlugin},
    {"ISO9660", "UsePluginInReading", &UsePluginInReading},
    {"ISO9660", "TailZeroMode", &TailZeroMode},
    {"ISO9660", "TailZeroVal", &TailZeroVal},
    {"ISO9660", "DivAtErr", &DivAtErr},
    {"ISO9660", "DelTailZero", &DelTailZero},
    {"Path", "TrackDir", &TrackDir},
    {"Path", "MultiDir", &MultiDir},
    {"Path", "CddaDir", &CddaDir},
    {"Path", "FileExtractDir", &FileExtractDir},
    {"Path", "FileReadDir", &FileReadDir},
};

struct TOptionReader {
  TKrFastIniReader& Ini;
  const char* Key;
  void operator()(bool* v) const { *v = Ini.ReadBool(Key, *v); }
  // Goes through 32 unsigned bits to match TOptionWriter: -1 is saved as 4294967295 and reads back
  // as -1.
  void operator()(int32_t* v) const { *v = static_cast<int32_t>(static_cast<uint32_t>(Ini.ReadInteger(Key, *v))); }
  void operator()(int64_t* v) const { *v = Ini.ReadInteger(Key, *v); }
  // A missing key empties the string instead of keeping its current value, unlike the other types.
  void operator()(std::string* v) const { *v = Ini.ReadString(Key, ""); }
};

struct TOptionWriter {
  TKrFastIniWriter& Ini;
  const char* Key;
  void operator()(bool* v) const { Ini.WriteBool(Key, *v); }
  void operator()(int32_t* v) const { Ini.WriteInteger(Key, static_cast<uint32_t>(*v)); }
  void operator()(int64_t* v) const { Ini.WriteInteger(Key, *v); }
  void operator()(std::string* v) const { Ini.WriteString(Key, *v); }
};

// Values a dialog could never set are held to what the dialogs allow.
void ClampOptions() {
  // E.g. a stored -5 becomes 0, and a MaxLeadout of 0 becomes 1.
  LastAddress = std::clamp<int64_t>(LastAddress, 0, kLastFrame);
  MaxLeadout = std::clamp<int64_t>(MaxLeadout, 1, 600);
  Volume = std::clamp(Volume, 0, 100);
  // The scan reads the choice unsigned: a negative one lies beyond the list too.
  if (TailZeroMode < 0 || TailZeroMode > kNoSplitMode) TailZeroMode = kNoSplitMode;
  // E.g. 0 becomes 1, and anything above kRawSectorSize becomes kRawSectorSize.
  TailZeroVal = std::clamp(TailZeroVal, 1, static_cast<int>(kRawSectorSize));
}

int32_t LoadQuarnelIni(const fs::path& folder, int32_t driveBoxLines) {
  TKrFastIniReader ini((folder / kQuarnelIni).string());
  int32_t selection = -1;
  ini.SelectSection("Drive");
  const std::string selected = ini.ReadString("Selected", "");
  for (uint32_t i = 0; i < CdRoms.GetCount(); ++i) {
    if (CdRoms.GetCdRom(i)->GetDriveName() != selected) continue;
    // The first drive with the saved name is taken, and only if the drive box has a line for it;
    // otherwise the result stays -1.
    if (static_cast<int32_t>(i) < driveBoxLines) selection = static_cast<int32_t>(i);
    break;
  }
  const char* section = "";
  for (const TOptionKey& k : kOptionKeys) {
    // Compares text, not pointers, so two entries spelling the same section share one selection.
    if (std::string_view(section) != k.Section) ini.SelectSection(section = k.Section);
    std::visit(TOptionReader{ini, k.Key}, k.Field);
  }
  // Runs after all keys are read, so the clamps see the file's values.
  ClampOptions();
  return selection;
}

void SaveQuarnelIni(const fs::path& folder, int32_t selectedIndex) {
  TKrFastIniWriter ini((folder / kQuarnelIni).string());
  ini.AddSection("Drive");
  // Without a selected drive that exists, the Selected key is left out.
  if (const TKrCdRom* drive = selectedIndex >= 0 ? CdRoms.GetCdRom(static_cast<uint32_t>(selectedIndex)) : nullptr)
    ini.WriteString("Selected", drive->GetDriveName());
  const char* section = "";
  for (const TOptionKey& k : kOptionKeys) {
    if (std::string_view(section) != k.Section) ini.AddSection(section = k.Section);
    std::visit(TOptionWriter{ini, k.Key}, k.Field);
  }
  ini.UpdateFile();
}

void ApplyPluginOrder(TKrFastIniReader& ini) {
  ini.SelectSection("Order");
  // E.g. a NumPlugins of 5000 reads entries 0 to 1023, and a negative count gives an empty order.
  const int64_t count = std::clamp<int64_t>(ini.ReadInteger("NumPlugins", 0), 0, kMaxPluginEntries);
  std::vector<std::pair<std::string, bool>> order;
  for (int64_t k = 0; k < count; ++k) {
    const std::string index = std::to_string(k);
    std::string name = ini.ReadString(index + "_Filename", "");
    // An entry without an _Enabled key counts as enabled.
    const bool enabled = ini.ReadBool(index + "_Enabled", true);
    order.emplace_back(std::move(name), enabled);
  }
  PluginManager.ApplyOrder(order);
}

void LoadPluginIni(const fs::path& folder, const fs::path& programFolder) {
  const fs::path fallback = PluginFolderOf(programFolder);
  fs::path directory = fallback;
  std::unique_ptr<TKrFastIniReader> ini;
  try {
    ini = std::make_unique<TKrFastIniReader>((folder / kPluginIni).string());
    ini->SelectSection("Common");
    // A throw from opening or reading leaves directory at the fallback and drops the reader, which
    // skips the order step below.
    directory = ini->ReadString("Directory", fallback.string());
  } catch (...) {
    ini.reset();
  }
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing; either way the
  // Plugin folder beside the program is used.
  if (directory.empty() || !fs::is_directory(directory, ec)) directory = fallback;
  // Plug-ins are loaded whether or not Plugin.ini could be read.
  PluginManager.LoadPlugins(directory.string());
  if (!ini) return;
  try {
    ApplyPluginOrder(*ini);
  } catch (...) {
    // The plug-ins stay in folder order, all enabled.
  }
}

void SavePluginIni(const fs::path& folder) {
  TKrFastIniWriter ini((folder / kPluginIni).string());
  ini.AddSection("Common");
  ini.WriteString("Directory", PluginManager.GetDirectory());
  ini.AddSection("Order");
  ini.WriteInteger("NumPlugins", PluginManager.GetCount());
  for (unsigned k = 0; k < PluginManager.GetCount(); ++k) {
    ini.WriteString(std::to_string(k) + "_Filename", PluginManager.GetFileName(k));
    ini.WriteBool(std::to_string(k) + "_Enabled", PluginManager.GetEnabled(k));
  }
  ini.UpdateFile();
}

template <typename F>
void Guarded(F&& step) {
  try {
    step();
  } catch (...) {
    // Settings files are best effort: what was read so far stays, the rest keeps its default.
  }
}

}  // namespace

int32_t LoadSettingsFiles(const TSettingsLocations& where, int32_t driveBoxLines) {
  // With at least one drive the first becomes current; with none, CurrentDriveIndex keeps what it
  // held.
  if (CdRoms.GetCount() > 0) CurrentDriveIndex = 0;
  // Presets come before Drive.ini so that a matching section overrides them.
  for (uint32_t i = 0; i < CdRoms.GetCount() && i < kMaxCdRoms; ++i) ApplyDrivePresets(i);
  int32_t selection = -1;
  // Separate guards: a throw while reading one file still lets the next file load.
  Guarded([&] { LoadDriveIni(where.SettingsFolder); });
  Guarded([&] { selection = LoadQuarnelIni(where.SettingsFolder, driveBoxLines); });
  Guarded([&] { LoadPluginIni(where.SettingsFolder, where.ProgramFolder); });
  return selection;
}

void SaveSettingsFiles(const TSettingsLocations& where, int32_t selectedIndex) {
  // Each file is written in its own guard, so a failed save still lets the later files be saved.
  Guarded([&] { SaveQuarnelIni(where.SettingsFolder, selectedIndex); });
  Guarded([&] { SaveDriveIni(where.SettingsFolder); });
  Guarded([&] { SavePluginIni(where.SettingsFolder); });
}
