// Volume read and copy end to end: ISO images made by real tools, on discs the disc
// builder makes, read through the sector reader from the emulated drive.
#include <cstring>
#include <set>

#include "recovery/Iso9660util.h"
#include "sector/Bytes.h"
#include "tests/recovery/ExtracterTestSupport.h"

namespace {

using namespace extracter_test;

struct VolumeCase {
  const char* Tool;
  emu::SectorKind Kind;
  bool BigFile;
  uint32_t ReadCmd = 0;  // the sector reader's DataReadCmd
  // The volume lies in a second session the TOC lost, read with the program's default
  // drive settings (beyond the lead-out, user data read as audio) on a drive that refuses
  // audio-type reads of data sectors (05/64/00).
  bool LostSession = false;
  // The big file damaged as a disc gets damaged: unreadable sectors, one that reads only
  // with the retries the settings ask for, sectors that fail 30 % of reads. The road goes
  // on to a scan that writes, and no bad sector costs more than its failed read and one
  // retry in all of it.
  bool Damaged = false;
};

class VolumeRead : public ::testing::TestWithParam<VolumeCase> {
 protected:
  test_support::TempDir Dir{"qnl-volume"};
};

TEST_P(VolumeRead, EveryFileCopiesOutWithItsTime) {
  const VolumeCase c = GetParam();
  QNL_REQUIRE_TOOL(c.Tool);
  MakeVolumeTree(Dir / "tree", c.BigFile);
  WriteFile(Dir / "tree" / "COPYING", "a name without extension\n");
  fs::path nest = Dir / "tree" / "nest";  // 70 folders, one in the other
  for (int k = 2; k <= 70; ++k) nest /= "n" + std::to_string(k);
  fs::create_directories(nest);
  WriteFile(nest / "deep.bin", RandomBytes(3000, 70));
  RunShell("find " + Quote(Dir / "tree") + " -exec touch -h -d @" + std::to_string(kMtime) + " {} +");
  fs::path first, iso = MakeVolumeIso(Dir / "tree", Dir / "volume.iso", c.Tool);
  ASSERT_FALSE(iso.empty());
  if (c.LostSession) {
    first = iso;
    iso = MakeVolumeIso(Dir / "tree", Dir / "update.iso", c.Tool, SecondSessionLba(first, c.Kind));
    ASSERT_FALSE(iso.empty());
  }
  const int32_t sectors = static_cast<int32_t>(fs::file_size(iso) / 2048), from = sectors / 8, to = sectors - from;
  emu::FaultSet faults;
  if (c.Damaged) {
    for (int32_t lba = from; lba < to; lba += 211) faults.Unreadable.push_back({lba, lba + (lba % 2 ? 1 : 2)});
    for (int32_t lba = from + 50; lba < to; lba += 7)
      if ((lba - from) % 211 > 1 && lba != from + 105 && !test_support::FlakyOnTestDrive(lba))
        faults.Flaky.push_back({lba, lba + 1, 30});
    faults.Retry.push_back({from + 105, from + 106, 8});
  }
  ExtracterRig rig(iso, c.Kind, Dir.Path, faults, first);
  ASSERT_TRUE(rig.Ready());
  ASSERT_EQ(DiscEndAddress < rig.Track.Head, c.LostSession);
  TIsoExtracter& ex = rig.Extracter;
  TDriveSetting setting = reader_test::BaseSetting();
  setting.DataReadCmd = c.ReadCmd;
  if (c.LostSession) {
    setting.Interval = 20;
    setting.ExtReadCmd = 0;
    setting.ExtReadAsAudio = 1;
    setting.TransferBlock = 1;
  }
  if (c.Damaged) {
    setting = DefaultDriveSetting();
    setting.UseSpti = 1;
    setting.RetryCountEnabled = 1;
    setting.RetryCount = 8;
  }
  rig.Reader.SetDrive(rig.Rig->Cdrom(), setting);
  if (c.ReadCmd == 3 && test_support::VendorCommandsFiltered()) {
    // Every read refused: no volume, and a scan or a copy fails at once, saying why.
    EXPECT_FALSE(ex.ReadVolume(rig.Track));
    EXPECT_FALSE(ex.ExtractFiles(rig.Track));
    EXPECT_EQ(ex.GetFailure(), fcReadRefused);
    EXPECT_TRUE(ex.Root.Children.empty());
    EXPECT_EQ(ex.GetUnreadableCount(), 0u);
    TExtractedFile node;
    node.Start = rig.Track.Head + 20;
    node.Size = 5000;
    EXPECT_FALSE(ex.ReadListedFile(node, (Dir / "refused").string()));
    EXPECT_EQ(ex.GetFailure(), fcReadRefused);
    EXPECT_EQ(ex.GetUnreadableCount(), 0u);
    return;
  }

  ASSERT_TRUE(ex.ReadVolume(rig.Track));
  // A directory sector that failed loses its entries, and is counted.
  const bool whole = ex.GetUnreadableCount() == 0;
  EXPECT_TRUE(whole || test_support::StrictDrives());
  // Every directory sector of a clean disc is taken for one: nothing is reported lost.
  EXPECT_TRUE(ex.GetDamage().DirectorySectors == 0 || !whole);
  EXPECT_TRUE(ex.Joliet);
  EXPECT_EQ(ex.GetVolumeLabel(), "QNLTEST");
  std::map<std::string, const TExtractedFile*> listed;
  std::set<std::string> directories;
  WalkTree(ex.Root, "", [&](const TExtractedFile& node, const std::string& path) {
    if (node.DirRecord.IsDirectory())
      directories.insert(path);
    else
      listed[path] = &node;
  });
  const auto source = FilesBelow(Dir / "tree");
  if (whole) {
    ASSERT_EQ(listed.size(), source.size());
  }
  EXPECT_TRUE(directories.count("docs/" + kJapaneseDir + "/deep"));

  const fs::path out = Dir / "out";
  if (c.Damaged) {
    const TExtractedFile& big = *listed.at("big.bin");
    ASSERT_TRUE(big.Start - 150 <= from && big.Start - 150 + big.Size / 2048 >= to);
    fs::create_directories(out);
    ASSERT_TRUE(ex.ReadListedFile(big, (out / "big.bin").string()));
    const std::vector<uint8_t> copy = ReadFile(out / "big.bin"), want = ReadFile(source.at("big.bin"));
    ASSERT_EQ(copy.size(), want.size());
    const auto sectorOf = [&](const std::vector<uint8_t>& bytes, int32_t lba) {
      return std::vector<uint8_t>(bytes.begin() + (lba - (big.Start - 150)) * 2048,
                                  bytes.begin() + (lba - (big.Start - 150) + 1) * 2048);
    };
    size_t flakyBack = 0, zeroed = 0;
    for (int32_t lba = big.Start - 150; lba < big.Start - 150 + (int32_t)(big.Size / 2048); ++lba) {
      const bool same = sectorOf(copy, lba) == sectorOf(want, lba);
      zeroed += same ? 0 : 1;
      EXPECT_TRUE(same || sectorOf(copy, lba) == std::vector<uint8_t>(2048, 0)) << lba;
    }
    for (const emu::FlakyFault& f : faults.Flaky) flakyBack += sectorOf(copy, f.FirstLba) == sectorOf(want, f.FirstLba);
    // The strict drive sends garbage before a failing block: a sector counts only from a
    // read that ends GOOD, and a run of such sectors costs each of them more of its luck.
    EXPECT_TRUE(test_support::StrictDrives() || flakyBack * 10 >= faults.Flaky.size() * 9)
        << flakyBack << " of " << faults.Flaky.size();
    EXPECT_EQ(sectorOf(copy, from + 105), sectorOf(want, from + 105));
    EXPECT_EQ(ex.GetUnreadableCount(), zeroed);
    ex.Clear();
    ScanWriting(rig, Dir / "scan");
    std::map<uint32_t, int> failedReads;
    for (const emu::CommandLogEntry& e : rig.Rig->Drive().Log())
      if (e.Cdb[0] == 0xBE && !e.Result.Good() && e.Result.SenseKey() == 0x03) ++failedReads[GetBe32(&e.Result.Sense[3])];
    for (const emu::UnreadableFault& f : faults.Unreadable)
      for (int32_t lba = f.FirstLba; lba < f.EndLba; ++lba) EXPECT_LE(failedReads[lba], 2) << lba;
    return;
  }
  for (const auto& [path, file] : source) {
    if (!listed.count(path) && !whole) continue;
    ASSERT_TRUE(listed.count(path)) << path;
    const fs::path target = out / path;
    fs::create_directories(target.parent_path());
    rig.Rig->Drive().ClearLog();
    ASSERT_TRUE(ex.ReadListedFile(*listed[path], target.string())) << path;
    // What lies past the file is other files': no read of its copy runs into it (reads that
    // find a sector by its header take two at least).
    const int64_t end = listed[path]->Start + (listed[path]->Size + 2047) / 2048;
    for (const auto& r : rig.Rig->Reads())
      EXPECT_TRUE(c.LostSession || c.ReadCmd == rcReadCdda || r.Start + r.Count <= end) << path;
    const uint64_t unreadable = ex.GetUnreadableCount();
    ExpectImageExceptFailed(ReadFile(target), ReadFile(file), listed[path]->Start, 2048, unreadable, path);
    // A copy with holes must not pass for the original, and is told of.
    EXPECT_EQ(MtimeOf(target) == kMtime, unreadable == 0) << path;
    EXPECT_EQ(ex.GetDamage().Files.size(), unreadable == 0 ? 0u : 1u) << path;
  }
  EXPECT_EQ(ex.GetState(), wsIdle);
  // An existing file is never replaced.
  EXPECT_FALSE(ex.ReadListedFile(*listed["readme.txt"], (out / "readme.txt").string()));

  // The primary tree with its 8-bit names and versions cut.
  ex.ReadSvd = false;
  ASSERT_TRUE(ex.ReadVolume(rig.Track));
  EXPECT_FALSE(ex.Joliet);
  std::set<std::string> primary;
  WalkTree(ex.Root, "", [&](const TExtractedFile&, const std::string& path) { primary.insert(path); });
  EXPECT_TRUE(primary.count("README.TXT")) << *primary.begin();
  EXPECT_TRUE(primary.count("DOCS/NOTES.BIN"));
  EXPECT_TRUE(primary.count("COPYING"));  // no dot left of its empty extension
}

INSTANTIATE_TEST_SUITE_P(Discs, VolumeRead,
                         ::testing::Values(VolumeCase{"genisoimage", emu::SectorKind::Mode1, false},
                                           VolumeCase{"genisoimage", emu::SectorKind::Mode2Form1, false},
                                           VolumeCase{"xorriso", emu::SectorKind::Mode1, true},
                                           VolumeCase{"xorriso", emu::SectorKind::Mode2Form1, false},
                                           VolumeCase{"genisoimage", emu::SectorKind::Mode1, false, 3},
                                           VolumeCase{"genisoimage", emu::SectorKind::Mode1, false, 0, true},
                                           VolumeCase{"xorriso", emu::SectorKind::Mode1, true, 0, false, true}));


// A Video CD that vcdxbuild makes: its segment item lies in Form 2 sectors among the Form
// 1 sectors of the file system's track, its MPEG stream in a Form 2 track of its own. With
// the default, typed and raw reads, on drives that send a Form 2 sector's user data with
// its EDC field or without (as MMC has it), the item copies out whole at 2,324 bytes a
// sector (its recorded length counts 2,048) from the volume and from the scan's rebuild of
// its directory, with no sector told unreadable, and the scan keeps the Form 2 sectors no
// file lists at 2,324 bytes too; the stream's track scanned as one run is its sectors'
// 2,324 bytes each.
class VideoCd : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(VideoCd, Form2FilesAndTheStreamComeOutWhole) {
  QNL_REQUIRE_TOOL("ffmpeg");
  QNL_REQUIRE_TOOL("vcdxbuild");
  const test_support::TempDir dir{"qnl-vcd"};
  fs::path stream;
  const fs::path first = buildertest::MakeVideoCdTrack(dir, &stream);
  ASSERT_FALSE(first.empty() || stream.empty());
  emu::DiscSpec spec;
  spec.Sessions.push_back({{emu::TrackSpec{.File = first, .RawSectors = true},
                            emu::TrackSpec{.File = stream, .PregapFrames = 150, .RawSectors = true}}});
  spec.Profile.Form2Size = GetParam().second;
  ExtracterRig rig(spec, dir.Path);
  ASSERT_TRUE(rig.Ready());
  TDriveSetting setting = reader_test::BaseSetting();
  setting.DataReadCmd = GetParam().first;
  rig.Reader.SetDrive(rig.Rig->Cdrom(), setting);
  TIsoExtracter& ex = rig.Extracter;
  const std::vector<uint8_t> clip = ReadFile(dir / "clip.mpg");
  const std::string item = "SEGMENT/ITEM0001.DAT";
  rig.SelectTrack(0, dtMode2Form1);
  ASSERT_TRUE(ex.ReadVolume(rig.Track));
  const TExtractedFile* listed = NodeAt(ex.Root, item);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->Size, clip.size());
  ASSERT_TRUE(ex.ReadListedFile(*listed, (dir / "item").string()));
  ExpectImageExceptFailed(ReadFile(dir / "item"), clip, listed->Start, 2324, ex.GetUnreadableCount(), "copy");
  ex.Clear();
  const auto written = ScanWriting(rig, dir / "scan");
  const TExtractedFile* found = NodeAt(ex.Root, item);
  ASSERT_TRUE(found != nullptr && written.count(item));
  ExpectImageExceptFailed(ReadFile(written.at(item)), clip, found->Start, 2324, found->UnreadSectors, "scan");
  // The item's padding: Form 2 sectors no file lists, each a zero run of its own at 2,324 bytes.
  const std::vector<uint8_t> bin = ReadFile(dir / "videocd.bin");
  std::vector<int64_t> padding;
  for (int64_t a = found->Start + (clip.size() + 2323) / 2324; a < rig.Track.Tail; ++a)
    if (ClassifySector(&bin[(a - 150) * 2352]) == dtMode2Form2) padding.push_back(a);
  EXPECT_EQ(padding.size(), 76u);
  for (const int64_t a : padding) {
    const std::string run = std::to_string(a) + "_" + std::to_string(a);
    const auto user = bin.begin() + (a - 150) * 2352 + 24;
    EXPECT_TRUE(reader_test::FlakyFrame(a) || (written.count(run) && ReadFile(written.at(run)) == std::vector(user, user + 2324)))
        << run;
  }
  EXPECT_LE(ex.GetUnreadableCount(), reader_test::FlakyAmong(reader_test::FrameRange(rig.Track.Head, rig.Track.Tail)));

  ex.Clear();
  rig.SelectTrack(1, dtMode2Form2);
  ex.TailZeroMode = 14;  // never split: the track is one run
  const auto runs = ScanWriting(rig, dir / "stream");
  ASSERT_EQ(runs.size(), 1u);
  std::vector<uint8_t> sectors;  // the stream's user data as the .bin holds it
  for (auto at = bin.begin() + (rig.Track.Head - 150) * 2352 + 24; at < bin.end(); at += 2352)
    sectors.insert(sectors.end(), at, at + 2324);
  ExpectImageExceptFailed(ReadFile(runs.begin()->second), sectors, rig.Track.Head, 2324, ex.GetUnreadableCount(),
                          "the stream");
}

// DataReadCmd, Form2Size
INSTANTIATE_TEST_SUITE_P(Drives, VideoCd,
                         ::testing::Values(std::pair{0u, 2328u}, std::pair{0u, 2324u}, std::pair{1u, 2324u},
                                           std::pair{2u, 2328u}));

// A disc of 343 files in 18 folders, each with a subfolder, and a chain of 10 folders,
// whose directory sectors of one tree are lost to a scratch or one bad sector, or whose
// chosen root lies beyond the track, while the other tree reads: the volume read lists the
// lost directories from the other tree, keeping the names it can and telling the files
// that took the other tree's, and every file copies out whole with the default settings.
// Rock Ridge relocates the chain's eighth folder in the primary tree of genisoimage: with
// its Joliet listing lost, its files come from there.
struct FallbackCase {
  const char* Name;
  bool ReadSvd;
  uint8_t Lost;          // descriptor type whose tree is damaged
  std::string Damaged;   // "*": every subdirectory; "-": none, the root lies beyond the track; else that directory
  const char* Tool = "xorriso";
  std::vector<std::string> LostFolders = {};          // those the other tree cannot make up
  std::pair<std::string, std::string> Moved = {};     // a folder that comes in at another place
};

class VolumeFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(VolumeFallback, EveryFileOfALostDirectoryComesFromTheOtherTree) {
  const FallbackCase& c = GetParam();
  QNL_REQUIRE_TOOL(c.Tool);
  const test_support::TempDir Dir{"qnl-fallback"};
  const fs::path tree = Dir / "tree";
  for (int d = 0; d < 18; ++d) {
    const std::string set = "set_" + std::string(d < 10 ? "0" : "") + std::to_string(d);
    fs::create_directories(tree / set / "inner");
    for (int f = 0; f < 19; ++f)
      WriteFile(tree / set / (f < 17 ? "" : "inner/") / ("item_" + std::to_string(100 + f) + ".dat"),
                RandomBytes(100 + 331 * ((d * 19 + f) % 23), d * 19 + f));
  }
  fs::path chain = tree / "deep";
  for (int k = 2; k <= 10; ++k) chain /= "d" + std::to_string(k);
  fs::create_directories(chain);
  WriteFile(chain / "deep.bin", RandomBytes(5000, 999));
  RunShell("find " + Quote(tree) + " -exec touch -h -d @" + std::to_string(kMtime) + " {} +");
  const fs::path iso = MakeVolumeIso(tree, Dir / "v.iso", c.Tool);
  ASSERT_FALSE(iso.empty());
  std::vector<uint8_t> image = ReadFile(iso);
  const bool flaky = ListingsFlaky(image);  // a listing of both trees may fail to read
  const auto damagedTree = DirectoriesOf(image, c.Lost);
  ASSERT_GE(damagedTree.size(), 47u);
  emu::FaultSet faults;
  for (const auto& [path, dir] : damagedTree)
    if (c.Damaged == "*" ? !path.empty() : path == c.Damaged) MakeUnreadable(faults, dir);
  if (c.Damaged == "-") {
    ASSERT_EQ(image[17 * 2048], c.Lost);
    for (const size_t at : {17 * 2048 + 156 + 2, 17 * 2048 + 156 + 6}) image[at] = image[at + 1] = 0x7F;
    WriteFile(Dir / "v.iso", image);
  }
  ExtracterRig rig(iso, emu::SectorKind::Mode1, Dir.Path, faults);
  ASSERT_TRUE(rig.Ready());
  TIsoExtracter& ex = rig.Extracter;
  ex.ReadSvd = c.ReadSvd;
  ASSERT_TRUE(ex.ReadVolume(rig.Track));
  EXPECT_EQ(ex.GetUnreadableCount() > 0, c.Damaged != "-");
  // Only what the other tree cannot make up is told as lost.
  const TIsoExtracter::TDamage& damage = ex.GetDamage();
  EXPECT_TRUE(damage.LostFolders == c.LostFolders || flaky);

  // Every file at its place, the other tree's names differing only in case; the folders
  // the readable root lists keep its names.
  const auto fold = [](std::string s, int (*to)(int)) {
    for (char& ch : s) ch = static_cast<char>(to(static_cast<unsigned char>(ch)));
    return s;
  };
  std::map<std::string, const TExtractedFile*> listed;
  std::set<std::string> otherNames;
  WalkTree(ex.Root, "", [&](const TExtractedFile& node, const std::string& path) {
    const std::string leaf = node.Name;
    if (!node.DirRecord.IsDirectory()) listed[fold(path, ::tolower)] = &node;
    if (!node.DirRecord.IsDirectory() && leaf != fold(leaf, c.ReadSvd ? ::tolower : ::toupper))
      otherNames.insert("/" + path);
    if (path.find('/') == std::string::npos && c.Damaged.size() > 1 && path != "RR_MOVED") {
      EXPECT_EQ(path, fold(path, c.ReadSvd ? ::tolower : ::toupper));
    }
  });
  // The files that took the other tree's names are told, each by its path.
  EXPECT_TRUE(std::set<std::string>(damage.OtherNames.begin(), damage.OtherNames.end()) == otherNames || flaky);
  EXPECT_FALSE(otherNames.empty());
  const auto source = FilesBelow(tree);
  EXPECT_TRUE(listed.size() == source.size() || flaky);
  for (const auto& [path, file] : source) {
    std::string at = path;
    if (!c.Moved.first.empty() && at.starts_with(c.Moved.first)) at.replace(0, c.Moved.first.size(), c.Moved.second);
    if (!listed.count(at) && flaky) continue;
    ASSERT_TRUE(listed.count(at)) << at;
    const fs::path target = Dir / "out" / path;
    fs::create_directories(target.parent_path());
    ASSERT_TRUE(ex.ReadListedFile(*listed[at], target.string())) << path;
    ExpectImageExceptFailed(ReadFile(target), ReadFile(file), listed[at]->Start, 2048, ex.GetUnreadableCount(), path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, VolumeFallback,
    ::testing::Values(FallbackCase{"JolietScratch", true, 2, "*"}, FallbackCase{"OneJolietSector", true, 2, "set_05"},
                      FallbackCase{"JolietRoot", true, 2, ""}, FallbackCase{"PrimaryScratch", false, 1, "*"},
                      FallbackCase{"JolietRootBeyondTheTrack", true, 2, "-"},
                      FallbackCase{"RelocatedJoliet", true, 2, "deep/d2/d3/d4/d5/d6/d7/d8", "genisoimage",
                                   {"/deep/d2/d3/d4/d5/d6/d7/d8"}, {"deep/d2/d3/d4/d5/d6/d7/", "rr_moved/"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
