#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <set>
#include <utility>

#include "platform/OutputFile.h"
#include "recovery/Iso9660util.h"
#include "recovery/Isoextracter.h"
#include "recovery/IsoextracterInternal.h"
#include "recovery/Outputname.h"

using namespace iso_internal;

namespace {

// An entry's name as the directory records it: UCS-2 or 8-bit, version cut.
std::string EntryName(const uint8_t* record, bool ucs2) {
  const std::span<const uint8_t> raw(record + 33, record[32]);
  const bool wide = ucs2 && raw.size() % 2 == 0;
  std::string name = wide ? Ucs2BeToUtf8(raw) : NarrowNameToUtf8(raw);
  name.resize(std::min(name.size(), name.find('\0')));
  TrimIdentifier(name, wide);
  return name;
}

const char* const kTooDeep = "A path of the disc is too long for this system; its entries are left out";
// Subdirectories looked at, at most, for the name encoding of a listing that does not tell.
constexpr size_t kMaxLookDown = 32;

}  // namespace

bool TIsoExtracter::ExtractDirectory(const uint8_t* image, uint32_t size, TExtractedFile& parent,
                                     const std::string& folder, uint32_t unit) {
  ListedFolders.insert(folder);
  // A listing whose first sector is lost may still hold readable ones.
  if (image == nullptr || unit == 0 || size <= kRecordFixedBytes) return false;
  const bool ucs2 = ListingIsUcs2(image, size, unit);
  TLeafNames names;
  size_t pos = 0;
  while (pos < size) {
    if (!Head.KeepGoing()) return false;
    const uint8_t* r = image + pos;
    // A damaged record loses only itself: the walk goes on at the next sector.
    if (r[0] == 0 || !IsWholeRecord(image, pos, size)) {
      pos = NextUnit(pos, unit);
      continue;
    }
    const uint64_t at = RecordAt(pos, unit);
    const int64_t start = ExtentOf(r) + kLbaOffset;
    if (IsSelfOrParent(r) || start < TrackStart || start >= TrackEnd) {
      pos += r[0];
      continue;
    }
    const std::string name = EntryName(r, ucs2);
    if (IsDirectoryRecord(r)) {
      pos += r[0];
      FoundSubdirectory(r, names.Take(name), ucs2, parent, folder, unit);
    } else {
      const std::vector<TExtent> extents = FileExtents(image, size, unit, pos);
      FoundFile(r, at, extents, name, ucs2, names.Take(name), parent, folder);
    }
    if (!Head.KeepGoing()) return false;
  }
  return true;
}

// The bytes of the names first, then the tree the listing belongs to, then the listings
// below it; where nothing tells, the zero bytes of UCS-2 names decide.
bool TIsoExtracter::ListingIsUcs2(const uint8_t* image, uint32_t size, uint32_t unit) {
  TNameCode code = NameCodeOf(image, size, unit);
  if (code == TNameCode::Unknown) code = ListingCode;
  if (code == TNameCode::Unknown) code = SubdirectoryCode(image, size, unit);
  if (code == TNameCode::Unknown) return IsUcs2Directory(image, size, unit);
  return code == TNameCode::Ucs2;
}

std::vector<uint32_t> TIsoExtracter::SubdirectoryExtents(const uint8_t* image, size_t size, size_t unit) const {
  std::vector<uint32_t> extents;
  for (size_t pos = 0; pos < size;) {
    if (image[pos] == 0 || !IsWholeRecord(image, pos, size)) {
      pos = NextUnit(pos, unit);
      continue;
    }
    const uint8_t* r = image + pos;
    if (IsDirectoryRecord(r) && !IsSelfOrParent(r)) extents.push_back(ExtentOf(r));
    pos += r[0];
  }
  return extents;
}

// The first listing below, breadth first, whose own bytes tell its encoding: one tree
// holds one encoding.
TNameCode TIsoExtracter::SubdirectoryCode(const uint8_t* image, uint32_t size, uint32_t unit) {
  std::vector<uint32_t> queue = SubdirectoryExtents(image, size, unit);
  std::set<uint32_t> seen;
  for (size_t k = 0; k < queue.size() && seen.size() < kMaxLookDown; ++k) {
    const int64_t address = queue[k] + kLbaOffset;
    if (!seen.insert(queue[k]).second || address < TrackStart || address >= TrackEnd) continue;
    if (AddressMap.GetStatus(address) == TAddressManager::kFailed || !ReadUserData(address)) continue;
    if (!IsListingSector(UserData(), queue[k])) continue;
    const TNameCode code = NameCodeOf(UserData(), UserSize, UserSize);
    if (code != TNameCode::Unknown) return code;
    const std::vector<uint32_t> below = SubdirectoryExtents(UserData(), UserSize, UserSize);
    queue.insert(queue.end(), below.begin(), below.end());
  }
  return TNameCode::Unknown;
}

TExtractedFile TIsoExtracter::FoundNode(const uint8_t* record, const std::string& leaf) const {
  TExtractedFile node;
  node.Kind = nkFound;
  node.DirRecord.Assign(record, record[0]);
  node.Start = node.DirRecord.GetExtent(LittleEndian) + kLbaOffset;
  node.Size = node.DirRecord.GetDataLength(LittleEndian);
  node.Name = leaf;
  node.SectorMode = FileModeOf(record);
  node.TrackEnd = TrackEnd;
  return node;
}

// A subdirectory keeps its node and folder also when it is empty or cannot be read.
void TIsoExtracter::FoundSubdirectory(const uint8_t* record, const std::string& leaf, bool ucs2,
                                      TExtractedFile& parent, const std::string& folder, uint32_t unit) {
  TExtractedFile node = FoundNode(record, leaf);
  const uint32_t extent = node.DirRecord.GetExtent(LittleEndian);
  if (AdoptFoundDirectory(node.Start, leaf, parent, folder)) return;
  // A listing named again (a loop, or one child named twice) is listed once; the second
  // name is an empty folder, as is one deeper than a tree is followed.
  const bool again = Depth >= kMaxDirectoryDepth || !ListedExtents.insert(extent).second;
  if (!OpenListingFolder(folder, node) || again) {
    node.Unlisted = node.Unlisted || again;
    ListedFolders.insert(folder + "/" + node.Name);
    parent.Children.push_back(std::move(node));
    return;
  }
  Report(pcSetText, 0, "Extracting " + leaf + "(Directory)...");
  std::vector<uint8_t> image;
  uint32_t lost = 0;
  ReadDirectoryImage(extent, node.Size, image, /*mark=*/true, lost);
  if (!Head.KeepGoing()) return;
  node.UnreadSectors = lost;
  Damage.DirectorySectors += lost;
  HeldDirectoryBytes += image.size();
  const ScopeExit release([this, held = image.size()] { HeldDirectoryBytes -= held; });
  ++Depth;
  const int64_t outer = std::exchange(ListingStart, node.Start);
  // The subdirectory belongs to its parent's tree, and so to its encoding.
  const TNameCode outerCode = std::exchange(ListingCode, ucs2 ? TNameCode::Ucs2 : TNameCode::Narrow);
  ExtractDirectory(image.data(), static_cast<uint32_t>(image.size()), node, folder + "/" + node.Name, unit);
  ListingCode = outerCode;
  ListingStart = outer;
  --Depth;
  parent.Children.push_back(std::move(node));
}

bool TIsoExtracter::OpenListingFolder(const std::string& parent, TExtractedFile& node) {
  if (ListOnly) return true;
  std::string leaf = node.Name;
  const int error = MakeListingFolder(parent, leaf);
  if (error == 0) {
    node.Name = leaf;
    return true;
  }
  // A path that a hostile disc nests past the system's limit loses that subtree only.
  if (error == ENAMETOOLONG) {
    Report(pcSetText, 0, kTooDeep);
    node.Unlisted = true;
  } else {
    OutputFailed(error);
  }
  return false;
}

int TIsoExtracter::MakeListingFolder(const std::string& parent, std::string& leaf) {
  int error = 0;
  const std::string chosen = platform::FreeName(leaf, [&](const std::string& name) {
    const std::string path = parent + "/" + name;
    error = 0;
    if (MadeFolders.count(path)) return false;
    if (::mkdir(path.c_str(), 0777) == 0) {
      MadeFolders.insert(path);
      return false;
    }
    error = errno;
    return error == EEXIST;
  });
  if (chosen.empty()) return EEXIST;
  if (error == 0) leaf = chosen;
  return error;
}

// A directory the scan found before the listing that names it, in a folder of its own,
// moves under that listing.
bool TIsoExtracter::AdoptFoundDirectory(int64_t start, const std::string& leaf, TExtractedFile& parent,
                                        const std::string& folder) {
  if (!FoundFolders.count(start)) return false;
  const auto found = std::find_if(Root.Children.begin() + static_cast<std::ptrdiff_t>(ScanFirst), Root.Children.end(),
                                  [start](const TExtractedFile& n) { return n.Kind == nkFound && n.Start == start; });
  if (found == Root.Children.end()) return false;
  const std::string from = Folder + "/" + found->Name;
  std::string chosen = leaf;
  if (!ListOnly && !platform::RenameUnique(from, folder, leaf, chosen)) return false;
  FoundFolders.erase(start);
  TExtractedFile node = std::move(*found);
  Root.Children.erase(found);
  RebasePaths(from, folder + "/" + chosen);
  node.Name = chosen;
  parent.Children.push_back(std::move(node));
  return true;
}

uint64_t TIsoExtracter::RecordAt(size_t pos, uint32_t unit) const {
  return static_cast<uint64_t>(ListingStart + static_cast<int64_t>(pos / unit)) * unit + pos % unit + 1;
}

void TIsoExtracter::FoundFile(const uint8_t* record, uint64_t at, const std::vector<TExtent>& extents,
                              const std::string& name, bool ucs2, const std::string& leaf, TExtractedFile& parent,
                              const std::string& folder) {
  TExtractedFile node = FoundNode(record, leaf);
  SetExtents(node, extents);
  const uint32_t extent = node.DirRecord.GetExtent(LittleEndian);
  bool movedHere = false;
  if (const size_t met = FindReadedFile(extent, node.Size, name, ucs2, at, folder + "/" + leaf, movedHere)) {
    if (!movedHere) return;
    // Written before under its 8-bit name, the file now is here: so is its node.
    const TReadedFile& file = ReadedFiles[met - 1];
    node.Name = file.Path.substr(file.Path.rfind('/') + 1);
    node.ReadedIndex = static_cast<int>(met);
    node.UnreadSectors = file.UnreadSectors;
    parent.Children.push_back(std::move(node));
    return;
  }
  Report(pcSetText, 0, "Extracting " + name + " (File, " + FormatByteSize(node.Size) + ")...");
  TDamagedOutput damaged;
  damaged.Mode = node.SectorMode;
  if (ListOnly) {
    CopyExtents(extents, node.SectorMode, nullptr, damaged.Holes);
  } else {
    platform::OutputFile out;
    std::string chosen;
    if (!out.CreateUnique(folder, leaf, chosen))
      return out.Error() == ENAMETOOLONG ? static_cast<void>(Report(pcSetText, 0, kTooDeep)) : OutputFailed(out.Error());
    node.Name = chosen;
    const bool complete = CopyExtents(extents, node.SectorMode, &out, damaged.Holes);
    node.UnreadSectors = static_cast<uint32_t>(damaged.Holes.size());
    if (!out.Close()) return OutputFailed(out.Error());
    // Only a whole file carries its recorded time: one with zeros gets it if the retry
    // pass mends them.
    timespec time;
    const timespec* recorded = complete ? RecordedTime(node.DirRecord, time) : nullptr;
    if (damaged.Holes.empty()) platform::SetFileTimes(out.Path(), recorded);
    if (recorded != nullptr) damaged.Time = *recorded;
  }
  if (!Head.KeepGoing()) return;
  ReadedFiles.push_back({extent, node.Size, name, ucs2, folder + "/" + node.Name, "", {}, node.UnreadSectors});
  ReadedFiles.back().ListedAt[ucs2] = at;
  node.ReadedIndex = static_cast<int>(ReadedFiles.size());
  damaged.ReadedIndex = ReadedFiles.size();
  if (!damaged.Holes.empty()) DamagedOutputs.push_back(std::move(damaged));
  parent.Children.push_back(std::move(node));
}

bool TIsoExtracter::CopyExtents(const std::vector<TExtent>& extents, uint8_t mode, platform::OutputFile* out,
                                std::vector<THole>& holes) {
  bool complete = true;
  for (size_t k = 0; k < extents.size() && Head.KeepGoing(); ++k)
    complete = CopySectors(extents[k].Start, extents[k].Size, mode, out, holes) && complete;
  return complete && Head.KeepGoing();
}

bool TIsoExtracter::CopySectors(int64_t start, uint64_t bytes, uint8_t mode, platform::OutputFile* out,
                                std::vector<THole>& holes) {
  uint32_t unit = 0, offset = 0;
  if (!UserLayout(mode, unit, offset)) return false;
  const uint64_t wanted = (bytes + unit - 1) / unit;
  const uint64_t sectors = SectorsInTrack(start, bytes, unit);
  uint64_t left = bytes;
  for (uint64_t j = 0; j < sectors; ++j) {
    const int64_t address = start + static_cast<int64_t>(j);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, unit));
    if (out != nullptr) {
      const uint64_t at = out->Size();
      const bool read = ReadSectorAs(address, mode);
      if (!out->Write(Sector.data() + offset, n)) {
        OutputFailed(out->Error());
        return false;
      }
      Mark(address, read);
      if (!read) holes.push_back({address, at, n});
    } else {
      Mark(address, true);
    }
    left -= n;
    if (!Head.KeepGoing()) return false;
  }
  if (sectors < wanted) {
    Report(pcSetText, 0, "A file runs past the end of the track; its copy ends there");
    return false;
  }
  return true;
}

size_t TIsoExtracter::FindReadedFile(uint32_t extent, uint32_t length, const std::string& name, bool ucs2,
                                     uint64_t record, const std::string& path, bool& movedHere) {
  movedHere = false;
  TReadedFile* twin = nullptr;
  for (TReadedFile& f : ReadedFiles) {
    if (f.Extent != extent || f.DataLength != length) continue;
    if (f.ListedAt[ucs2] == record) {
      if (f.FoundPath.empty()) f.FoundPath = path;
      GivenAway.insert(FolderOf(path));
      return static_cast<size_t>(&f - ReadedFiles.data()) + 1;
    }
    // Of several names sharing the extent, the one the other tree spells alike is this
    // file's own listing there (empty files of one extent may differ in time).
    if (f.ListedAt[ucs2] == 0 && (twin == nullptr || (!SameSpelling(twin->Name, name) && SameSpelling(f.Name, name))))
      twin = &f;
  }
  if (twin == nullptr) return 0;
  twin->ListedAt[ucs2] = record;
  const size_t index = static_cast<size_t>(twin - ReadedFiles.data()) + 1;
  const std::string folder = FolderOf(path), written = FolderOf(twin->Path);
  NoteTwinFolders(ucs2 ? written : folder, ucs2 ? folder : written);
  // The Joliet name is the one the disc's author gave: a file written under its 8-bit
  // name moves there (never over another file), also when its 8-bit directory was found
  // twice.
  std::string chosen = path.substr(folder.size() + 1);
  if (!ucs2 || twin->Ucs2 || (!ListOnly && !platform::RenameUnique(twin->Path, folder, chosen, chosen))) {
    if (twin->FoundPath.empty()) twin->FoundPath = path;
    GivenAway.insert(folder);
    return index;
  }
  GivenAway.insert(written);
  twin->Path = folder + "/" + chosen;
  twin->Ucs2 = true;
  twin->FoundPath.clear();
  movedHere = true;
  return index;
}

// The folders of one directory in the two trees, and so those of their parents.
void TIsoExtracter::NoteTwinFolders(std::string narrow, std::string joliet) {
  while (narrow != joliet && narrow.size() > Folder.size() && joliet.size() > Folder.size() &&
         TwinFolders.emplace(narrow, joliet).second) {
    narrow = FolderOf(narrow);
    joliet = FolderOf(joliet);
  }
}

// Paths below `from` are below `to` now.
void TIsoExtracter::RebasePaths(const std::string& from, const std::string& to) {
  const auto rebase = [&](std::string& path) {
    if (path == from || path.starts_with(from + "/")) path = to + path.substr(from.size());
  };
  for (TReadedFile& f : ReadedFiles) {
    rebase(f.Path);
    rebase(f.FoundPath);
  }
  const auto rebaseSet = [&](std::set<std::string>& paths) {
    std::set<std::string> moved;
    for (std::string p : paths) {
      rebase(p);
      moved.insert(p);
    }
    paths = std::move(moved);
  };
  rebaseSet(GivenAway);
  rebaseSet(ListedFolders);
  rebaseSet(MadeFolders);
  std::map<std::string, std::string> twins;
  for (const auto& [narrowFolder, jolietFolder] : TwinFolders) {
    std::string narrow = narrowFolder, joliet = jolietFolder;
    rebase(narrow);
    rebase(joliet);
    twins.emplace(narrow, joliet);
  }
  TwinFolders = std::move(twins);
}

bool TIsoExtracter::ApplyFoundPaths(TExtractedFile& entry) {
  ApplyFoundPathsFrom(entry, 0);
  return true;
}

// Only the children from `first` on: earlier ones belong to earlier scans, whose written
// files list is gone.
void TIsoExtracter::ApplyFoundPathsFrom(TExtractedFile& entry, size_t first) {
  for (size_t k = first; k < entry.Children.size(); ++k) {
    TExtractedFile& child = entry.Children[k];
    if (child.Kind != nkFound) continue;
    if (child.ReadedIndex > 0 && static_cast<size_t>(child.ReadedIndex) <= ReadedFiles.size()) {
      const std::string& found = ReadedFiles[child.ReadedIndex - 1].FoundPath;
      if (!found.empty()) child.FoundPath = found;
    }
    ApplyFoundPathsFrom(child, 0);
  }
}
