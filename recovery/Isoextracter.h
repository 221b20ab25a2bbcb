#pragma once
// The file-extraction engine: reads the ISO 9660 volume of a data track into a tree of
// files, copies a listed file out with its recorded time, and runs the recovery scan
// that rebuilds found directories, carves files through the plug-ins and keeps every
// other readable sector in run files.
//
// Public operations the windows call (all on the user-interface thread):
//   SetDrive, SetProgressView, the option members, ReadVolume, GetVolumeLabel,
//   ReadListedFile, ExtractFiles, Cancel, Clear and the result tree Root.
// ReadListedFile and ExtractFiles run a worker behind the progress view and return
// only when it has ended and been joined.
//
// Everything read from the disc is hostile: names become safe leaf names, nothing is
// written outside the chosen folder, no existing file is ever replaced, sizes are held
// to the track, and directory loops end.
#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drive/Krcdrom.h"
#include "reader/Adrmgr.h"
#include "recovery/Filelist.h"
#include "recovery/Iso9660util.h"
#include "sector/Cdtrack.h"
#include "sector/Datasector.h"
#include "worker/Workerengine.h"

class TSectorReader;
class TPluginManager;
class TFormatPlugin;

namespace platform {
class OutputFile;
}

class TIsoExtracter : public TWorkerEngine {
 public:
  using TReadedFile = ::TReadedFile;
  using TVolumeDescriptor = std::array<uint8_t, 2048>;

  static constexpr int64_t kDescriptorArea = 32;  // sectors 16-31 of the track, counted from its start
  // A tree is followed this deep; a directory below is damage (no disc nests so deep, and
  // every level costs the stack).
  static constexpr int kMaxDirectoryDepth = 1000;
  // No directory of a real disc comes near this; a larger recorded length is damage.
  static constexpr uint32_t kMaxDirectoryBytes = 16u << 20;
  // The directory images held at once along the path being walked share this ceiling,
  // so that a deep hostile tree cannot take the memory.
  static constexpr uint64_t kMaxHeldDirectoryBytes = 64u << 20;

  // Options the main window copies in before each operation.
  bool LittleEndian = true;
  bool ReadSvd = true;
  bool ReadTable = true;  // stored with the settings; nothing reads path tables
  bool ListOnly = true;
  bool DetectDir = true;
  bool DetectDirInReading = true;
  bool UsePlugin = true;
  bool UsePluginInReading = true;
  int32_t TailZeroMode = 6;
  int32_t TailZeroVal = 64;
  bool DelTailZero = false;
  bool DivAtErr = false;
  std::string Folder;  // output folder of the recovery scan

  // The descriptors of the last volume read, in disc order.
  TVolumeDescriptor Pvd{};
  bool PvdFound = false;
  std::vector<TVolumeDescriptor> Svds, BootRecords, Partitions;
  const TVolumeDescriptor* Selected = nullptr;
  bool Joliet = false;

  // The result of every volume read and scan.
  TExtractedFile Root;

  TIsoExtracter(TSectorReader& reader, TPluginManager& plugins);
  ~TIsoExtracter();
  TIsoExtracter(const TIsoExtracter&) = delete;
  TIsoExtracter& operator=(const TIsoExtracter&) = delete;

  // The user data the extracter takes from each sector of a track of `dataType`: Form 2's
  // 2,324 bytes without the EDC field a read brings along. False for a type it cannot read.
  static bool UserLayout(uint8_t dataType, uint32_t& size, uint32_t& offset);

  void SetDefaults();
  // Forgets the descriptors and empties Root's children.
  void Clear();

  // Volume read of an ISO 9660 track on the caller's thread. False when the track is not
  // one, no descriptor is found or the root directory cannot be read at all in either
  // tree (the user is then offered the scan). A directory of the chosen tree that lost
  // sectors, its root among them, is listed from the other tree where that one reads, and
  // files only the other tree holds come in at its places; those are the damage's
  // OtherNames. The directory sectors that could not be read are counted
  // (GetUnreadableCount); those whose entries the tree still lacks are the damage's
  // DirectorySectors, their folders its LostFolders (the user is then told and offered
  // the scan).
  bool ReadVolume(const TCdTrack& track);
  std::string DecodeName(const uint8_t* raw, size_t length, bool stripVersion, bool trimSpaces) const;
  std::string GetVolumeLabel() const;

  // Copies a listed file to `path` (which must not exist yet) with its recorded time.
  // True only when every byte was written; unreadable sectors are written as zeros and
  // counted (GetUnreadableCount). A refused read command fails the copy. A copy with
  // unreadable sectors, or cut at the track end, keeps its file without the recorded time;
  // a cancelled or failed one leaves no file: none must pass for the original.
  bool ReadListedFile(const TExtractedFile& node, const std::string& path);
  // Unreadable sectors of the last volume read, copy or scan.
  uint64_t GetUnreadableCount() const { return UnreadableCount; }

  // What the last volume read, copy or scan could not read, or could not list as the disc
  // means it, for the user to be told once. Paths are a copy's target; in a scan relative
  // to Folder (Folder itself for its top); in a volume read from its root ("/docs").
  struct TDamage {
    std::vector<std::string> Files;        // outputs holding zero-filled sectors
    std::vector<std::string> LostFolders;  // folders whose listing lost sectors
    // Folders left empty: their listing was listed already at another place on the disc,
    // or lies deeper than a tree is followed.
    std::vector<std::string> Unlisted;
    // Files listed under the other tree's names, or at its places.
    std::vector<std::string> OtherNames;
    // Directory sectors that could not be read: in a volume read those whose entries the
    // tree lacks, the other tree not making them up; in a scan those of found directories.
    uint64_t DirectorySectors = 0;

    // Something is missing, which a scan may find.
    bool Lacks() const {
      return !Files.empty() || !LostFolders.empty() || !Unlisted.empty() || DirectorySectors != 0;
    }
    bool Any() const { return Lacks() || !OtherNames.empty(); }
    // Sums the damage of several operations, such as the copies of one extraction.
    void Add(const TDamage& other);
  };
  const TDamage& GetDamage() const { return Damage; }

  // The recovery scan of one track into Folder (nothing written with ListOnly); its
  // entries are appended to Root. True only when the scan ran to the end having read
  // some sector; unreadable ones are written as zeros and counted (GetUnreadableCount),
  // and those that read on their retry at the end go into whatever output holds them.
  // Sectors of an XA track's other form go into runs of their own. A refused read
  // command ends it failed at once.
  bool ExtractFiles(const TCdTrack& track);
  // Kind-1 files that a later listing of the scan placed elsewhere get that path as
  // their FoundPath (the Name stays the leaf written). Always true.
  bool ApplyFoundPaths(TExtractedFile& entry);

  // The steps of the scan below run on its worker only (they stop when it is not running).
  // The directory held in image[0..size) into `folder`, its entries below `parent`.
  bool ExtractDirectory(const uint8_t* image, uint32_t size, TExtractedFile& parent, const std::string& folder,
                        uint32_t unit);
  // Carves the file that `plugin` detected at sector `start`; `position` receives the
  // last sector the file took. False when the carve could not start.
  bool ExtractByPlugin(const uint8_t* data, uint32_t size, int64_t& position, TFormatPlugin& plugin,
                       const std::string& folder, int64_t start);

  bool IsDirectorySector(const uint8_t* data, uint32_t size) const;
  bool CheckTailZero(const uint8_t* data, uint32_t size, uint32_t& n) const;

 private:
  struct TRun;
  struct TCarve;

  bool SetGeometry(const TCdTrack& track);
  void FindDescriptors();
  // Reads the tree under the descriptor's root into `root`; false when the root is lost.
  bool ReadTree(const TVolumeDescriptor& descriptor, TExtractedFile& root);
  // The tree, the descriptors, the damage and the count of the last volume read dropped.
  void ForgetVolume();
  // The descriptors and the trees of the track whose geometry is set; false when no tree is listed.
  bool ReadVolumeTrees();
  // The retry pass of the volume read: true when a sector the read owes a retry reads now.
  bool RetryOwed();
  const TVolumeDescriptor* OtherTree() const;
  // Lists the directory of `node`, `depth` below its tree's root, and those below it; each
  // extent once in a tree (`listed`).
  bool ReadDirectory(TExtractedFile& node, bool joliet, std::set<uint32_t>& listed, int depth);
  // Reads `length` bytes of directory at `extent` (held to the track and the ceiling) into
  // `image`, marking each sector when `mark`; false when nothing could be read. `lost`
  // receives the sectors that failed or hold no directory records.
  bool ReadDirectoryImage(uint32_t extent, uint32_t length, std::vector<uint8_t>& image, bool mark, uint32_t& lost);
  // The sector holds directory records; with `self`, the first one is the directory's own at that extent.
  bool IsListingSector(const uint8_t* data, uint32_t self) const;
  uint32_t ExtentOf(const uint8_t* record) const;  // of a directory record
  uint32_t DataLengthOf(const uint8_t* record) const;
  // The DataType of the sectors the file of `record` lies in: an XA track's Form 2 file
  // (its attributes say so) is read as Form 2; any other entry as the track is.
  uint8_t FileModeOf(const uint8_t* record) const;
  // Its bytes: a Form 2 file's recorded length counts 2,048 a sector, yet each holds 2,324.
  uint32_t FileLengthOf(const uint8_t* record) const;
  // The extents of the file whose record lies at image[pos]: its own and, for a file
  // recorded in several, those of the records after it of the same identifier up to the
  // final one, as long as they lie in the track. `pos` moves past the last record taken.
  std::vector<TExtent> FileExtents(const uint8_t* image, size_t size, size_t unit, size_t& pos) const;
  static std::string DecodeNameAs(const uint8_t* raw, size_t length, bool ucs2, bool stripVersion, bool trimSpaces);
  // Reads sector `address` of the track's form into the sector buffer; its user data at
  // UserData().
  bool ReadUserData(int64_t address);
  // Reads sector `address` as `mode` into the sector buffer; all zeros when it failed or
  // is of the XA track's other form. retry: the sector's one retry on this disc, in a
  // job's retry pass.
  bool ReadSectorAs(int64_t address, uint8_t mode, bool retry = false);
  // How a sector read: as the form asked, as the other form of an XA track (its user data
  // in the sector buffer too), or not at all (zeros).
  enum class TSectorRead : uint8_t { Failed, Read, OtherForm };
  TSectorRead ReadAnyForm(int64_t address, uint8_t mode, bool retry = false);
  const uint8_t* UserData() const { return Sector.data() + UserOffset; }
  // Sectors of `unit` bytes that `bytes` from `start` take inside the track.
  uint64_t SectorsInTrack(int64_t start, uint64_t bytes, uint32_t unit) const;

  // How a listed file's track is read: its DataType, user data and end.
  struct TCopyGeometry {
    uint8_t Mode = 0;
    uint32_t Size = 0, Offset = 0;
    int64_t TrackEnd = 0;
  };
  void ReadListedFileWorker(const TExtractedFile& node, const std::string& path);
  // Bytes of an output file written as zeros for a sector that failed.
  struct THole {
    int64_t Address;
    uint64_t Offset;
    uint32_t Bytes;
  };
  // Appends the extent's sectors to `out`; `holes` receives those written as zeros.
  void CopyExtent(const TExtent& extent, const TCopyGeometry& geometry, platform::OutputFile& out,
                  std::vector<THole>& holes);
  // The retry pass of a copy: each hole whose sector reads now gets its bytes.
  void MendHoles(platform::OutputFile& out, const std::vector<THole>& holes, const TCopyGeometry& geometry);

  // Split unit in bytes of a TailZeroMode; 0 never splits.
  static uint32_t SplitUnitOf(int32_t mode, int32_t value, uint32_t userSize);
  void ApplyFoundPathsFrom(TExtractedFile& entry, size_t first);
  void ExtractWorker();
  void ScanSector(int64_t& i, TRun& run);
  // A sector of the track got its first status: the scan's bar moves on.
  void CountHandled(int64_t address);
  bool TryDirectory(int64_t i, TRun& run);
  bool TryPlugins(int64_t& i, TRun& run);
  // A sector of `form` that nothing claimed: into the run of that form.
  void HandleData(int64_t i, TRun& run, uint8_t form);
  bool OpenRun(int64_t i, uint8_t form, TRun& run);
  bool WriteRun(TRun& run, const uint8_t* data, uint32_t bytes);
  void CloseRun(TRun& run, int64_t last, TNodeKind kind, uint64_t size, uint32_t tailZeros);
  void EndRun(TRun& run);
  // The retry pass of the scan: each sector its walk could not read that reads now takes
  // its place, and each one that failed in a found file or a carve goes into that file.
  void RetryScanned();
  // A sector the scan's walk could not read: zeros in the run it was in, or in no output.
  struct TScanHole {
    int64_t RunStart = -1;  // -1: in no run
    uint64_t Offset = 0;    // where in the run's file
    std::string Path;       // that file; none when listing only
    uint8_t Form = 0;       // of the run's sectors
  };
  // The run's zeros for the sector, now read in the sector buffer, become its user data.
  bool MendRunHole(const TScanHole& hole);
  // A found file or a carve that holds zeros for sectors that failed: the found file's
  // index in ReadedFiles (1-based; it may move), else the carve's file and first sector.
  // Once whole it gets Time, its recorded time, where it has one.
  struct TDamagedOutput {
    std::vector<THole> Holes;
    uint8_t Mode = 0;
    size_t ReadedIndex = 0;
    std::string Path;
    int64_t Start = 0;
    std::optional<timespec> Time;
  };
  // The retry pass over them: the bytes of each sector that reads now go in.
  void MendOutputs();
  // Their nodes hold `mended` zeroed sectors fewer; how many are left.
  uint32_t LessUnread(const TDamagedOutput& output, uint32_t mended);
  void ExtractFoundDirectory(int64_t i);

  // The 1-based index in ReadedFiles when the scan already wrote this name, else 0: the
  // record at disc position `record` was met before (a directory found twice), or it is
  // the other name encoding's listing of a file written with the same extent and length
  // (the primary and Joliet trees list every file twice). Hard links and empty files
  // share an extent but have records of their own, so each of their names is written.
  // A file written under its 8-bit name moves to the Joliet `path` (`movedHere`); else
  // `path` becomes its FoundPath unless one is set.
  size_t FindReadedFile(uint32_t extent, uint32_t length, const std::string& name, bool ucs2, uint64_t record,
                        const std::string& path, bool& movedHere);
  // Whether the names of the listing in image[0..size) are UCS-2.
  bool ListingIsUcs2(const uint8_t* image, uint32_t size, uint32_t unit);
  TNameCode SubdirectoryCode(const uint8_t* image, uint32_t size, uint32_t unit);
  std::vector<uint32_t> SubdirectoryExtents(const uint8_t* image, size_t size, size_t unit) const;
  void NoteDescriptor();
  TNameCode TreeCodeOf(uint32_t extent, uint32_t parent);
  bool AdoptFoundDirectory(int64_t start, const std::string& leaf, TExtractedFile& parent, const std::string& folder);
  void NoteTwinFolders(std::string narrow, std::string joliet);
  void RebasePaths(const std::string& from, const std::string& to);
  bool PruneTakenOver(TExtractedFile& dir, const std::string& folder, size_t first);
  void RemoveMadeFolders(const std::string& path);
  // Makes the folder of the listing `node` in `parent`, numbered past anything of that name
  // there that the scan did not make; false when it could not (a path too long leaves the
  // node unlisted; any other failure fails the scan).
  bool OpenListingFolder(const std::string& parent, TExtractedFile& node);
  // The same step: errno, 0 when `leaf` (the name taken) is a folder the scan made.
  int MakeListingFolder(const std::string& parent, std::string& leaf);
  bool HasFolder(const std::string& folder, const std::string& name) const;
  void PromoteRoots();
  void PromoteRoot(size_t index);
  void TallyDamage(const TExtractedFile& node, const std::string& path);
  void ForgetFoundPlaces();

  TExtractedFile FoundNode(const uint8_t* record, const std::string& leaf) const;
  void FoundSubdirectory(const uint8_t* record, const std::string& leaf, bool ucs2, TExtractedFile& parent,
                         const std::string& folder, uint32_t unit);
  // name: as the disc gives it; leaf: the name it takes in `folder`.
  void FoundFile(const uint8_t* record, uint64_t at, const std::vector<TExtent>& extents, const std::string& name,
                 bool ucs2, const std::string& leaf, TExtractedFile& parent, const std::string& folder);
  // Disc position of the record at `pos` of the directory image being walked; never 0.
  uint64_t RecordAt(size_t pos, uint32_t unit) const;
  // Copies (out) or only claims (null) the sectors of a file's extents, which lie in
  // sectors of `mode`; false when it did not complete (cancel, failure, or a length that
  // runs past the track). `holes` receives the sectors written as zeros.
  bool CopyExtents(const std::vector<TExtent>& extents, uint8_t mode, platform::OutputFile* out,
                   std::vector<THole>& holes);
  // One extent of them; false when cancelled, failed or cut at the track end.
  bool CopySectors(int64_t start, uint64_t bytes, uint8_t mode, platform::OutputFile* out, std::vector<THole>& holes);

  void CarveRound(TCarve& carve);
  void CarveConsume(TCarve& carve, uint32_t m);
  void CarveSkip(TCarve& carve, uint64_t m);
  bool CarveLoad(TCarve& carve, bool& read);
  bool CarveNextSector(TCarve& carve);
  void CarveMark(TCarve& carve, bool read);
  void CarveRefill(TCarve& carve);
  bool CarveWrite(TCarve& carve, const uint8_t* data, uint32_t bytes);
  void CarveFinish(TCarve& carve, const std::string& folder, int64_t start);

  void Report(TProgressCode code, int32_t value = 0, std::string_view text = {}) const {
    Head.Notify(code, value, text);
  }
  // Ends the run failed for an output the system refused with `error` (errno).
  void OutputFailed(int error);
  // Records a sector's status in the scan's map, counting each unreadable one once.
  void Mark(int64_t address, bool read);
  void ReadCommandRefused();

  TSectorReader& Reader;
  TPluginManager& Plugins;

  int SectorMode = 0;
  uint32_t UserSize = 0;
  uint32_t UserOffset = 0;
  int64_t TrackStart = 0;
  int64_t TrackEnd = 0;
  uint32_t SplitUnit = 0;

  std::array<uint8_t, kRawSectorSize> Sector{};
  TAddressManager AddressMap;
  std::vector<TReadedFile> ReadedFiles;
  // The scan's directories listed so far, by extent, and how deep the one being walked lies.
  std::set<uint32_t> ListedExtents;
  int Depth = 0;
  // Frame address of the first sector of the directory image being walked.
  int64_t ListingStart = 0;
  // The name encoding of the tree the listing being walked belongs to, where known.
  TNameCode ListingCode = TNameCode::Unknown;
  // Where the scan's found directories go. The roots the descriptors name, by extent,
  // with whether their tree is Joliet.
  std::map<uint32_t, bool> DescriptorRoots;
  bool DescriptorsEnded = false;
  size_t ScanFirst = 0;                    // Root's first child of this scan
  std::set<int64_t> FoundFolders;          // found directories in folders of their own, by sector
  std::map<int64_t, bool> RootCandidates;  // of those, the ones that may be a root, and if UCS-2
  std::set<std::string> GivenAway;         // folders of listings whose entries were written elsewhere
  std::set<std::string> ListedFolders;     // every folder made for a listing
  std::set<std::string> MadeFolders;       // the folders the scan made itself, the only ones it removes
  std::map<std::string, std::string> TwinFolders;  // an 8-bit listing's folder -> its Joliet one's
  uint64_t HeldDirectoryBytes = 0;
  std::map<int64_t, TScanHole> ScanHoles;  // this scan's, by sector
  std::vector<TDamagedOutput> DamagedOutputs;
  uint64_t UnreadableCount = 0;
  // The track's sectors the scan handled (read, or taken by a found directory or a
  // carve), and how many of them the bar shows.
  int64_t HandledSectors = 0;
  int64_t ShownSectors = 0;
  TDamage Damage;
  uint64_t SectorsRead = 0;
};
