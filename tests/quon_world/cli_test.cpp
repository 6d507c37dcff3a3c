// The command line: help, bad usage, and the equivalent spellings of the map options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "png_io.h"
#include "support.h"
#include "world/generator.h"

namespace {

using qw::run_tool;
using qw::ToolResult;

// Each row is a full command line whose first line of stdout must equal usage_line exactly. The
// rest of the text is only sampled by the three searches after the loop, so wording below the
// usage line may change without breaking this test.
TEST(Help, EachCommandPrintsItsUsageOnStdoutAndExitsZero) {
    struct Case {
        std::vector<std::string> args;
        std::string usage_line;
    };
    const std::vector<Case> cases = {
        {{"--help"}, "Usage: quon-world COMMAND [OPTION]... [WORLD_DIR]"},
        {{"-h"}, "Usage: quon-world COMMAND [OPTION]... [WORLD_DIR]"},
        {{"check", "--help"}, "Usage: quon-world check [WORLD_DIR]"},
        {{"check", "some/world", "-h"}, "Usage: quon-world check [WORLD_DIR]"},
        {{"map", "--help"}, "Usage: quon-world map [OPTION]... [WORLD_DIR] -o FILE"},
        // Help wins over a missing -o and a world that does not exist.
        {{"map", "/nonexistent", "--help"},
         "Usage: quon-world map [OPTION]... [WORLD_DIR] -o FILE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = run_tool(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // ASSERT, not EXPECT: the next two checks read the first line and the last character,
        // which empty output does not have.
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(qw::lines_of(r.out)[0], c.usage_line);
        EXPECT_EQ(r.out.back(), '\n');
    }
    EXPECT_NE(run_tool({"map", "--help"}).out.find("--scale"), std::string::npos);
    EXPECT_NE(run_tool({"map", "--help"}).out.find("--region"), std::string::npos);
    EXPECT_NE(run_tool({"--help"}).out.find("--version"), std::string::npos);
}

// Every row of the table of commands, so a new one is checked with the rest: listed, said
// what it writes in the opening sentence, and its own help.
TEST(Help, EveryCommandIsListedAndItsHelpFitsEightyColumns) {
    const std::string tool = run_tool({"--help"}).out;
    // Each line is added with a space after it, so a sentence wrapped over two lines can still be
    // found, and a command name at a line's end still has a space on both sides.
    std::string intro;  // the lines before the first empty one, as one line
    for (const std::string &line : qw::lines_of(tool)) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.empty()) break;
        intro += line + " ";
    }
    for (const Command *c : commands()) {
        SCOPED_TRACE(c->name);
        // A null writes marks a command that writes nothing; the opening sentence must then
        // contain "never write". Other commands must have their own writes text in it word for
        // word.
        const std::string what = c->writes != nullptr ? std::string(c->writes) : "never write";
        // The spaces on both sides make the name match as a whole word: " map " is not found in
        // "mapping".
        EXPECT_NE(intro.find(std::string(" ") + c->name + " "), std::string::npos) << intro;
        EXPECT_NE(intro.find(what), std::string::npos) << intro;
        // The newline and two spaces tie the match to the start of a row in the list, so a mention
        // of the command in running text does not count.
        EXPECT_NE(tool.find(std::string("\n  ") + c->name + " "), std::string::npos)
            << "not in the list of commands";
        const ToolResult r = run_tool({c->name, "--help"});
        EXPECT_EQ(r.status, 0);
        ASSERT_FALSE(r.out.empty());
        // The expected line is built from the command's own name and usage fields, so the table
        // and the printed help cannot drift apart unnoticed.
        EXPECT_EQ(qw::lines_of(r.out)[0],
                  std::string("Usage: quon-world ") + c->name + " " + c->usage);
        for (const std::string &line : qw::lines_of(r.out)) EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(Version, PrintsTheProjectVersionOnStdout) {
    const ToolResult r = run_tool({"--version"});
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so an extra line or a missing newline fails as well as a wrong
    // version.
    EXPECT_EQ(r.out, std::string("quon-world ") + QUON_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(BadUsage, ExitsTwoWithAMessageAndAHintOnStderr) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        // Holds its own leading space, because it is pasted straight after the tool's name: " map"
        // gives "Try 'quon-world map --help'", and an empty one gives "Try 'quon-world --help'"
        // for errors found before a command is known.
        std::string hint_command;  // whose --help the hint names
    };
    // The rows pin the edges of the parser. 513 is one past the largest scale, 512. The value of
    // 20 nines does not fit in 64 bits and must be refused, not wrapped. "-2" after --scale is
    // taken as its value, not as an option. An -o with nothing after it and an -o with an empty
    // name get different messages. A region whose first corner lies beyond its second, as in
    // 3,0,1,0, is invalid.
    const std::vector<Case> cases = {
        {{}, "missing command", ""},
        {{"frob"}, "unknown command 'frob'", ""},
        {{"--frob"}, "unknown option '--frob'", ""},
        {{"check", "--bogus"}, "unknown option '--bogus'", " check"},
        {{"check", "-o", "x.png"}, "unknown option '-o'", " check"},
        {{"check", "a", "b"}, "extra argument 'b'", " check"},
        {{"map"}, "missing -o FILE", " map"},
        {{"map", "world", "-q"}, "missing -o FILE", " map"},
        {{"map", "-o"}, "option '-o' needs a value", " map"},
        {{"map", "-o", ""}, "option '-o' needs a file name", " map"},
        {{"map", "-o", "m.png", "--scale", "0"}, "invalid scale '0'", " map"},
        {{"map", "-o", "m.png", "--scale", "x"}, "invalid scale 'x'", " map"},
        {{"map", "-o", "m.png", "--scale", "-2"}, "invalid scale '-2'", " map"},
        {{"map", "-o", "m.png", "--scale", "+2"}, "invalid scale '+2'", " map"},
        {{"map", "-o", "m.png", "--scale=4x"}, "invalid scale '4x'", " map"},
        {{"map", "-o", "m.png", "-s", "513"}, "invalid scale '513'", " map"},
        {{"map", "-o", "m.png", "--scale", "99999999999999999999"},
         "invalid scale '99999999999999999999'",
         " map"},
        {{"map", "-o", "m.png", "--scale"}, "option '--scale' needs a value", " map"},
        {{"map", "-o", "m.png", "--tiles="}, "option '--tiles' needs a file name", " map"},
        {{"map", "-o", "m.png", "--zoom", "2"}, "unknown option '--zoom'", " map"},
        {{"map", "-o", "m.png", "a", "b"}, "extra argument 'b'", " map"},
        {{"map", "-o", "m.png", "--region"}, "option '--region' needs a value", " map"},
        {{"map", "-o", "m.png", "--region="}, "invalid region ''", " map"},
        {{"map", "-o", "m.png", "-r", "1,2,3"}, "invalid region '1,2,3'", " map"},
        {{"map", "-o", "m.png", "-r", "1,2,3,4,5"}, "invalid region '1,2,3,4,5'", " map"},
        {{"map", "-o", "m.png", "-r", "1,2,3,x"}, "invalid region '1,2,3,x'", " map"},
        {{"map", "-o", "m.png", "-r", "1,,3,4"}, "invalid region '1,,3,4'", " map"},
        {{"map", "-o", "m.png", "-r", "+1,2,3,4"}, "invalid region '+1,2,3,4'", " map"},
        {{"map", "-o", "m.png", "-r", " 1,2,3,4"}, "invalid region ' 1,2,3,4'", " map"},
        {{"map", "-o", "m.png", "-r", "3,0,1,0"}, "invalid region '3,0,1,0'", " map"},
        {{"map", "-o", "m.png", "-r", "0,3,1,0"}, "invalid region '0,3,1,0'", " map"},
        {{"map", "-o", "m.png", "-r", "0,0,99999999999999999999,0"},
         "invalid region '0,0,99999999999999999999,0'",
         " map"},
        {{"check", "--region", "0,0,1,1"}, "unknown option '--region'", " check"},
        {{"check", "--version"}, "unknown option '--version'", " check"},
    };
    // All cases run in this one empty directory. A relative output such as m.png would land here,
    // so the single snapshot after the loop covers every row.
    qw::TempDir cwd;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = run_tool(c.args, cwd.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = qw::lines_of(r.err);
        // Exactly two lines, the message and the hint. ASSERT stops here because both are indexed
        // below.
        ASSERT_EQ(lines.size(), 2u) << r.err;
        // Only the start is compared, so a message may go on with further detail after the
        // expected text.
        EXPECT_TRUE(lines[0].starts_with("quon-world: " + c.message)) << lines[0];
        EXPECT_EQ(lines[1], "Try 'quon-world" + c.hint_command + " --help' for more information.");
    }
    EXPECT_EQ(qw::snapshot(cwd.path()), "") << "bad usage must not write anything";
}

// Runs the same map four ways: long options with separate values, long options with "=", short
// options with the value attached, and short options with it apart. The region starts with a minus
// sign in all four, so each form must take "-1,0,0,0" as a value and not as another option. The
// second also puts the world after "--".
TEST(MapOptions, AllSpellingsOfTheOptionsMeanTheSame) {
    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    qw::make_world(world);
    qw::write_chunk(world, "0_0.chunk", generate_chunk(0, 0));
    // White, and large enough to hold the generator's cells (0, 1) and (1, 2).
    std::vector<std::uint8_t> white(32 * 48 * 4, 255);
    const std::string tiles = dir.path() + "/t.png";
    ASSERT_TRUE(qw::write_png_rgba(tiles, 32, 48, white));

    const std::vector<std::vector<std::string>> spellings = {
        {"map", world, "-o", dir.path() + "/a.png", "--scale", "8", "--tiles", tiles, "-q",
         "--region", "-1,0,0,0"},
        {"map", "--output=" + dir.path() + "/b.png", "--scale=8", "--tiles=" + tiles, "--quiet",
         "--region=-1,0,0,0", "--", world},
        {"map", "-o" + dir.path() + "/c.png", "-s8", "-t" + tiles, "-r-1,0,0,0", world},
        {"map", "-o", dir.path() + "/d.png", "-s", "8", "-t", tiles, "-r", "-1,0,0,0", world},
    };
    for (const auto &args : spellings) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolResult r = run_tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
    }
    const qw::Bytes a = qw::read_bytes(dir.path() + "/a.png");
    // Equal files alone would not show that the options were obeyed. The region spans chunks -1
    // and 0, so at scale 8 the width is 2 * 8 * 32 = 512; the one saved chunk without the region
    // would give 256.
    EXPECT_EQ(qw::read_png_rgb(dir.path() + "/a.png").width, 2 * 8 * CHUNK_SIZE);
    // Byte equality, not just equal pixels: the same request must also give the same encoded file.
    EXPECT_EQ(qw::read_bytes(dir.path() + "/b.png"), a);
    EXPECT_EQ(qw::read_bytes(dir.path() + "/c.png"), a);
    EXPECT_EQ(qw::read_bytes(dir.path() + "/d.png"), a);
}

// Sets or unsets one environment variable for the tool's runs, and puts it back.
class ScopedEnv {
  public:
    // A null value unsets the variable for the scope. The old value is copied, since the pointer
    // from getenv may not survive setenv. The new value need only live through this call, as
    // setenv copies it, so callers may pass c_str() of a temporary. The name is kept as a bare
    // pointer and must outlive the object.
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts the old value back, or unsets the variable if there was none. Nested objects are undone
    // in reverse order, so each finds the environment it left.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char *name_;
    // Empty means the variable was not set at all, which is not the same as set to an empty
    // string.
    std::optional<std::string> old_;
};

// The default world is the one the game plays, found by the game's own rule: check with no
// argument, first missing (exit 2, naming the path), then sound.
void expect_default_world(const std::string &cwd, const std::string &world) {
    // The first run needs the world to be absent, so a caller must pass a place where none has
    // been made yet. The path in the message is compared exactly as given, relative or absolute.
    const ToolResult missing = run_tool({"check"}, cwd);
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("quon-world: " + world + ":")) << missing.err;

    // A relative world is relative to the tool's working directory, not the test's, so it is
    // joined to cwd before anything is written.
    const std::string made = world.starts_with('/') ? world : cwd + "/" + world;
    qw::make_world(made);
    qw::write_chunk(made, "0_0.chunk", generate_chunk(0, 0));
    const ToolResult r = run_tool({"check"}, cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 chunk read, 1 tree, 0 problems\n");
}

// The three bytes in tiles.png are no picture; the file only has to exist for the directory to
// count as the project root. XDG_DATA_HOME names another place, so a tool that followed it would
// report a different path and fail.
TEST(DefaultWorld, InTheProjectRootIsTestWorldUnderTheWorkingDirectory) {
    qw::TempDir cwd;
    mkdir((cwd.path() + "/assets").c_str(), 0755);
    qw::write_bytes(cwd.path() + "/assets/tiles.png", {'p', 'n', 'g'});
    // The environment does not matter in the project root.
    const ScopedEnv xdg("XDG_DATA_HOME", (cwd.path() + "/xdg").c_str());
    expect_default_world(cwd.path(), "data/worlds/test_world");
}

TEST(DefaultWorld, ElsewhereABuildTreesToolUsesTheWorkingDirectory) {
    // No tileset where it stands and none in its prefix: the project root's rule, not an
    // installed game's world.
    qw::TempDir cwd, data;
    const ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
    expect_default_world(cwd.path(), "data/worlds/test_world");
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

// A copy of the tool in an installed tree: PREFIX/bin/quon-world and the game's tileset in
// PREFIX/share/quon-game; the run_tool functions start it while this lives.
class InstalledTool {
  public:
    // Points the global qw::tool_binary at the copy, so two of these must not overlap in time. The
    // tileset again only has to exist.
    InstalledTool() {
        namespace fs = std::filesystem;
        fs::create_directories(prefix_.path() + "/bin");
        fs::create_directories(prefix_.path() + "/share/quon-game");
        fs::copy_file(QUON_WORLD_BIN, prefix_.path() + "/bin/quon-world");
        qw::write_bytes(prefix_.path() + "/share/quon-game/tiles.png", {'p', 'n', 'g'});
        qw::tool_binary = prefix_.path() + "/bin/quon-world";
    }
    // Resets the path to the built tool. The destructor's body runs before prefix_ is destroyed,
    // so the path stops naming the copy before its directory goes.
    ~InstalledTool() { qw::tool_binary = QUON_WORLD_BIN; }

  private:
    qw::TempDir prefix_;
};

// Two scopes, two sources. An absolute XDG_DATA_HOME is used as it is; a relative one is passed
// over in favour of .local/share under HOME. Each scope has its own directory, so the world is
// missing at first both times.
TEST(DefaultWorld, AnInstalledToolElsewhereUsesTheInstalledGamesWorld) {
    const InstalledTool installed;
    qw::TempDir cwd, data, home;
    {
        const ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
        expect_default_world(cwd.path(), data.path() + "/quon-game/data/worlds/test_world");
    }
    {
        const ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
        const ScopedEnv h("HOME", home.path().c_str());
        expect_default_world(cwd.path(),
                             home.path() + "/.local/share/quon-game/data/worlds/test_world");
    }
    // Nothing is made in the working directory, nor by check anywhere.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

// Both tilesets exist here, the installed one and the one in the working directory, and the one in
// the working directory decides.
TEST(DefaultWorld, AnInstalledToolInTheProjectRootUsesTheProjectsWorld) {
    const InstalledTool installed;
    qw::TempDir cwd;
    mkdir((cwd.path() + "/assets").c_str(), 0755);
    qw::write_bytes(cwd.path() + "/assets/tiles.png", {'p', 'n', 'g'});
    const ScopedEnv xdg("XDG_DATA_HOME", (cwd.path() + "/xdg").c_str());
    expect_default_world(cwd.path(), "data/worlds/test_world");
}

}  // namespace
