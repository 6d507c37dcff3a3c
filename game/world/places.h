// Where the game finds its tileset and keeps its world: in the project root, or installed.
//
// The working directory holds assets/tiles.png: the project root. Everything is relative to
// the working directory, as it always was: assets/tiles.png, data/worlds/test_world.
// Otherwise the game is an installed one. Its tileset lies under its own install prefix,
// found from the executable (BIN/../share/quon-game/tiles.png for the usual layout), and its
// world is kept below $XDG_DATA_HOME/quon-game (by default ~/.local/share/quon-game) in the
// same layout: BASE/data/worlds/test_world/chunks/X_Y.chunk. A relative or empty
// XDG_DATA_HOME is ignored, as the XDG base directory rules say; so is a relative HOME, for
// which the account's home directory stands in.
//
// One rule for the game and for quon-world, so that the tool's default world is the one the
// game plays.
#pragma once

#include <optional>
#include <string>

// What the rule is decided from; read_place_facts gathers it for this process.
struct PlaceFacts {
    bool in_project_root = false;  // the working directory holds assets/tiles.png
    std::string executable;        // this program's own path, "" when it cannot be found
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string account_home;  // the home directory of the user's account, "" when unknown
};

// Where the installed files lie relative to the installed executable; set by the build.
struct InstallLayout {
    std::string tileset_from_bin;  // "../share/quon-game/tiles.png"
    std::string tileset;           // the same, absolute, for an executable that cannot be found
};

struct Places {
    bool installed = false;
    std::string tileset;    // the tileset picture
    std::string data_base;  // where data/ is kept: "" for the working directory
    std::string world_dir;  // the game's world, data/worlds/test_world below data_base
    // Installed, with nowhere to keep the world: why. data_base and world_dir are then empty.
    std::string error;
};

InstallLayout install_layout();  // this build's

// The rule itself: no file-system call, no environment.
Places decide_places(const PlaceFacts &facts, const InstallLayout &layout = install_layout());

// The working directory (through the disk layer), /proc/self/exe, the environment and the
// user's account.
PlaceFacts read_place_facts();

// decide_places(read_place_facts()): where this process's game is.
Places find_places();

// The project root's places, whatever the working directory holds.
Places project_root_places();
