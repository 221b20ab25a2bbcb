/*
 * Tests for TPluginManager: loading modules from a folder, rejecting files and modules that do not
 * work, unloading, reordering, enable flags and applying a saved order. PluginFolder copies
 * fixture builds named Pm<kind>.so into a temporary folder under chosen file names. Those modules
 * call the exported PluginFixtureJournal, which appends to the shared Events list, so tests can
 * check which module calls happened and in what order. SetUp empties Events before each test, and
 * many tests empty it again after loading so that only the later calls are compared.
 */
#include "recovery/Pluginmgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::string> Events;

}  // namespace

// The fixture modules report here what happens to them: "create:", "destroy:" and
// "unload:" followed by the module's file name.
extern "C" __attribute__((visibility("default"))) void PluginFixtureJournal(const char* event) {
  // Stores a copy of the text, so the module's pointer does not need to stay valid after the call.
  Events.emplace_back(event);
}

namespace {

namespace fs = std::filesystem;

// A plug-in folder put together from the fixture builds under chosen file names.
class PluginFolder {
 public:
  PluginFolder() : Dir("qnl-pluginmgr") {}
  PluginFolder& Module(const std::string& kind, const std::string& fileName) {
    // For example, Module("Plain", "Beta.fpi") copies PmPlain.so to Beta.fpi. With default options
    // copy_file throws if the target already exists, so each file name can be used only once per
    // folder.
    fs::copy_file(fs::path(QNL_PLUGIN_FIXTURE_DIR) / ("Pm" + kind + ".so"), Dir / fileName);
    return *this;
  }
  PluginFolder& Text(const std::string& fileName, const std::string& contents) {
    test_support::WriteFile(Dir / fileName, contents);
    return *this;
  }
  PluginFolder& Folder(const std::string& name) {
    fs::create_directory(Dir / name);
    return *this;
  }
  PluginFolder& Fifo(const std::string& name) {
    // Creates a named pipe so a test can check that the loader passes over it without opening it.
    EXPECT_EQ(::mkfifo((Dir / name).c_str(), 0600), 0);
    return *this;
  }
  std::string Path() const { return Dir.Path.string(); }

 private:
  test_support::TempDir Dir;
};

class PluginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Events.clear(); }

  // A snapshot of the manager's current order, read by index from 0 to GetCount() - 1.
  static std::vector<std::string> FileNames(const TPluginManager& manager) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < manager.GetCount(); ++i) names.push_back(manager.GetFileName(i));
    return names;
  }
  static std::vector<bool> Flags(const TPluginManager& manager) {
    std::vector<bool> flags;
    for (unsigned i = 0; i < manager.GetCount(); ++i) flags.push_back(manager.GetEnabled(i));
    return flags;
  }
  // Splits each event at its first ':' and keeps the part before it when the part after matches
  // fileName. For "A.fpi", the entry "unload:A.fpi" gives "unload".
  static std::vector<std::string> EventsOf(const std::string& fileName) {
    std::vector<std::string> own;
    for (const std::string& event : Events)
      if (event.substr(event.find(':') + 1) == fileName) own.push_back(event.substr(0, event.find(':')));
    return own;
  }
  // The fixture modules of these kinds under these names, loaded into Manager; the
  // count loaded.
  int Load(const std::vector<std::pair<std::string, std::string>>& modules) {
    // The modules go into the fixture's own Folder, so a test can make only one Load call per
    // name.
    for (const auto& [kind, name] : modules) Folder.Module(kind, name);
    return Manager.LoadPlugins(Folder.Path());
  }
  // A B C D, all of the ordinary kind.
  int LoadFourModules() {
    // The names are given out of name order, so the tests also show that loading sorts them into A
    // B C D.
    return Load({{"Underscore", "D.fpi"}, {"Underscore", "B.fpi"}, {"Underscore", "A.fpi"}, {"Underscore", "C.fpi"}});
  }

  // Declared before Manager. Members are destroyed in reverse order, so Manager unloads its
  // modules before the temporary folder goes away.
  PluginFolder Folder;
  TPluginManager Manager;
};

using Names = std::vector<std::string>;

// ---- The ten real modules

TEST_F(PluginManagerTest, LoadsTheTenFormatModulesInNameOrderWithTheirTexts) {
  // Uses a local manager, so the fixture's Folder and Manager are not involved.
  TPluginManager manager;
  ASSERT_EQ(manager.LoadPlugins(QNL_REAL_PLUGIN_DIR), 10);
  EXPECT_EQ(manager.GetDirectory(), QNL_REAL_PLUGIN_DIR);
  EXPECT_EQ(FileNames(manager), (Names{"Bmp.fpi", "Cab.fpi", "Gif.fpi", "Jpeg.fpi", "Lzh.fpi", "Mp3.fpi", "Pdf.fpi",
                                       "Png.fpi", "Riff.fpi", "Zip.fpi"}));
  std::vector<TFormatPlugin*> objects;
  for (unsigned i = 0; i < manager.GetCount(); ++i) {
    SCOPED_TRACE(manager.GetFileName(i));
    EXPECT_TRUE(manager.GetEnabled(i));
    EXPECT_EQ(manager.GetVersion(i), "1.00.1");
    EXPECT_FALSE(manager.GetName(i).empty());
    EXPECT_FALSE(manager.GetDescription(i).empty());
    EXPECT_NE(manager.GetCopyright(i).find("2003"), std::string::npos);
    TFormatPlugin* plugin = manager.GetPlugin(i);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetPluginType(), 1);
    objects.push_back(plugin);
  }
  std::sort(objects.begin(), objects.end());
  // After sorting, any pointer that appears twice would sit next to its copy. Reaching end() means
  // every object is distinct.
  EXPECT_EQ(std::adjacent_find(objects.begin(), objects.end()), objects.end()) << "one object per module";
}

TEST_F(PluginManagerTest, LoadingAgainStartsOrderAndFlagsOver) {
  TPluginManager manager;
  ASSERT_EQ(manager.LoadPlugins(QNL_REAL_PLUGIN_DIR), 10);
  const Names first = FileNames(manager);
  // Moves Zip.fpi to the front and disables the fourth entry. Reloading below must bring back name
  // order and set all ten flags to true.
  ASSERT_TRUE(manager.Move(9, 0));
  ASSERT_TRUE(manager.SetEnabled(3, false));
  ASSERT_NE(FileNames(manager), first);

  ASSERT_EQ(manager.LoadPlugins(QNL_REAL_PLUGIN_DIR), 10);
  EXPECT_EQ(FileNames(manager), first);
  EXPECT_EQ(Flags(manager), std::vector<bool>(10, true));
}

// ---- What is and is not a module

TEST_F(PluginManagerTest, EmptyOrMissingFolderGivesNoPluginsButKeepsTheFolder) {
  PluginFolder empty;
  empty.Text("readme.txt", "not a module");
  TPluginManager manager;
  // readme.txt is not a module, so the count is 0, but the folder is still recorded.
  EXPECT_EQ(manager.LoadPlugins(empty.Path()), 0);
  EXPECT_EQ(manager.GetCount(), 0u);
  EXPECT_EQ(manager.GetDirectory(), empty.Path());

  const std::string missing = empty.Path() + "/no-such-folder";
  // A folder that does not exist also gives 0 and is still recorded as the directory.
  EXPECT_EQ(manager.LoadPlugins(missing), 0);
  EXPECT_EQ(manager.GetDirectory(), missing);
}

TEST_F(PluginManagerTest, LoadsOnlyWorkingModulesAndFreesTheRest) {
  PluginFolder folder;
  // Names are matched without regard to case (GAMMA.FPI loads), but only the .fpi extension
  // counts. Text, empty files, folders, pipes and modules whose create export is missing, returns
  // null or throws all load nothing.
  folder.Module("Underscore", "Alpha.fpi")
      .Module("Plain", "Beta.fpi")
      .Module("Underscore", "GAMMA.FPI")
      .Module("Underscore", "Other.so")
      .Module("Underscore", "Alpha.fpi.bak")
      .Text("bad.fpi", "this is text, not a module")
      .Folder("sub.fpi")
      .Fifo("pipe.fpi")  // opening it would wait for a writer for ever
      .Text("empty.fpi", "")
      .Module("NoCreate", "NoCreate.fpi")
      .Module("NullCreate", "NullCreate.fpi")
      .Module("ThrowingCreate", "ThrowingCreate.fpi")
      .Module("ThrowingText", "ThrowingText.fpi");
  TPluginManager manager;
  ASSERT_EQ(manager.LoadPlugins(folder.Path()), 3);
  EXPECT_EQ(FileNames(manager), (Names{"Alpha.fpi", "Beta.fpi", "GAMMA.FPI"}));
  EXPECT_EQ(Flags(manager), (std::vector<bool>{true, true, true}));

  // No events here means these files were neither created nor freed: the loader passed over them.
  EXPECT_TRUE(EventsOf("Other.so").empty());
  EXPECT_TRUE(EventsOf("Alpha.fpi.bak").empty());
  // Each of these was opened, gave no object, and was freed again.
  EXPECT_EQ(EventsOf("NoCreate.fpi"), (Names{"unload"}));
  EXPECT_EQ(EventsOf("NullCreate.fpi"), (Names{"unload"}));
  EXPECT_EQ(EventsOf("ThrowingCreate.fpi"), (Names{"unload"}));
  // Its texts failed: the object goes back to its own module before the module is freed.
  EXPECT_EQ(EventsOf("ThrowingText.fpi"), (Names{"create", "destroy", "unload"}));
  // Beta.fpi only records "create" because it is still loaded while the manager lives.
  EXPECT_EQ(EventsOf("Beta.fpi"), (Names{"create"}));
}

TEST_F(PluginManagerTest, KeepsOnlyTheTextsAPluginGives) {
  ASSERT_EQ(Load({{"Underscore", "Alpha.fpi"}, {"Plain", "Beta.fpi"}}), 2);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Manager.GetName(i), Manager.GetFileName(i));
    EXPECT_EQ(Manager.GetVersion(i), "1.00.1");
    EXPECT_EQ(Manager.GetCopyright(i), "Copyright (C) 2003 Fixture");
    ASSERT_NE(Manager.GetPlugin(i), nullptr);
    // The fixture modules report type 7, while the real ones report 1.
    EXPECT_EQ(Manager.GetPlugin(i)->GetPluginType(), 7);
  }
  EXPECT_EQ(Manager.GetDescription(0), "") << "a zero result keeps no text";
  EXPECT_EQ(Manager.GetDescription(1), std::string(1023, 'x')) << "an unterminated text is cut at the buffer's end";
}

// ---- Unloading

TEST_F(PluginManagerTest, UnloadDestroysEachObjectThroughItsModuleThenFreesItInManagerOrder) {
  ASSERT_EQ(LoadFourModules(), 4);
  // Changes the order from A B C D to C A B D, so the unload order below shows manager order
  // rather than name order.
  ASSERT_TRUE(Manager.Move(2, 0));  // C A B D
  // Clears the load-time "create" events so only the unload calls are compared.
  Events.clear();
  EXPECT_TRUE(Manager.UnloadPlugins());
  // Each module's object is destroyed before that module is freed, one module at a time.
  EXPECT_EQ(Events, (Names{"destroy:C.fpi", "unload:C.fpi", "destroy:A.fpi", "unload:A.fpi", "destroy:B.fpi",
                           "unload:B.fpi", "destroy:D.fpi", "unload:D.fpi"}));
  EXPECT_EQ(Manager.GetCount(), 0u);
  // With no entries left, index 0 is out of range and gives null.
  EXPECT_EQ(Manager.GetPlugin(0), nullptr);
  // Unloading keeps the directory that was last loaded.
  EXPECT_EQ(Manager.GetDirectory(), Folder.Path());
}

TEST_F(PluginManagerTest, DestructionAndReloadingUnloadEverything) {
  PluginFolder folder;
  folder.Module("Underscore", "A.fpi").Module("Plain", "B.fpi");
  {
    TPluginManager manager;
    ASSERT_EQ(manager.LoadPlugins(folder.Path()), 2);
    Events.clear();
    // Reloading first unloads everything in manager order, then creates the objects again in name
    // order.
    ASSERT_EQ(manager.LoadPlugins(folder.Path()), 2);
    EXPECT_EQ(Events, (Names{"destroy:A.fpi", "unload:A.fpi", "destroy:B.fpi", "unload:B.fpi", "create:A.fpi",
                             "create:B.fpi"}));
    Events.clear();
  }
  // Leaving the scope runs the destructor, which unloads like UnloadPlugins.
  EXPECT_EQ(Events, (Names{"destroy:A.fpi", "unload:A.fpi", "destroy:B.fpi", "unload:B.fpi"}));
}

TEST_F(PluginManagerTest, ModuleWithoutDestroyExportIsStillFreed) {
  ASSERT_EQ(Load({{"NoDestroy", "Lone.fpi"}}), 1);
  EXPECT_EQ(Manager.GetName(0), "Lone.fpi");
  Events.clear();
  Manager.UnloadPlugins();
  // This module has no destroy export, so only its unload is recorded.
  EXPECT_EQ(Events, (Names{"unload:Lone.fpi"}));
}

TEST_F(PluginManagerTest, DestroyExportThatThrowsDoesNotStopTheUnloading) {
  ASSERT_EQ(Load({{"ThrowingDestroy", "A.fpi"}, {"Underscore", "B.fpi"}}), 2);
  Events.clear();
  EXPECT_TRUE(Manager.UnloadPlugins());
  // "destroy:A.fpi" is still recorded, so the destroy export runs before it throws, and A is freed
  // anyway before B.
  EXPECT_EQ(Events, (Names{"destroy:A.fpi", "unload:A.fpi", "destroy:B.fpi", "unload:B.fpi"}));
  EXPECT_EQ(Manager.GetCount(), 0u);
}

// ---- Order and flags

TEST_F(PluginManagerTest, MoveRotatesOneEntryAndItsDataTravelWithIt) {
  ASSERT_EQ(LoadFourModules(), 4);
  ASSERT_EQ(FileNames(Manager), (Names{"A.fpi", "B.fpi", "C.fpi", "D.fpi"}));
  TFormatPlugin* c = Manager.GetPlugin(2);
  ASSERT_TRUE(Manager.SetEnabled(2, false));

  // Move takes entry 2 out and puts it in at index 0, shifting the entries between them. The
  // plugin pointer and the disabled flag move with it.
  EXPECT_TRUE(Manager.Move(2, 0));
  EXPECT_EQ(FileNames(Manager), (Names{"C.fpi", "A.fpi", "B.fpi", "D.fpi"}));
  EXPECT_EQ(Manager.GetPlugin(0), c);
  EXPECT_EQ(Manager.GetName(0), "C.fpi");
  EXPECT_EQ(Flags(Manager), (std::vector<bool>{false, true, true, true}));

  // Moving from 0 to 2 goes the other way: C A B D becomes A B C D. Repeating it gives B C A D,
  // then Move(3, 0) gives D B C A.
  EXPECT_TRUE(Manager.Move(0, 2));
  EXPECT_EQ(FileNames(Manager), (Names{"A.fpi", "B.fpi", "C.fpi", "D.fpi"}));
  EXPECT_TRUE(Manager.Move(0, 2));
  EXPECT_EQ(FileNames(Manager), (Names{"B.fpi", "C.fpi", "A.fpi", "D.fpi"}));
  EXPECT_TRUE(Manager.Move(3, 0));
  EXPECT_EQ(FileNames(Manager), (Names{"D.fpi", "B.fpi", "C.fpi", "A.fpi"}));
  // Moving an entry onto its own index succeeds and changes nothing.
  EXPECT_TRUE(Manager.Move(1, 1));
  EXPECT_EQ(FileNames(Manager), (Names{"D.fpi", "B.fpi", "C.fpi", "A.fpi"}));
}

TEST_F(PluginManagerTest, MoveOutOfRangeChangesNothing) {
  ASSERT_EQ(LoadFourModules(), 4);
  EXPECT_FALSE(Manager.Move(4, 0));
  EXPECT_FALSE(Manager.Move(0, 4));
  // An index of UINT_MAX is rejected like any other index past the end.
  EXPECT_FALSE(Manager.Move(UINT_MAX, 1));
  EXPECT_FALSE(Manager.MoveByFileName("A.fpi", 4));
  EXPECT_EQ(FileNames(Manager), (Names{"A.fpi", "B.fpi", "C.fpi", "D.fpi"}));

  TPluginManager empty;
  // An empty manager has no valid index, not even 0.
  EXPECT_FALSE(empty.Move(0, 0));
}

TEST_F(PluginManagerTest, MoveByFileNameMatchesTheExactName) {
  ASSERT_EQ(LoadFourModules(), 4);
  // Unlike loading, this match is case-sensitive and needs the full name, extension included.
  EXPECT_FALSE(Manager.MoveByFileName("d.fpi", 0));
  EXPECT_FALSE(Manager.MoveByFileName("D", 0));
  EXPECT_FALSE(Manager.MoveByFileName("", 0));
  EXPECT_EQ(FileNames(Manager), (Names{"A.fpi", "B.fpi", "C.fpi", "D.fpi"}));
  // D moves from index 3 to 1, giving A D B C. Then A moves from 0 to 3, giving D B C A.
  EXPECT_TRUE(Manager.MoveByFileName("D.fpi", 1));
  EXPECT_EQ(FileNames(Manager), (Names{"A.fpi", "D.fpi", "B.fpi", "C.fpi"}));
  EXPECT_TRUE(Manager.MoveByFileName("A.fpi", 3));
  EXPECT_EQ(FileNames(Manager), (Names{"D.fpi", "B.fpi", "C.fpi", "A.fpi"}));
}

TEST_F(PluginManagerTest, IndexedOperationsOutOfRangeGiveTheEmptyAnswer) {
  ASSERT_EQ(Load({{"Underscore", "A.fpi"}}), 1);
  // The manager holds one entry, so every index from 1 up is out of range.
  for (unsigned index : {1u, 2u, UINT_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Manager.GetPlugin(index), nullptr);
    EXPECT_EQ(Manager.GetFileName(index), "");
    EXPECT_EQ(Manager.GetName(index), "");
    EXPECT_EQ(Manager.GetVersion(index), "");
    EXPECT_EQ(Manager.GetDescription(index), "");
    EXPECT_EQ(Manager.GetCopyright(index), "");
    EXPECT_FALSE(Manager.GetEnabled(index));
    EXPECT_FALSE(Manager.SetEnabled(index, false));
  }
  EXPECT_TRUE(Manager.GetEnabled(0));
  EXPECT_TRUE(Manager.SetEnabled(0, false));
  EXPECT_FALSE(Manager.GetEnabled(0));
  EXPECT_TRUE(Manager.SetEnabled(0, true));
  EXPECT_TRUE(Manager.GetEnabled(0));
}

TEST_F(PluginManagerTest, SavedOrderPlacesNamedPluginsFirstAndSkipsMissingOnes) {
  ASSERT_EQ(LoadFourModules(), 4);
  // C is placed first (disabled), Gone.fpi is missing, and "a.fpi" does not match A.fpi. A
  // (enabled) and B (disabled) follow. D is not named, so it stays after them with its flag. That
  // places 3 entries, which is the value returned.
  EXPECT_EQ(Manager.ApplyOrder({{"C.fpi", false}, {"Gone.fpi", false}, {"a.fpi", false}, {"A.fpi", true},
                                {"B.fpi", false}}),
            3u);
  EXPECT_EQ(FileNames(Manager), (Names{"C.fpi", "A.fpi", "B.fpi", "D.fpi"}));
  EXPECT_EQ(Flags(Manager), (std::vector<bool>{false, true, false, true}));
}

TEST_F(PluginManagerTest, SavedOrderNamingAPluginTwiceKeepsItsFirstPlace) {
  ASSERT_EQ(LoadFourModules(), 4);
  // The first B sets both its place and its flag (true). The second B is ignored and not counted.
  // A and D follow disabled, and C, not named, ends up last and enabled.
  EXPECT_EQ(Manager.ApplyOrder({{"B.fpi", true}, {"A.fpi", false}, {"B.fpi", false}, {"D.fpi", false}}), 3u);
  EXPECT_EQ(FileNames(Manager), (Names{"B.fpi", "A.fpi", "D.fpi", "C.fpi"}));
  EXPECT_EQ(Flags(Manager), (std::vector<bool>{true, false, false, true}));
}

TEST_F(PluginManagerTest, SavedOrderOnNoPluginsPlacesNothing) {
  TPluginManager manager;
  // With no plugins loaded, no name can match, so nothing is placed.
  EXPECT_EQ(manager.ApplyOrder({{"A.fpi", false}}), 0u);
  EXPECT_EQ(manager.GetCount(), 0u);
}

}  // namespace
