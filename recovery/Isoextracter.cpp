/*
 * Reads the ISO 9660 volume of one data track into a tree of TExtractedFile nodes below Root.
 * ReadVolume sets the sector geometry from the track, then within one reader session finds the
 * volume descriptors and picks the primary or first supplementary one by ReadSvd. It walks that
 * directory tree depth first and, where the tree lacks entries, fills it from the tree of the
 * other name encoding. It then tallies what is missing into Damage, and reads the whole volume
 * once more if an owed retry recovers a sector. Every sector read lands in the shared Sector
 * buffer, zeroed on failure. Mark and UnreadableCount feed the per-address status map used when
 * reads are marked.
 */
#include "recovery/Isoextracter.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "reader/Sectorreader.h"
#include "recovery/Dirsectortest.h"
#include "recovery/Iso9660util.h"
#include "recovery/IsoextracterInternal.h"
#include "recovery/Outputname.h"
#include "recovery/Twintree.h"
#include "platform/OutputFile.h"
#include "sector/Datasector.h"

using namespace iso_internal;

namespace {

constexpr size_t kLabelOffset = 40;
constexpr size_t kLabelBytes = 32;

}  // namespace

TIsoExtracter::TIsoExtracter(TSectorReader& reader, TPluginManager& plugins) : Reader(reader), Plugins(plugins) {
  SetDefaults();
}

TIsoExtracter::~TIsoExtracter() = default;

void TIsoExtracter::SetDefaults() {
  ListOnly = LittleEndian = ReadSvd = ReadTable = true;
  DetectDir = DetectDirInReading = UsePlugin = UsePluginInReading = true;
  TailZeroMode = 6;
  TailZeroVal = 64;
  DelTailZero = DivAtErr = false;
}

// Selected points at Pvd or into Svds, so it is reset together with them.
void TIsoExtracter::Clear() {
  PvdFound = false;
  Svds.clear();
  BootRecords.clear();
  Partitions.clear();
  Selected = nullptr;
  Root.Children.clear();
}

// Returns false for a non-data type and leaves size and offset untouched; Form 2 replaces the
// layout's size with kForm2UserSize.
bool TIsoExtracter::UserLayout(uint8_t dataType, uint32_t& size, uint32_t& offset) {
  if (!IsDataMode(dataType)) return false;
  GetUserDataLayout(dataType, &size, &offset);
  if (dataType == dtMode2Form2) size = kForm2UserSize;
  return true;
}

// Only ISO 9660 data tracks are accepted; on false the previous geometry stays in place.
bool TIsoExtracter::SetGeometry(const TCdTrack& track) {
  if (track.FileSystem != fsIso9660 || !UserLayout(track.DataType, UserSize, UserOffset)) return false;
  SectorMode = track.DataType;
  TrackStart = track.Head;
  TrackEnd = track.Tail;
  return true;
}

bool TIsoExtracter::ReadUserData(int64_t address) { return ReadSectorAs(address, static_cast<uint8_t>(SectorMode)); }

// A sector that reads as the other XA form counts as unread here and leaves Sector all zero.
bool TIsoExtracter::ReadSectorAs(int64_t address, uint8_t mode, bool retry) {
  if (ReadAnyForm(address, mode, retry) == TSectorRead::Read) return true;
  Sector.fill(0);
  return false;
}

TIsoExtracter::TSectorRead TIsoExtracter::ReadAnyForm(int64_t address, uint8_t mode, bool retry) {
  Sector.fill(0);
  uint8_t reported = 0;
  if (retry ? Reader.RetrySector(address, mode, reported, Sector.data())
            : Reader.ReadSector(address, mode, reported, Sector.data())) {
    // SectorsRead also counts reads that turn out to be the other form.
    ++SectorsRead;
    return IsXaForm(mode) && reported == OtherXaForm(mode) ? TSectorRead::OtherForm : TSectorRead::Read;
  }
  // A failed read may bring the drive's damaged block along: that is not data.
  Sector.fill(0);
  return TSectorRead::Failed;
}

// Returns 0 outside the track or when unit is 0. Otherwise the byte count is rounded up to whole
// units and capped at the track end: start = TrackEnd - 2, 5000 bytes, unit 2048 gives wanted 3,
// capped to 2.
uint64_t TIsoExtracter::SectorsInTrack(int64_t start, uint64_t bytes, uint32_t unit) const {
  if (unit == 0 || start < TrackStart || start >= TrackEnd) return 0;
  const uint64_t wanted = (bytes + unit - 1) / unit;
  return std::min<uint64_t>(wanted, static_cast<uint64_t>(TrackEnd - start));
}

// The extent field is at record offset 2 and the data length at offset 10; LittleEndian picks
// which of the two byte-order copies is used.
uint32_t TIsoExtracter::ExtentOf(const uint8_t* record) const {
  return LittleEndian ? BothEndian32Lsb(record + 2) : BothEndian32Msb(record + 2);
}

uint32_t TIsoExtracter::DataLengthOf(const uint8_t* record) const {
  return LittleEndian ? BothEndian32Lsb(record + 10) : BothEndian32Msb(record + 10);
}

uint8_t TIsoExtracter::FileModeOf(const uint8_t* record) const {
  // Only a file in a Mode 2 Form 1 track whose XA field marks Form 2 is read as Form 2;
  // directories always keep the track's mode.
  const bool form2 = SectorMode == dtMode2Form1 && !IsDirectoryRecord(record) && IsXaForm2Record(record);
  return static_cast<uint8_t>(form2 ? dtMode2Form2 : SectorMode);
}

// For a Form 2 file the recorded length counts kUserDataSize units: a length of one unit plus one
// byte rounds up to two sectors and yields 2 * kForm2UserSize bytes. The cap keeps that product
// within 32 bits.
uint32_t TIsoExtracter::FileLengthOf(const uint8_t* record) const {
  const uint32_t recorded = DataLengthOf(record);
  if (FileModeOf(record) == SectorMode) return recorded;
  // Whole sectors, as many as the length counts; a length no track holds stays below 4 GiB.
  const uint64_t sectors = std::min<uint64_t>((uint64_t{recorded} + kUserDataSize - 1) / kUserDataSize,
                                              UINT32_MAX / kForm2UserSize);
  return static_cast<uint32_t>(sectors * kForm2UserSize);
}

// Consumes the record at pos and, while a record is flagged as not final, the next whole record,
// which must be a file with the same identifier bytes and a start inside the track. pos ends just
// past the last record consumed, so the caller's walk continues there.
std::vector<TExtent> TIsoExtracter::FileExtents(const uint8_t* image, size_t size, size_t unit, size_t& pos) const {
  const uint8_t* r = image + pos;
  std::vector<TExtent> extents{{ExtentOf(r) + kLbaOffset, FileLengthOf(r)}};
  pos += r[0];
  while ((r[kFileFlagsOffset] & kNotFinalFlag) != 0) {
    size_t next = pos;
    while (next < size && (image[next] == 0 || !IsWholeRecord(image, next, size))) next = NextUnit(next, unit);
    if (next >= size) break;
    const uint8_t* q = image + next;
    const int64_t start = ExtentOf(q) + kLbaOffset;
    if (IsDirectoryRecord(q) || q[32] != r[32] || std::memcmp(q + 33, r + 33, r[32]) != 0 || start < TrackStart ||
        start >= TrackEnd)
      break;
    extents.push_back({start, FileLengthOf(q)});
    pos = next + q[0];
    r = q;
  }
  return extents;
}

bool TIsoExtracter::IsDirectorySector(const uint8_t* data, uint32_t size) const {
  return ::IsDirectorySector(data, size);
}

bool TIsoExtracter::CheckTailZero(const uint8_t* data, uint32_t size, uint32_t& n) const {
  return ::CheckTailZero(data, size, SplitUnit, n);
}

// Clears the tree together with the unreadable count and the damage tally.
void TIsoExtracter::ForgetVolume() {
  Clear();
  UnreadableCount = 0;
  Damage = {};
}

bool TIsoExtracter::ReadVolume(const TCdTrack& track) {
  ForgetVolume();
  if (!SetGeometry(track)) return false;
  Utility.ApplyErrorRecovery();
  // The session spans both tree reads below.
  const TReaderSession session(Reader, &Utility);
  const bool listed = ReadVolumeTrees();
  // Where a sector that failed reads on its retry, the volume is read again with it.
  return RetryOwed() ? ReadVolumeTrees() : listed;
}

bool TIsoExtracter::RetryOwed() {
  bool any = false;
  for (const int64_t address : Reader.OwedRetries())
    any = ReadSectorAs(address, static_cast<uint8_t>(SectorMode), /*retry=*/true) || any;
  return any;
}

bool TIsoExtracter::ReadVolumeTrees() {
  // Forgotten again here because this runs a second time after a recovered retry.
  ForgetVolume();
  FindDescriptors();
  if (ReadSvd)
    Selected = !Svds.empty() ? &Svds.front() : PvdFound ? &Pvd : nullptr;
  else
    Selected = PvdFound ? &Pvd : !Svds.empty() ? &Svds.front() : nullptr;
  if (Selected == nullptr) {
    Clear();
    return false;
  }
  // Joliet follows the selected descriptor; DecodeName relies on it, for the volume label too.
  Joliet = IsJolietDescriptor(Selected->data());
  bool listed = ReadTree(*Selected, Root);
  // Where the chosen tree lost directory sectors, or its root is none, the other tree
  // lists the same files.
  const TVolumeDescriptor* other = OtherTree();
  if (other != nullptr && LacksEntries(Root)) {
    TExtractedFile twin;
    if (ReadTree(*other, twin)) {
      FillFromTwin(Root, twin, "", Damage.OtherNames);
      AddUnheld(Root, twin, Damage.OtherNames);
      listed = true;
    }
  }
  // LackingSectors and TallyDamage run after the twin fill, so they count only what neither tree
  // could supply.
  Damage.DirectorySectors = LackingSectors(Root);
  TallyDamage(Root, "");
  // An empty or unreadable root is a lost volume: the caller offers the scan.
  return listed;
}

bool TIsoExtracter::ReadTree(const TVolumeDescriptor& descriptor, TExtractedFile& root) {
  // The root record is taken from inside the descriptor. HeldDirectoryBytes and the listed set
  // start fresh, so each tree has its own byte budget and loop detection.
  root.DirRecord.Assign(descriptor.data() + kRootRecordOffset, descriptor.size() - kRootRecordOffset);
  root.Kind = nkVolume;
  root.Start = root.DirRecord.GetExtent(LittleEndian) + kLbaOffset;
  root.Size = root.DirRecord.GetDataLength(LittleEndian);
  root.SectorMode = static_cast<uint8_t>(SectorMode);
  root.TrackEnd = TrackEnd;
  HeldDirectoryBytes = 0;
  std::set<uint32_t> listed;
  if (root.Size != 0 && ReadDirectory(root, IsJolietDescriptor(descriptor.data()), listed, 0)) return true;
  // A root that cannot be a directory (empty, beyond the track, unreadable) lost its listing.
  root.UnreadSectors = std::max(root.UnreadSectors, 1u);
  return false;
}

// The tree of the other name encoding: the primary one beside a supplementary, a Joliet
// one (else the first supplementary) beside the primary; null when there is none or it
// shares the chosen tree's root.
const TIsoExtracter::TVolumeDescriptor* TIsoExtracter::OtherTree() const {
  const TVolumeDescriptor* other = nullptr;
  if (Selected != &Pvd) {
    other = PvdFound ? &Pvd : nullptr;
  } else if (!Svds.empty()) {
    const auto joliet =
        std::find_if(Svds.begin(), Svds.end(), [](const TVolumeDescriptor& d) { return IsJolietDescriptor(d.data()); });
    other = joliet != Svds.end() ? &*joliet : &Svds.front();
  }
  // Both root records are read with the same byte order; equal extents mean the same tree.
  return other != nullptr && ExtentOf(other->data() + kRootRecordOffset) != ExtentOf(Selected->data() + kRootRecordOffset)
             ? other
             : nullptr;
}

void TIsoExtracter::FindDescriptors() {
  // Scans at most kDescriptorArea sectors from the track start. Unreadable sectors and sectors
  // without "CD001" are skipped, only the first primary is kept, and a terminator ends the scan.
  const int64_t end = std::min(TrackStart + kDescriptorArea, TrackEnd);
  for (int64_t a = TrackStart; a < end; ++a) {
    if (!ReadUserData(a)) continue;
    const uint8_t* d = UserData();
    if (std::memcmp(d + 1, "CD001", 5) != 0) continue;
    TVolumeDescriptor descriptor;
    std::memcpy(descriptor.data(), d, descriptor.size());
    switch (d[0]) {
      case kBootRecord: BootRecords.push_back(descriptor); break;
      case kPrimary:
        if (!PvdFound) Pvd = descriptor;
        PvdFound = true;
        break;
      case kSupplementary: Svds.push_back(descriptor); break;
      case kPartition: Partitions.push_back(descriptor); break;
      case kTerminator: return;
      default: break;
    }
  }
}

bool TIsoExtracter::ReadDirectoryImage(uint32_t extent, uint32_t length, std::vector<uint8_t>& image, bool mark,
                                       uint32_t& lost) {
  const int64_t first = extent + kLbaOffset;
  // room is what remains of the budget for directory bytes held at once; the sector count is
  // bounded by the recorded length, kMaxDirectoryBytes, room and the track end.
  const uint64_t room = kMaxHeldDirectoryBytes - std::min(HeldDirectoryBytes, kMaxHeldDirectoryBytes);
  const uint64_t sectors = SectorsInTrack(first, std::min<uint64_t>({length, kMaxDirectoryBytes, room}), UserSize);
  // Zero-filled, so unread sectors leave zeros in the image.
  image.assign(sectors * UserSize, 0);
  lost = 0;
  // The tree is walked depth first: what lies after a directory is seldom the next one read.
  Reader.LimitReadAhead(first + static_cast<int64_t>(sectors));
  bool any = false;
  for (uint64_t i = 0; i < sectors; ++i) {
    const bool read = ReadUserData(first + static_cast<int64_t>(i));
    if (read) std::memcpy(image.data() + i * UserSize, UserData(), UserSize);
    any = any || read;
    // A sector that reads as something else than directory records is lost as well.
    if (!read || !IsListingSector(UserData(), i == 0 ? extent : 0)) ++lost;
    // Without marking, each unread sector is counted here; with marking, Mark counts it once per
    // address, and a stop from Head returns false.
    if (!mark && !read) ++UnreadableCount;
    if (mark) {
      Mark(first + static_cast<int64_t>(i), read);
      if (!Head.KeepGoing()) return false;
    }
  }
  // Trims the last sector's slack: length 3000 with a 2048-byte user size reads two sectors (4096
  // bytes) and keeps 3000.
  if (image.size() > length) image.resize(length);
  return any;
}

// Directory records only; the first sector of a directory starts with its own record.
bool TIsoExtracter::IsListingSector(const uint8_t* data, uint32_t self) const {
  // self is the directory's extent for its first sector and 0 for later ones; a first sector must
  // open with a whole "." record (identifier byte 0) pointing at that extent.
  if (!::IsDirectorySector(data, UserSize)) return false;
  if (self == 0) return true;
  return IsWholeRecord(data, 0, UserSize) && IsSelfOrParent(data) && data[33] == 0 &&
         ExtentOf(data) == self;
}

bool TIsoExtracter::ReadDirectory(TExtractedFile& node, bool joliet, std::set<uint32_t>& listed, int depth) {
  const uint32_t length = node.DirRecord.GetDataLength(LittleEndian);
  const uint32_t extent = node.DirRecord.GetExtent(LittleEndian);
  // A zero length is an empty directory, not a lost one.
  if (length == 0) return true;
  // A listing named again (a loop, or one child named twice) is listed once; the second
  // name is an empty folder, as is one deeper than a tree is followed.
  if (depth > kMaxDirectoryDepth || !listed.insert(extent).second) {
    node.Unlisted = true;
    return false;
  }
  std::vector<uint8_t> image;
  uint32_t lost = 0;
  const bool any = ReadDirectoryImage(extent, length, image, /*mark=*/false, lost);
  node.UnreadSectors = lost;
  if (!any) return false;
  // Counted while this directory is being walked and released when it returns, so the budget
  // covers only the chain of directories held at one time.
  HeldDirectoryBytes += image.size();
  const ScopeExit release([this, held = image.size()] { HeldDirectoryBytes -= held; });
  TLeafNames used;
  bool anyRecord = false;
  size_t pos = 0;
  while (pos < image.size()) {
    const uint8_t* r = image.data() + pos;
    if (r[0] == 0 || !IsWholeRecord(image.data(), pos, image.size())) {
      pos = NextUnit(pos, UserSize);
      continue;
    }
    anyRecord = true;
    const int64_t start = ExtentOf(r) + kLbaOffset;
    // "." and ".." records, and records pointing outside the track, are skipped yet still prove
    // the directory has records.
    if (IsSelfOrParent(r) || start < TrackStart || start >= TrackEnd) {
      pos += r[0];
      continue;
    }
    TExtractedFile child;
    child.DirRecord.Assign(r, r[0]);
    child.Name = used.Take(DecodeNameAs(r + 33, r[32], joliet, /*stripVersion=*/true, /*trimSpaces=*/false));
    child.SectorMode = FileModeOf(r);
    child.TrackEnd = TrackEnd;
    // A directory advances pos by its own record; a file advances it inside FileExtents, which
    // also consumes its continuation records.
    if (child.DirRecord.IsDirectory()) {
      pos += r[0];
      child.Start = start;
      child.Size = DataLengthOf(r);
      ReadDirectory(child, joliet, listed, depth + 1);
    } else {
      SetExtents(child, FileExtents(image.data(), image.size(), UserSize, pos));
    }
    node.Children.push_back(std::move(child));
  }
  // Not even its own record: the directory is lost, not empty.
  return anyRecord;
}

std::string TIsoExtracter::DecodeName(const uint8_t* raw, size_t length, bool stripVersion, bool trimSpaces) const {
  return DecodeNameAs(raw, length, Joliet, stripVersion, trimSpaces);
}

std::string TIsoExtracter::DecodeNameAs(const uint8_t* raw, size_t length, bool ucs2, bool stripVersion,
                                        bool trimSpaces) {
  if (raw == nullptr) return {};
  const std::span<const uint8_t> bytes(raw, length);
  std::string name = ucs2 ? Ucs2BeToUtf8(bytes) : NarrowNameToUtf8(bytes);
  // find returns npos when there is no NUL, and std::min then keeps the whole name.
  name.resize(std::min(name.size(), name.find('\0')));
  if (trimSpaces) name.erase(name.find_last_not_of(' ') + 1);
  if (stripVersion) TrimIdentifier(name, ucs2);
  return name;
}

std::string TIsoExtracter::GetVolumeLabel() const {
  if (Selected == nullptr) return {};
  // The label's 32 bytes at offset 40 are decoded by the selected tree's encoding, with trailing
  // spaces trimmed and no version stripped.
  return DecodeName(Selected->data() + kLabelOffset, kLabelBytes, /*stripVersion=*/false, /*trimSpaces=*/true);
}

void TIsoExtracter::Mark(int64_t address, bool read) {
  const uint8_t was = AddressMap.GetStatus(address);
  // An address already marked failed is not counted twice; CountHandled runs only for an address's
  // first mark.
  if (!read && was != TAddressManager::kFailed) ++UnreadableCount;
  if (was == TAddressManager::kNotHandled) CountHandled(address);
  AddressMap.SetStatus(address, read ? TAddressManager::kRead : TAddressManager::kFailed);
}

void TIsoExtracter::ReadCommandRefused() { FailWith(fcReadRefused); }

void TIsoExtracter::OutputFailed(int error) { FailWith(OutputFailureOf(error)); }

void TIsoExtracter::TDamage::Add(const TDamage& other) {
  // Each list gets the other's entries appended in order, and the directory sector counts are
  // added together.
  for (const auto& [mine, theirs] : {std::pair{&Files, &other.Files}, {&LostFolders, &other.LostFolders},
                                      {&Unlisted, &other.Unlisted}, {&OtherNames, &other.OtherNames}})
    mine->insert(mine->end(), theirs->begin(), theirs->end());
  DirectorySectors += other.DirectorySectors;
}
