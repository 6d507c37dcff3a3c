// Where the game finds its tileset and keeps its world: the project root or an installed
// game, and the start-up that an installed game makes of it.
#include "world/places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fake_raylib.h"
#include "fault_fs.h"
#include "game/game.h"
#include "test_support.h"
#include "tiles/tileset.h"
#include "world/disk/disk_dirs.h"
#include "world/disk/disk_testing.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

using std::nullopt;
using std::optional;
using std::string;

// The first path is taken from the executable's directory, the second is the fallback when that
// directory is unknown. From /opt/q/bin the first gives /opt/q/share/quon-game/tiles.png.
const InstallLayout LAYOUT = {"../share/quon-game/tiles.png", "/fallback/tiles.png"};
// Compared as plain text in the table and used as a regular expression in the exit test at the
// end, which works because it contains no special characters.
const char *const NOWHERE =
    "Cannot find a place for the world: neither XDG_DATA_HOME nor HOME is an absolute path, "
    "and the account has no home directory";

// One row of the decision table. The facts are written out by hand, so the rule is tested without
// these paths existing or the real environment mattering.
struct PlaceCase {
    const char *name;
    PlaceFacts facts;
    bool installed;
    // Expected even in the rows that end in an error: failing to find a place for the world does
    // not stop the tileset from being decided.
    string tileset;
    // Also empty when the game is not installed, where it means the working directory.
    string data_base;  // "" with an error
    string error;
};

class PlaceRule : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceRule, DecidesTilesetAndWorld) {
    const PlaceCase &c = GetParam();
    const Places p = decide_places(c.facts, LAYOUT);
    EXPECT_EQ(p.installed, c.installed);
    EXPECT_EQ(p.tileset, c.tileset);
    EXPECT_EQ(p.data_base, c.data_base);
    EXPECT_EQ(p.error, c.error);
    // An error leaves no world directory at all. Otherwise it follows from the base:
    // /xdg/data/quon-game leads to /xdg/data/quon-game/data/worlds/test_world.
    EXPECT_EQ(p.world_dir, c.error.empty() ? world_dir_under(c.data_base, "test_world") : "");
}

// prefix: the executable's install prefix holds the tileset.
PlaceFacts facts(bool root, string exe, optional<string> xdg, optional<string> home,
                 string account = "/home/account", bool prefix = true) {
    // The defaults describe an ordinary installed game, with an account home and a tileset in the
    // prefix, so a row spells out just the facts it turns on.
    PlaceFacts f;
    f.in_project_root = root;
    f.prefix_has_tileset = prefix;
    f.executable = std::move(exe);
    f.xdg_data_home = std::move(xdg);
    f.home = std::move(home);
    f.account_home = std::move(account);
    return f;
}

const string EXE = "/opt/q/bin/quon-game";
// What LAYOUT's relative path becomes from EXE once "bin/.." has cancelled out. The rows expect
// this tidied form, not one with the dots left in.
const string TILES = "/opt/q/share/quon-game/tiles.png";

// The project root wins first, then a prefix without a tileset means not installed. For an
// installed game the base is sought in XDG_DATA_HOME, HOME and the account's home, in that order,
// and a candidate that is not absolute is passed over. HomeRelative has no XDG_DATA_HOME and "p"
// for HOME, so it ends at /home/account/.local/share/quon-game. Joining must not double slashes:
// "/" gives "/quon-game". At the top of the tree ".." stays at "/", hence
// /share/quon-game/tiles.png.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceRule,
    testing::Values(
        // The project root: relative to the working directory, whatever the environment.
        PlaceCase{"ProjectRoot",
                  facts(true, "/src/build/quon-game", "/xdg", "/home/p", "/home/account", false),
                  false, "assets/tiles.png", "", ""},
        PlaceCase{"ProjectRootWithNoHomeAnywhere", facts(true, "", nullopt, nullopt, "", false),
                  false, "assets/tiles.png", "", ""},
        // An installed game started in the project root plays the project's world.
        PlaceCase{"InstalledStartedInProjectRoot", facts(true, EXE, "/xdg", "/home/p"), false,
                  "assets/tiles.png", "", ""},
        // A build tree's binary, no tileset where it stands and none in its prefix: still
        // relative to the working directory (an empty texture, data/ there), not installed.
        PlaceCase{"BuildTreeWithoutTilesetWhereItStands",
                  facts(false, "/src/build/quon-game", "/xdg", "/home/p", "/home/account", false),
                  false, "assets/tiles.png", "", ""},
        PlaceCase{"BuildTreeWithNoHomeAnywhere",
                  facts(false, "/src/build/quon-game", nullopt, nullopt, "", false), false,
                  "assets/tiles.png", "", ""},
        PlaceCase{"ExecutableUnknownAndNoFallbackTileset",
                  facts(false, "", "/xdg", "/home/p", "/home/account", false), false,
                  "assets/tiles.png", "", ""},
        // Installed: XDG_DATA_HOME when absolute.
        PlaceCase{"XdgDataHome", facts(false, EXE, "/xdg/data", "/home/p"), true, TILES,
                  "/xdg/data/quon-game", ""},
        PlaceCase{"XdgDataHomeWithTrailingSlashes", facts(false, EXE, "/xdg/data//", "/home/p"),
                  true, TILES, "/xdg/data/quon-game", ""},
        PlaceCase{"XdgDataHomeIsTheRoot", facts(false, EXE, "/", "/home/p"), true, TILES,
                  "/quon-game", ""},
        // Unset, empty or relative: ~/.local/share.
        PlaceCase{"XdgDataHomeUnset", facts(false, EXE, nullopt, "/home/p"), true, TILES,
                  "/home/p/.local/share/quon-game", ""},
        PlaceCase{"XdgDataHomeEmpty", facts(false, EXE, "", "/home/p/"), true, TILES,
                  "/home/p/.local/share/quon-game", ""},
        PlaceCase{"XdgDataHomeRelative", facts(false, EXE, "xdg/data", "/home/p"), true, TILES,
                  "/home/p/.local/share/quon-game", ""},
        // HOME unset, empty or relative: the account's home directory.
        PlaceCase{"HomeUnset", facts(false, EXE, nullopt, nullopt), true, TILES,
                  "/home/account/.local/share/quon-game", ""},
        PlaceCase{"HomeEmpty", facts(false, EXE, "", ""), true, TILES,
                  "/home/account/.local/share/quon-game", ""},
        PlaceCase{"HomeRelative", facts(false, EXE, nullopt, "p"), true, TILES,
                  "/home/account/.local/share/quon-game", ""},
        PlaceCase{"NoHomeAnywhere", facts(false, EXE, "rel", "", ""), true, TILES, "", NOWHERE},
        PlaceCase{"AccountHomeRelative", facts(false, EXE, nullopt, nullopt, "acct"), true, TILES,
                  "", NOWHERE},
        // The tileset, from the executable's directory, wherever the tree was unpacked.
        PlaceCase{"UnpackedPackage", facts(false, "/tmp/x/usr/bin/quon-game", nullopt, "/home/p"),
                  true, "/tmp/x/usr/share/quon-game/tiles.png", "/home/p/.local/share/quon-game",
                  ""},
        PlaceCase{"ExecutableInDotDirectories",
                  facts(false, "/opt/./q//bin/quon-game", nullopt, "/home/p"), true, TILES,
                  "/home/p/.local/share/quon-game", ""},
        PlaceCase{"ExecutableAtTheTop", facts(false, "/quon-game", nullopt, "/home/p"), true,
                  "/share/quon-game/tiles.png", "/home/p/.local/share/quon-game", ""},
        PlaceCase{"ExecutableUnknown", facts(false, "", nullopt, "/home/p"), true,
                  "/fallback/tiles.png", "/home/p/.local/share/quon-game", ""}),
    [](const testing::TestParamInfo<PlaceCase> &info) { return string(info.param.name); });

// The parameterised cases register as Cases/PlaceRule, so a plain TEST with this suite name does
// not clash with them.
TEST(PlaceRule, ThisBuildsLayoutGoesFromBinToShare) {
    EXPECT_EQ(install_layout().tileset_from_bin, "../share/quon-game/tiles.png");
    // Just the ending is fixed, because the prefix in front of it depends on how the build was
    // configured.
    EXPECT_TRUE(install_layout().tileset.ends_with("/share/quon-game/tiles.png"));
    // Ties the path used by the rule to the constant of the tileset code, so that the two cannot
    // drift apart.
    EXPECT_EQ(project_root_places().tileset, TILEMAP_PATH);
    EXPECT_EQ(project_root_places().world_dir, "data/worlds/test_world");
}

// Sets or unsets one environment variable for a test, and puts it back.
class ScopedEnv {
  public:
    // A null value means unset. The old value is copied into a string before the change, since the
    // pointer from getenv may not survive setenv.
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // Runs on an early return from a failed ASSERT as well, so later tests in the process do not
    // inherit the change.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    // Kept as a pointer, so the name has to outlive the object. The string literals passed here
    // do.
    const char *name_;
    // Empty when the variable was not set, which the destructor must tell apart from a variable
    // set to "".
    optional<string> old_;
};

class PlaceFactsOfThisProcess : public test::TempDirTest {};

// Without a directory part there is nothing to resolve the relative path against, so an empty or
// bare name takes the fallback.
TEST(InstalledTileset, FromTheExecutableOrTheBuildsFallback) {
    EXPECT_EQ(installed_tileset(EXE, LAYOUT), TILES);
    EXPECT_EQ(installed_tileset("", LAYOUT), "/fallback/tiles.png");
    EXPECT_EQ(installed_tileset("quon-game", LAYOUT), "/fallback/tiles.png") << "not a path";
}

TEST_F(PlaceFactsOfThisProcess, InstallPrefixHoldsTheTileset) {
    // This test binary lies in a build tree: its prefix holds no tileset.
    EXPECT_FALSE(read_place_facts().prefix_has_tileset);
    // A layout whose tileset, from this executable, is a file in the scratch directory: up
    // to "/" (".." stays there) and down again.
    string up;
    // 64 levels are meant to exceed the depth of the test binary's directory. Surplus steps do no
    // harm at "/", but a deeper binary would need more.
    for (int i = 0; i < 64; ++i) up += "../";
    // up already ends in a slash, so the leading one of root_ is dropped. A root_ of /tmp/t would
    // give ../../ and so on, then tmp/t/share/tiles.png.
    const InstallLayout here = {up + root_.substr(1) + "/share/tiles.png", "/fallback/tiles.png"};
    EXPECT_FALSE(read_place_facts(here).prefix_has_tileset) << "nothing there yet";
    ASSERT_EQ(mkdir("share", 0755), 0);
    // A directory under the tileset's name shows that the check asks for a file and not merely for
    // something that exists.
    ASSERT_EQ(mkdir("share/tiles.png", 0755), 0);
    EXPECT_FALSE(read_place_facts(here).prefix_has_tileset) << "a directory is no tileset";
    // The name has to be free again before a file can take it.
    ASSERT_EQ(rmdir("share/tiles.png"), 0);
    // One byte that is no image is enough, because the facts record the file's presence and not
    // whether it loads.
    test::write_bytes("share/tiles.png", {'x'});
    EXPECT_TRUE(read_place_facts(here).prefix_has_tileset);
    const PlaceFacts f = read_place_facts(here);
    EXPECT_TRUE(decide_places(f, here).installed);
    // The long run of "../" must be gone from the result, leaving the plain absolute path of the
    // scratch file.
    EXPECT_EQ(decide_places(f, here).tileset, root_ + "/share/tiles.png");
}

TEST_F(PlaceFactsOfThisProcess, WorkingDirectoryExecutableAndEnvironment) {
    EXPECT_FALSE(read_place_facts().in_project_root);
    ASSERT_EQ(mkdir("assets", 0755), 0);
    ASSERT_EQ(mkdir("assets/tiles.png", 0755), 0);
    EXPECT_FALSE(read_place_facts().in_project_root) << "a directory is no tileset";
    ASSERT_EQ(rmdir("assets/tiles.png"), 0);
    test::write_bytes("assets/tiles.png", {'x'});
    EXPECT_TRUE(read_place_facts().in_project_root) << "any file: one that fails to load too";

    // On Linux this link names the running binary, which gives an answer independent of how the
    // test was started.
    EXPECT_EQ(read_place_facts().executable, std::filesystem::read_symlink("/proc/self/exe"));
    {
        // The inner scope puts both variables back before the unset case below begins.
        const ScopedEnv xdg("XDG_DATA_HOME", "/some/data");
        const ScopedEnv home("HOME", "/some/home");
        const PlaceFacts f = read_place_facts();
        EXPECT_EQ(f.xdg_data_home, "/some/data");
        EXPECT_EQ(f.home, "/some/home");
        // The real value depends on the account running the tests, so just its being absolute is
        // checked.
        EXPECT_TRUE(f.account_home.starts_with("/")) << f.account_home;
    }
    const ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);
    // Unset must come back as nullopt and not as "", so that the facts keep the two apart.
    EXPECT_EQ(read_place_facts().xdg_data_home, nullopt);
    EXPECT_EQ(read_place_facts().home, nullopt);
}

class InstalledStartup : public test::TempDirTest {};

TEST_F(InstalledStartup, MakesTheBaseWithItsParentsDurablyAndNamesTheWorld) {
    // Not one directory of this path exists yet, so start-up has to make the parents as well as
    // the base.
    const string base = root_ + "/home/.local/share/quon-game";
    // In place before the first directory is made, so that the fsync counts below cover the whole
    // start-up.
    faults::FaultFs seam;
    ensure_data_dirs(base);
    testing::internal::CaptureStdout();
    const World w = create_world("test_world", base);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Data dir: " + base + "/data/worlds/test_world does not exist\n");
    EXPECT_EQ(w.data_path, base + "/data/worlds/test_world");
    for (const string &dir :
         {root_ + "/home", root_ + "/home/.local", root_ + "/home/.local/share", base,
          base + "/data", base + "/data/worlds", w.data_path, w.data_path + "/chunks"}) {
        EXPECT_TRUE(disk_is_directory(dir)) << dir;
        EXPECT_EQ(test::file_mode(dir), 0755u) << dir;  // 0775 less the umask
        // Each new directory is durable in its parent.
        EXPECT_GE(faults::count(faults::Call::FSYNC, parent_dir(dir)), 1u) << dir;
    }
    EXPECT_TRUE(test::list_dir(".") == std::vector<string>{"home"}) << "nothing else is made";
}

TEST_F(InstalledStartup, LoadsTheTilesetAndPlantsInTheInstalledWorld) {
    PlaceFacts f;
    f.prefix_has_tileset = true;
    f.executable = "/opt/q/bin/quon-game";
    f.xdg_data_home = root_ + "/xdg";
    const Places places = decide_places(f, LAYOUT);
    // world is the game's global, shared by the tests of this process. Its lock is released here
    // before start-up opens a world, and again at the end for the next test.
    disk_unlock(*world.disk);
    testing::internal::CaptureStdout();
    startup(places);
    const string out = testing::internal::GetCapturedStdout();
    // The fake records the path it was asked to load, so /opt/q need not exist.
    EXPECT_EQ(fake::state.texture_path, "/opt/q/share/quon-game/tiles.png");
    EXPECT_EQ(out, "Data dir: " + root_ + "/xdg/quon-game/data/worlds/test_world does not exist\n");
    EXPECT_EQ(world.data_path, places.world_dir);
    // Start-up saves the chunk of tile (400, 400). With 32 tiles to a side, 400 / 32 rounds down
    // to 12, so the file is 12_12.chunk.
    EXPECT_TRUE(test::exists(places.world_dir + "/chunks/" + chunk_file_of_tile(400, 400)));
    EXPECT_FALSE(test::exists("data")) << "nothing in the working directory";
    // The world is finished first and its lock released after, so its saves end while the
    // directory is still held.
    finish_world(world);
    disk_unlock(*world.disk);
}

TEST_F(InstalledStartup, ProjectRootStartIsAsBefore) {
    disk_unlock(*world.disk);
    testing::internal::CaptureStdout();
    // Without an argument start-up uses the project root's places: relative paths for the tileset
    // and the world.
    startup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Data dir: data/worlds/test_world does not exist\n");
    EXPECT_EQ(fake::state.texture_path, "assets/tiles.png");
    EXPECT_EQ(world.data_path, "data/worlds/test_world");
    EXPECT_TRUE(test::exists(std::string(test::CHUNKS_DIR) + "/" + chunk_file_of_tile(400, 400)));
    finish_world(world);
    disk_unlock(*world.disk);
}

TEST_F(InstalledStartup, BuildTreeBinaryWithoutTilesetPlaysInTheWorkingDirectory) {
    // No assets/ here and no tileset in the prefix: data/ is made where it stands.
    const Places places = decide_places(facts(false, "/src/build/quon-game", root_ + "/xdg",
                                              root_ + "/home", "/home/account", false),
                                        LAYOUT);
    disk_unlock(*world.disk);
    testing::internal::CaptureStdout();
    // XDG_DATA_HOME and HOME both point into the scratch directory here, yet neither is used,
    // because the prefix holds no tileset.
    startup(places);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Data dir: data/worlds/test_world does not exist\n");
    EXPECT_EQ(fake::state.texture_path, "assets/tiles.png");
    EXPECT_TRUE(test::exists(test::chunk_file(12, 12)));
    EXPECT_FALSE(test::exists("xdg")) << "no installed world";
    finish_world(world);
    disk_unlock(*world.disk);
}

// An installed game whose world's directories cannot be made: one line with the directory
// and the system's reason, exit 1, before the window or the world.
struct UnmadeCase {
    const char *name;
    const char *fault_at;  // the mkdir made to fail, "" for none
    // The errno the failing mkdir reports; reason is the system's text for it.
    int err;
    const char *failed;  // below the scratch directory
    const char *reason;
};

class UnmadeWorld : public test::TempDirTest, public testing::WithParamInterface<UnmadeCase> {};

TEST_P(UnmadeWorld, SaysWhyInOneLineAndExits) {
    const UnmadeCase &c = GetParam();
    // A file where a directory should be: refused even for root, which passes permissions.
    test::write_bytes("file", {'x'});
    faults::FaultFs seam;
    if (*c.fault_at != '\0') faults::fail(faults::Call::MKDIR, c.fault_at, c.err);
    // With no injected fault the failure is a real one: the base is put below the plain file, so
    // /file cannot be made a directory.
    const bool under_file = *c.fault_at == '\0';
    const Places places = decide_places(
        facts(false, EXE, root_ + (under_file ? "/file/xdg" : "/xdg"), "/home/p"), LAYOUT);
    const string line = "Cannot make the world's directory " + root_ + c.failed + ": " + c.reason;
    // Called directly first, to check that the message is returned as a value, before start-up is
    // seen to print it and exit.
    EXPECT_EQ(make_installed_world_base(places), line);
    testing::internal::CaptureStdout();
    // The exit happens in a child process, so the test itself goes on. The anchors make the line
    // the child's whole error output, not just a part of it.
    EXPECT_EXIT(startup(places), testing::ExitedWithCode(1), "^" + line + "\n$");
    // The child inherits the redirected standard output, so a line it printed there would show up
    // in this capture.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no Data dir line";
}

// The message names the directory that could not be made, not the one finally wanted. For the base
// /xdg/quon-game, NoPermission reports /xdg, DataDirectory reports the data directory below the
// base, and AFileInTheWay reports /file.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnmadeWorld,
    testing::Values(UnmadeCase{"ReadOnlyFileSystem", "/xdg/quon-game", EROFS, "/xdg/quon-game",
                               "Read-only file system"},
                    UnmadeCase{"NoPermission", "/xdg", EACCES, "/xdg", "Permission denied"},
                    UnmadeCase{"DataDirectory", "/quon-game/data", ENOSPC, "/xdg/quon-game/data",
                               "No space left on device"},
                    UnmadeCase{"AFileInTheWay", "", 0, "/file", "File exists"}),
    [](const testing::TestParamInfo<UnmadeCase> &info) { return string(info.param.name); });

TEST(InstalledStartupDeath, NowhereForTheWorldStopsBeforeAnything) {
    PlaceFacts f;
    f.prefix_has_tileset = true;
    f.executable = "/opt/q/bin/quon-game";
    const Places places = decide_places(f, LAYOUT);
    // Fatal on purpose: without an error, the start-up below would go on to make a world at a real
    // place.
    ASSERT_FALSE(places.error.empty());
    EXPECT_EXIT(startup(places), testing::ExitedWithCode(1), NOWHERE);
}

}  // namespace
