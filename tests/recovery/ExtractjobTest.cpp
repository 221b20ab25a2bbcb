// What the track list and the file viewer decide, without a window: how a track extracts,
// under which name, the volume read or the scan in its place, and the copies out of the
// extracted tree, on an emulated disc of a volume made by genisoimage. The user's answers
// come from a script; what the job asks and shows is logged.
#include <fstream>

#include "recovery/Extractjob.h"
#include "tests/recovery/ExtracterTestSupport.h"

namespace {

using namespace extracter_test;
using TKind = TTrackExtractJob::TKind;

// Keeps only the last path component, so log lines and checks do not depend on the temporary
// directory; for example "/tmp/…/out/Track02_01.wav" gives "Track02_01.wav".
std::string Leaf(const std::string& path) { return fs::path(path).filename().string(); }

// A failure of a copy as a test notes it.
std::string Failed(bool folder, const std::string& leaf, TFailureCode why) {
  // Each entry ends in "; ", so a report holding several failures concatenates into one string
  // that can be compared with the expected boxes.
  return (folder ? "folder " : "file ") + leaf + " " + std::to_string(int{why}) + "; ";
}

// An audio file system on audio data rips, and an ISO 9660 file system on any of the three Mode
// data types reads as a volume. Mixing the two gives TypeMismatch, while file system 0 or the
// unknown 4 gives NoFileSystem whatever the data type.
TEST(TrackExtract, ATrackExtractsAsItsFileSystemAndDataTypeAgree) {
  const struct {
    uint8_t FileSystem, DataType;
    TKind Kind;
  } rows[] = {
      {fsCdda, dtAudio, TKind::Audio},           {fsCddaEmph, dtAudio, TKind::Audio},
      {fsCdda, dtMode1, TKind::TypeMismatch},    {fsIso9660, dtMode1, TKind::Data},
      {fsIso9660, dtMode2Form2, TKind::Data},    {fsIso9660, dtMode2Formless, TKind::Data},
      {fsIso9660, dtAudio, TKind::TypeMismatch}, {fsIso9660, dtData, TKind::TypeMismatch},
      {0, dtMode1, TKind::NoFileSystem},         {4, dtAudio, TKind::NoFileSystem},
  };
  // Every row is classified on the same dummy track, session 1, track 1, from 150 to 300. The
  // message prints the numeric pair so that a failing row can be told apart.
  for (const auto& r : rows)
    EXPECT_EQ(TTrackExtractJob::Classify({1, 1, 150, 300, r.DataType, r.FileSystem}), r.Kind)
        << int{r.FileSystem} << "/" << int{r.DataType};
}

// The two names Track03 and Track03_01 are taken, so Track03 falls to _02. A folder named
// Track04.wav blocks that name like a file does. An empty extension still gets the suffix, and
// track 6, having no clash, keeps its plain name.
TEST(TrackExtract, AnOutputNameIsNeverOneThatIsTaken) {
  test_support::TempDir dir;
  std::ofstream(dir / "Track03.wav") << "x";
  std::ofstream(dir / "Track03_01.wav") << "x";
  fs::create_directories(dir / "Track04.wav");  // a folder counts as taken too
  std::ofstream(dir / "Track05") << "x";
  EXPECT_EQ(TTrackExtractJob::FreeTrackName(dir.Path.string(), 3, ".wav"), (dir / "Track03_02.wav").string());
  EXPECT_EQ(TTrackExtractJob::FreeTrackName(dir.Path.string(), 4, ".wav"), (dir / "Track04_01.wav").string());
  EXPECT_EQ(TTrackExtractJob::FreeTrackName(dir.Path.string(), 5, ""), (dir / "Track05_01").string());
  EXPECT_EQ(TTrackExtractJob::FreeTrackName(dir.Path.string(), 6, ""), (dir / "Track06").string());
}

// Track 1 a volume of readme.txt and docs/{a,b}.bin; tracks 2 and 3 audio (ripped by a
// script), track 4 claims a file system its data cannot have, track 5 is empty.
class ExtractJob : public ::testing::Test {
 protected:
  // None clears every fault. Docs fails the docs directory in both trees, JolietDocs only in the
  // Joliet tree, and Descriptors fails sectors 16 to 31, where the volume descriptors begin.
  enum class Damage { None, Docs, JolietDocs, Descriptors };

  // Only index 0 is a real track on the disc. The audio entries are never read because Rip is
  // scripted. Index 3 claims ISO 9660 on audio data, and index 4 has its head equal to its tail.
  void SetUp() override {
    QNL_REQUIRE_TOOL("genisoimage");
    fs::create_directories(Dir / "tree" / "docs");
    WriteFile(Dir / "tree" / "readme.txt", RandomBytes(3000, 1));
    WriteFile(Dir / "tree" / "docs" / "a.bin", RandomBytes(5000, 2));
    WriteFile(Dir / "tree" / "docs" / "b.bin", RandomBytes(7000, 3));
    Iso = MakeVolumeIso(Dir / "tree", Dir / "v.iso", "genisoimage");
    Rig = std::make_unique<ExtracterRig>(Iso, emu::SectorKind::Mode1, Dir.Path);
    ASSERT_TRUE(Rig->Ready());
    Tracks = {Rig->Track, {1, 2, 150, 300, dtAudio, fsCdda}, {1, 3, 300, 450, dtAudio, fsCdda},
              {1, 4, 450, 600, dtAudio, fsIso9660}, {1, 5, 600, 600, dtAudio, fsCdda}};
  }
  // Runs for every row, so damage from an earlier row never carries over into a later one.
  void Break(Damage damage) {
    auto& unreadable = Rig->Loaded.Disc->Faults.Unreadable;
    unreadable.clear();
    Rig->Reader.ForgetDisc();  // damaged otherwise, it is another disc
    if (damage == Damage::Descriptors) unreadable.push_back({16, 32});
    // Tree 1 is the primary tree and tree 2 the supplementary one. Damage::Docs matches either
    // spelling, while JolietDocs matches only the lowercase name.
    for (uint8_t tree : {1, 2})  // the primary tree names it DOCS
      for (const auto& [path, dir] : DirectoriesOf(ReadFile(Iso), tree))
        if ((damage == Damage::Docs && (path == "docs" || path == "DOCS")) ||
            (damage == Damage::JolietDocs && path == "docs"))
          MakeUnreadable(Rig->Loaded.Disc->Faults, dir);
  }
  // Notes `line` in the log and gives `result`.
  template <typename R>
  R Note(const std::string& line, R result) {
    // Returning the result lets each scripted callback be a single expression that also logs.
    Log.push_back(line);
    return result;
  }
  // ReadVolume and Scan always use the rig's data track, whatever index the job passes. Both
  // choosers answer `answer`, and an empty answer stands for no choice. AskScan logs "damaged?"
  // when given a damage record and "lost?" when given null. ExtractFolder starts at "in", so
  // "choose in" shows the folder the question started from.
  TTrackExtractJob NewJob(bool yes, const std::string& answer) {
    TIsoExtracter& ex = Rig->Extracter;
    TTrackExtractJob job(Tracks, ex);
    job.ReadVolume = [&ex, this](size_t) { return ex.ReadVolume(Rig->Track); };
    job.Scan = [&ex, this](size_t, const std::string& folder) {
      Log.push_back("scan " + Leaf(folder));
      ex.Folder = folder;
      return Rig->View.Run([&] { return ex.ExtractFiles(Rig->Track); });
    };
    job.Rip = [this](size_t, const std::string& wav) { return Note("rip " + Leaf(wav), RipOutcome); };
    job.ChooseWave = [this, answer] { return Note("wave", answer); };
    job.ChooseFolder = [this, answer](const std::string& at) { return Note("choose " + Leaf(at), answer); };
    job.AskScan = [this, yes](const TIsoExtracter::TDamage* lost) { return Note(lost ? "damaged?" : "lost?", yes); };
    job.ShowTree = [&ex, this](std::string& folder) {
      Log.push_back("tree " + Leaf(folder) + (ex.Root.Children.empty() ? " empty" : " listed"));
    };
    job.Tell = [this](const TTrackExtractJob::TNote& n) {
      const std::string of = n.Checked ? " of " + std::to_string(n.Track.TrackNo) : "";
      Log.push_back("tell " + std::to_string(int(n.What)) + of);
    };
    job.TellDamage = [this](const TIsoExtracter::TDamage&) { Log.push_back("damage"); };
    job.ExtractFolder = (Dir / "in").string();
    return job;
  }

  test_support::TempDir Dir{"qnl-extractjob"};
  fs::path Iso;
  std::unique_ptr<ExtracterRig> Rig;
  std::vector<TCdTrack> Tracks;
  // Each row sets this to script the outcome of every rip.
  TWorkerOutcome RipOutcome = woDone;
  std::vector<std::string> Log;
};

TEST_F(ExtractJob, TheSelectedTrackIsReadOrScannedAsTheUserChooses) {
  const struct {
    const char* What;
    size_t Track;
    bool ReadPvd;
    Damage Broken;
    bool Yes, Chosen, ListOnly;
    std::vector<std::string> Log;
  } rows[] = {
      {"a volume", 0, true, Damage::None, false, false, false, {"tree in listed"}},
      {"kept damaged", 0, true, Damage::Docs, false, false, false, {"damaged?", "tree in listed"}},
      // Nothing lacks, yet the files under the other tree's names are told.
      {"other names", 0, true, Damage::JolietDocs, false, false, false, {"damage", "tree in listed"}},
      {"damaged, scanned", 0, true, Damage::Docs, true, true, true,
       {"damaged?", "choose in", "scan out", "damage", "tree out listed"}},
      {"no scan folder", 0, true, Damage::Docs, true, false, true, {"damaged?", "choose in", "tree in listed"}},
      {"lost, declined", 0, true, Damage::Descriptors, false, true, true, {"lost?"}},
      {"lost, scanned", 0, true, Damage::Descriptors, true, true, false, {"lost?", "choose in", "scan out"}},
      {"scan only, no folder", 0, false, Damage::None, true, false, true, {"choose in"}},
      {"scan only", 0, false, Damage::None, true, true, true, {"choose in", "scan out", "tree out listed"}},
      {"audio", 1, true, Damage::None, true, true, true, {"wave", "rip out"}},
      {"audio, no name", 1, true, Damage::None, true, false, true, {"wave"}},
      {"mismatch", 3, true, Damage::None, true, true, true, {"tell 0"}},
      {"empty", 4, true, Damage::None, true, true, true, {"tell 2"}},
  };
  // The job's folder becomes "out" only when a folder question was actually asked and answered.
  // Rows such as "audio" choose a wave name instead and keep "in".
  for (const auto& r : rows) {
    Log.clear();
    Break(r.Broken);
    TTrackExtractJob job = NewJob(r.Yes, r.Chosen ? (Dir / "out").string() : "");
    // The comma expression sets ListOnly on both the job and the extracter.
    job.ReadPvd = r.ReadPvd, job.ListOnly = Rig->Extracter.ListOnly = r.ListOnly;
    job.ExtractSelected(r.Track);
    EXPECT_EQ(Log, r.Log) << r.What;
    const bool chosen = r.Chosen && std::count(r.Log.begin(), r.Log.end(), "choose in") == 1;
    EXPECT_EQ(Leaf(job.ExtractFolder), chosen ? "out" : "in") << r.What;
    EXPECT_TRUE(Rig->Extracter.Root.Children.empty()) << r.What;  // the next track starts afresh
  }
}

// The rows share one output folder and must run in this order. Each volume copy takes the next
// free name: Track01, then Track01_01, _02 and _03. Rips write nothing, so Track02_01.wav and
// Track03.wav stay free from row to row. "tell 0 of 4" is the mismatch on track 4.
TEST_F(ExtractJob, CheckedTracksGoBesideEarlierOutputsAndTheRunStopsAtTheFirstThatEndsOtherwise) {
  fs::create_directories(Dir / "out");
  std::ofstream(Dir / "out" / "Track02.wav") << "an earlier rip";
  const struct {
    const char* What;
    Damage Broken;
    TWorkerOutcome Rip;
    std::vector<std::string> Log;
  } rows[] = {
      {"all", Damage::None, woDone, {"tree Track01 listed", "rip Track02_01.wav", "rip Track03.wav", "tell 0 of 4"}},
      {"a scan", Damage::Descriptors, woDone, {"lost?", "scan Track01_01", "tree Track01_01 listed",
                                               "rip Track02_01.wav", "rip Track03.wav", "tell 0 of 4"}},
      {"a failed rip", Damage::None, woFailed, {"tree Track01_02 listed", "rip Track02_01.wav", "tell 4 of 2"}},
      {"a cancelled rip", Damage::None, woCancelled, {"tree Track01_03 listed", "rip Track02_01.wav"}},
  };
  for (const auto& r : rows) {
    Log.clear();
    Break(r.Broken);
    RipOutcome = r.Rip;
    NewJob(/*yes=*/true, "unasked").ExtractChecked({0, 1, 2, 3}, (Dir / "out").string());
    EXPECT_EQ(Log, r.Log) << r.What;
  }
  EXPECT_TRUE(fs::is_directory(Dir / "out" / "Track01"));  // where the viewer copies the volume to
}

TEST_F(ExtractJob, CopiesTakeFreeNamesGoOnOrStopAtFailuresAndSumWhatTheyCouldNotRead) {
  TIsoExtracter& ex = Rig->Extracter;
  ASSERT_TRUE(ex.ReadVolume(Rig->Track));
  for (const char* file : {"readme.txt", "docs/a.bin"}) {
    // Start counts from 150, so subtracting it gives the sector address the fault set uses, and
    // the first sector of each file fails.
    const auto lba = static_cast<int32_t>(NodeAt(ex.Root, file)->Start - 150);
    Rig->Loaded.Disc->Faults.Unreadable.push_back({lba, lba + 1});
  }
  fs::create_directories(Dir / "out" / "docs");
  // The existing folder out/docs and file out/readme.txt force the copies into docs~1 and
  // readme~1.txt. The readme copy keeps its full 3000 bytes even with a failed sector.
  WriteFile(Dir / "out" / "readme.txt", "\x01");
  std::vector<std::string> told, copying;
  TFileCopyJob job(ex, Rig->View);
  job.Tell = [&](const std::vector<TFileCopyJob::TFailed>& failed) {
    std::string box;
    for (const auto& f : failed) box += Failed(f.Folder, Leaf(f.Path), f.Why);
    told.push_back(box);
  };
  job.Copying = [&](const std::string& path) { copying.push_back(Leaf(path)); };

  EXPECT_TRUE(job.CopyTree(ex.Root, (Dir / "out").string()));
  EXPECT_EQ(ReadFile(Dir / "out" / "docs~1" / "b.bin"), ReadFile(Dir / "tree" / "docs" / "b.bin"));
  EXPECT_EQ(ReadFile(Dir / "out" / "readme~1.txt").size(), 3000u);
  const std::vector<const TExtractedFile*> docs = TFileCopyJob::FilesOf(*NodeAt(ex.Root, "docs"));
  EXPECT_TRUE(job.CopyFiles(docs, (Dir / "out" / "docs").string()));
  EXPECT_EQ(copying, (std::vector<std::string>{"a.bin", "b.bin"}));
  // Counts readme.txt and a.bin from the tree copy, plus a.bin once more from the file copy.
  EXPECT_EQ(job.GetDamage().Files.size(), 3u);  // the damaged files of both commands

  WriteFile(Dir / "file.bin", "\x01");
  // The target lies below a regular file, so its folder cannot be made.
  EXPECT_FALSE(job.CopyTree(ex.Root, (Dir / "file.bin" / "x").string()));
  {
    // a.bin is 5000 bytes, over the 4096-byte limit, so the write fails with EFBIG. b.bin is never
    // tried, and the partial a.bin is removed.
    FileSizeLimit full(4096);
    EXPECT_FALSE(job.CopyFiles(docs, (Dir / "full").string()));  // the checked files stop at the first
  }
  EXPECT_FALSE(fs::exists(Dir / "full" / "a.bin"));  // nothing under its name
  EXPECT_FALSE(fs::exists(Dir / "full" / "b.bin"));

  // The whole tree goes on past a file sized past the track, first in its folder, and a
  // folder whose path is too long, and tells them in one go.
  TExtractedFile root = ex.Root;
  // This is a second copy of docs under a 240-character name. Only the folder still named "docs"
  // gets a first child whose size is past the track.
  root.Children.push_back(*NodeAt(ex.Root, "docs"));
  root.Children.back().Name = std::string(240, 'd');
  for (TExtractedFile& folder : root.Children)
    if (folder.Name == "docs") folder.Children.front().Size = 0x7FFFFFFF;
  fs::path deep = Dir / "deep";
  while (deep.string().size() + 201 < 4070) deep /= std::string(200, 'p');
  EXPECT_FALSE(job.CopyTree(root, deep.string()));
  EXPECT_EQ(ReadFile(deep / "docs" / "b.bin"), ReadFile(Dir / "tree" / "docs" / "b.bin"));
  EXPECT_EQ(ReadFile(deep / "readme.txt").size(), 3000u);
  // The three Tell calls give three boxes, and the last one holds both failures of the final copy.
  const std::vector<std::string> boxes{Failed(true, "x", fcOutputNotWritable), Failed(false, "a.bin", fcOutputNoSpace),
                                       Failed(false, "a.bin", fcFileBeyondTrack) +
                                           Failed(true, std::string(240, 'd'), fcOutputPathTooLong)};
  EXPECT_EQ(told, boxes);

  // A folder on a read-only file system says so.
  const ReadOnlyFolder readOnly(Dir / "readonly");
  // Without privilege, or with threads that share file-system data, no read-only mount is made and
  // this check is skipped.
  if (readOnly.Made()) {
    EXPECT_FALSE(job.CopyTree(ex.Root, (readOnly.Path / "x").string()));
    EXPECT_EQ(told.back(), Failed(true, "x", fcOutputReadOnly));
  }
}

}  // namespace
