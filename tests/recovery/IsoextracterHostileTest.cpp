// Hostile volumes: images made by genisoimage and then damaged the way a bad disc or a
// crafted one is. Each read and copy must end cleanly, bounded by the track, and write
// nothing outside the folder it was given.
#include <cstring>
#include <set>

#include "recovery/Iso9660util.h"
#include "sector/Bytes.h"
#include "tests/recovery/ExtracterTestSupport.h"

namespace {

using namespace extracter_test;

constexpr size_t kIsoSector = 2048;

// Byte offset in the image of the primary-tree record at `path` ("" for the root record
// inside the primary descriptor).
size_t FindRecord(const std::vector<uint8_t>& iso, const std::string& path) {
  size_t record = 16 * kIsoSector + 156;
  size_t from = 0;
  while (from < path.size()) {
    const size_t slash = path.find('/', from);
    const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    const size_t start = BothEndian32Lsb(&iso[record + 2]) * kIsoSector;
    const size_t end = start + BothEndian32Lsb(&iso[record + 10]);
    size_t pos = start, found = 0;
    while (pos < end && found == 0) {
      if (iso[pos] == 0) {
        pos = (pos / kIsoSector + 1) * kIsoSector;
        continue;
      }
      if (std::string(reinterpret_cast<const char*>(&iso[pos + 33]), iso[pos + 32]).rfind(part, 0) == 0) found = pos;
      pos += iso[pos];
    }
    if (found == 0) return 0;
    record = found;
    from = slash == std::string::npos ? path.size() : slash + 1;
  }
  return record;
}

void PutBoth32(std::vector<uint8_t>& iso, size_t at, uint32_t v) {
  PutLe32(&iso.at(at), v);
  PutBe32(&iso.at(at + 4), v);
}

// The record of a one-sector directory like the one at `like` (its date and sequence
// number), at `extent`, its name one byte.
std::vector<uint8_t> RecordLike(const uint8_t* like, uint32_t extent, const char* name) {
  std::vector<uint8_t> r(like, like + 34);
  r[0] = 34;
  PutBoth32(r, 2, extent);
  PutBoth32(r, 10, kIsoSector);
  r[32] = 1;
  r[33] = static_cast<uint8_t>(*name);
  return r;
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct Damage {
  const char* Name;
  std::function<void(std::vector<uint8_t>&)> Apply;
  bool VolumeReads;  // ReadVolume's result
  enum { kNotListed, kCopies, kCopyFails } Readme;  // how the file checked fares
  std::string Listed = "README.TXT";                // the file checked, by its primary path
  std::string Source = "readme.txt";                // and in the tree the disc was made of
  size_t Unlisted = 0;  // folders left empty, told as damage by the volume read and the scan
};

class HostileVolume : public ::testing::TestWithParam<Damage> {
 protected:
  test_support::TempDir Dir{"qnl-hostile"};
};

TEST_P(HostileVolume, EndsCleanlyInsideTheFolder) {
  QNL_REQUIRE_TOOL("genisoimage");
  MakeVolumeTree(Dir / "tree", false);
  fs::path iso = Dir / "plain.iso";
  ASSERT_EQ(RunShell("genisoimage -quiet -input-charset utf-8 -o " + Quote(iso) + " " + Quote(Dir / "tree") +
                     " >/dev/null 2>&1"),
            0);
  std::vector<uint8_t> bytes = ReadFile(iso);
  GetParam().Apply(bytes);
  WriteFile(Dir / "damaged.iso", bytes);
  ExtracterRig rig(Dir / "damaged.iso", emu::SectorKind::Mode1, Dir.Path);
  ASSERT_TRUE(rig.Ready());
  TIsoExtracter& ex = rig.Extracter;
  ex.ReadSvd = false;

  EXPECT_EQ(ex.ReadVolume(rig.Track), GetParam().VolumeReads);
  const Damage& c = GetParam();
  size_t nodes = 0;
  WalkTree(ex.Root, "", [&](const TExtractedFile& node, const std::string& path) {
    ++nodes;
    EXPECT_EQ(node.Name.find('/'), std::string::npos) << path;
    EXPECT_NE(node.Name, "..");
  });
  EXPECT_LT(nodes, 200u);  // a loop would list the same directory again and again
  // Which listings are named twice depends on which sectors read.
  EXPECT_TRUE(ex.GetDamage().Unlisted.size() == c.Unlisted || test_support::StrictDrives());
  const TExtractedFile* readme = NodeAt(ex.Root, c.Listed);
  EXPECT_EQ(readme != nullptr, c.Readme != Damage::kNotListed);
  const std::vector<uint8_t> source = ReadFile(Dir / "tree" / c.Source);
  const fs::path out = Dir / "out" / "inner";
  fs::create_directories(out);
  if (readme != nullptr) {
    const fs::path target = out / readme->Name;
    EXPECT_EQ(ex.ReadListedFile(*readme, target.string()), c.Readme == Damage::kCopies);
    EXPECT_EQ(ex.GetFailure(), c.Readme == Damage::kCopyFails ? fcFileBeyondTrack : fcNone);
    EXPECT_LE(fs::file_size(target), static_cast<uint64_t>(rig.Track.SectorCount()) * 2048);
    EXPECT_TRUE(c.Readme != Damage::kCopies || ReadFile(target) == source || test_support::StrictDrives());
  }
  EXPECT_EQ(ex.GetState(), wsIdle);
  // Nothing beside the folder the copy was given.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "out"), fs::directory_iterator()), 1);

  // The scan of the same disc, writing and listing, ends and keeps inside its folder.
  const auto before = Entries(Dir.Path);
  ex.ListOnly = false;
  ex.DelTailZero = true;
  ex.Folder = (Dir / "out" / "inner" / "scan").string();
  ex.Clear();
  EXPECT_TRUE(ex.ExtractFiles(rig.Track));
  EXPECT_TRUE(ex.GetDamage().Unlisted.size() == c.Unlisted || test_support::StrictDrives());
  if (c.Readme == Damage::kCopies && NodeAt(ex.Root, c.Listed) != nullptr) {
    EXPECT_TRUE(ReadFile(fs::path(ex.Folder) / c.Listed) == source || test_support::StrictDrives());
  }
  ex.ListOnly = true;
  EXPECT_TRUE(ex.ExtractFiles(rig.Track));
  EXPECT_EQ(Entries(Dir.Path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "out"), fs::directory_iterator()), 1);
  EXPECT_LT(ex.Root.Children.size(), 2000u);
}

const Damage kDamages[] = {
    {"DirectoryLoop",
     [](std::vector<uint8_t>& iso) {
       const size_t docs = FindRecord(iso, "DOCS");
       PutBoth32(iso, docs + 2, BothEndian32Lsb(&iso[16 * kIsoSector + 156 + 2]));
     },
     true, Damage::kCopies, "README.TXT", "readme.txt", 1},
    // Forty levels of directories, each naming its one child twice, added behind the
    // volume and named by DOCS.
    {"ChildNamedTwice",
     [](std::vector<uint8_t>& iso) {
       constexpr uint32_t kLevels = 40;
       const size_t docs = FindRecord(iso, "DOCS");
       const uint32_t first = static_cast<uint32_t>(iso.size() / kIsoSector);
       const uint32_t root = BothEndian32Lsb(&iso[16 * kIsoSector + 156 + 2]);
       for (uint32_t k = 0; k < kLevels; ++k) {
         std::vector<uint8_t> listing;
         for (const auto& [name, extent] : {std::pair{"\0", first + k}, {"\1", k == 0 ? root : first + k - 1},
                                            {"A", first + k + 1}, {"B", first + k + 1}})
           if (*name < 2 || k + 1 < kLevels) {
             const auto r = RecordLike(&iso[docs], extent, name);
             listing.insert(listing.end(), r.begin(), r.end());
           }
         listing.resize(kIsoSector, 0);
         iso.insert(iso.end(), listing.begin(), listing.end());
       }
       PutBoth32(iso, docs + 2, first);
     },
     true, Damage::kCopies, "README.TXT", "readme.txt", 39},
    // DOCS takes in the listings behind it: a subdirectory of one of them is named twice.
    {"AbsurdDirectoryLength",
     [](std::vector<uint8_t>& iso) { PutBoth32(iso, FindRecord(iso, "DOCS") + 10, 0xFFFFFFF0u); }, true,
     Damage::kCopies, "README.TXT", "readme.txt", 1},
    {"AbsurdFileLength",
     [](std::vector<uint8_t>& iso) { PutBoth32(iso, FindRecord(iso, "README.TXT") + 10, 0xFFFFFFF0u); }, true, Damage::kCopyFails},
    {"TraversalName",
     [](std::vector<uint8_t>& iso) { std::memcpy(&iso[FindRecord(iso, "README.TXT") + 33], "../../XX.T;1", 12); },
     true, Damage::kCopies, ".._.._XX.T"},
    // A file recorded in three extents, the first two swapped on the disc.
    {"MultiExtentFile",
     [](std::vector<uint8_t>& iso) {
       const size_t at = FindRecord(iso, "DOCS/NOTES.BIN"), sector = at / kIsoSector * kIsoSector;
       const std::vector<uint8_t> record(&iso[at], &iso[at] + iso[at]);
       const uint32_t extent = BothEndian32Lsb(&record[2]), size = BothEndian32Lsb(&record[10]);
       std::swap_ranges(&iso[extent * kIsoSector], &iso[(extent + 8) * kIsoSector], &iso[(extent + 8) * kIsoSector]);
       std::vector<uint8_t> listing(&iso[sector], &iso[at]);
       for (const auto& [first, bytes] : {std::pair{extent + 8, 8 * kIsoSector}, {extent, 8 * kIsoSector},
                                          {extent + 16, size - 16 * kIsoSector}}) {
         std::vector<uint8_t> piece = record;
         PutBoth32(piece, 2, first);
         PutBoth32(piece, 10, static_cast<uint32_t>(bytes));
         if (first != extent + 16) piece[25] |= 0x80;  // not the final extent
         listing.insert(listing.end(), piece.begin(), piece.end());
       }
       listing.insert(listing.end(), &iso[at] + record.size(), &iso[sector + kIsoSector]);
       std::copy_n(listing.begin(), kIsoSector, &iso[sector]);
     },
     true, Damage::kCopies, "DOCS/NOTES.BIN", "docs/notes.bin"},
    // The root's last record (a directory sorted after README.TXT) claims more than is left.
    {"RecordPastTheSector",
     [](std::vector<uint8_t>& iso) {
       const size_t root = BothEndian32Lsb(&iso[16 * kIsoSector + 156 + 2]) * kIsoSector;
       size_t last = root;
       for (size_t pos = root; pos < root + kIsoSector && iso[pos] != 0; pos += iso[pos]) last = pos;
       iso[last] = 255;
       iso[last + 32] = 250;
     },
     true, Damage::kCopies},
    {"RootLost",
     [](std::vector<uint8_t>& iso) {
       const size_t root = BothEndian32Lsb(&iso[16 * kIsoSector + 156 + 2]) * kIsoSector;
       std::memset(&iso[root], 0, kIsoSector);
     },
     false, Damage::kNotListed},
    {"RootOutsideTheTrack", [](std::vector<uint8_t>& iso) { PutBoth32(iso, 16 * kIsoSector + 156 + 2, 0x00FFFFFFu); },
     false, Damage::kNotListed},
    {"NoDescriptor", [](std::vector<uint8_t>& iso) { std::memset(&iso[16 * kIsoSector], 0, kIsoSector); }, false, Damage::kNotListed},
};

INSTANTIATE_TEST_SUITE_P(Images, HostileVolume, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.Name); });

// The end-to-end tree in a volume made by genisoimage, copied out file by file.
class CopyOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    QNL_REQUIRE_TOOL("genisoimage");
    MakeVolumeTree(Dir / "tree", false);
    Iso = MakeVolumeIso(Dir / "tree", Dir / "v.iso", "genisoimage");
  }
  // docs/notes.bin as the rig's volume lists it; null when it could not be read.
  static const TExtractedFile* Notes(ExtracterRig& rig) {
    if (!rig.Ready() || !rig.Extracter.ReadVolume(rig.Track)) return nullptr;
    return NodeAt(rig.Extracter.Root, "docs/notes.bin");
  }

  test_support::TempDir Dir{"qnl-copy"};
  fs::path Iso;
};

// A full output device: every write past the limit fails, the copy says why and leaves
// no part of the file under its name.
TEST_F(CopyOutput, FullDiskFailsTheCopyAndStampsNoTime) {
  ExtracterRig rig(Iso, emu::SectorKind::Mode1, Dir.Path);
  const TExtractedFile* notes = Notes(rig);
  ASSERT_NE(notes, nullptr);
  EXPECT_FALSE(rig.Extracter.ReadListedFile(*notes, "/dev/full"));  // exists: never replaced

  const fs::path target = Dir / "partial.bin";
  {
    FileSizeLimit full(10000);
    EXPECT_FALSE(rig.Extracter.ReadListedFile(*notes, target.string()));
  }
  EXPECT_EQ(rig.Extracter.GetFailure(), fcOutputNoSpace);
  EXPECT_FALSE(fs::exists(target));
}

// A cancelled copy ends with one closing code and leaves no part of the file under its name.
TEST_F(CopyOutput, CancelLeavesNoPartOfTheFile) {
  ExtracterRig rig(Iso, emu::SectorKind::Mode1, Dir.Path);
  const TExtractedFile* notes = Notes(rig);
  ASSERT_NE(notes, nullptr);
  CancellingView view(rig.Extracter, pcStepIt, 2);
  rig.Extracter.SetProgressView(&view);
  const fs::path target = Dir / "notes.bin";
  EXPECT_FALSE(rig.Extracter.ReadListedFile(*notes, target.string()));
  EXPECT_EQ(view.Closing, std::vector<int8_t>{pcCancelled});
  EXPECT_EQ(rig.Extracter.GetState(), wsIdle);
  EXPECT_FALSE(fs::exists(target));
}

// Unreadable sectors inside a file are written as zeros, counted and reported, and the
// copy does not get the recorded time; an unreadable directory sector is counted.
TEST_F(CopyOutput, UnreadableSectorsAreCountedAndTheRestIsIntact) {
  const std::vector<uint8_t> original = ReadFile(Dir / "tree" / "docs" / "notes.bin");
  const std::vector<uint8_t> image = ReadFile(Iso);
  // The file's third and fourth sectors, found by their content.
  const auto at = std::search(image.begin(), image.end(), original.begin(), original.begin() + 2048);
  ASSERT_NE(at, image.end());
  const int32_t lba = static_cast<int32_t>((at - image.begin()) / 2048);
  emu::FaultSet faults;
  faults.Unreadable.push_back({lba + 2, lba + 4});
  const int32_t many = static_cast<int32_t>(BothEndian32Lsb(&image[FindRecord(image, "MANY") + 2]));
  faults.Unreadable.push_back({many, many + 1});  // the primary tree's listing of "many"
  ExtracterRig rig(Iso, emu::SectorKind::Mode1, Dir.Path, faults);
  const TExtractedFile* notes = Notes(rig);
  ASSERT_NE(notes, nullptr);
  const fs::path target = Dir / "notes.bin";
  EXPECT_TRUE(rig.Extracter.ReadListedFile(*notes, target.string()));
  EXPECT_EQ(rig.Extracter.GetUnreadableCount(), 2u);
  EXPECT_EQ(rig.View.GetModel().GetStatusText(), "2 unreadable sectors written as zeros");
  std::vector<uint8_t> expected = original;
  std::fill(expected.begin() + 2 * 2048, expected.begin() + 4 * 2048, 0);
  EXPECT_TRUE(ReadFile(target) == expected);
  EXPECT_NE(MtimeOf(target), kMtime);  // a copy with holes must not pass for the original
  EXPECT_EQ(rig.Extracter.GetDamage().Files, std::vector<std::string>{target.string()});

  // A volume read counts the directory sector it could not read, whose entries the Joliet
  // tree gives: nothing is missing, and the files under the other tree's names are told.
  rig.Extracter.ReadSvd = false;
  ASSERT_TRUE(rig.Extracter.ReadVolume(rig.Track));
  EXPECT_EQ(rig.Extracter.GetUnreadableCount(), 1u);
  EXPECT_FALSE(rig.Extracter.GetDamage().Lacks());
  const TExtractedFile* listing = NodeAt(rig.Extracter.Root, "MANY");
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->Children.size(), 60u);
  // Those of the lost sector under their Joliet names.
  std::vector<std::string> joliet;
  for (const TExtractedFile& n : listing->Children)
    if (n.Name.starts_with("entry_with_a_longer_name_")) joliet.push_back("/MANY/" + n.Name);
  EXPECT_FALSE(joliet.empty());
  EXPECT_EQ(rig.Extracter.GetDamage().OtherNames, joliet);
}

}  // namespace
