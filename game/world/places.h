// Where the game finds its tileset and keeps its world: in the project root, or installed.
//
// The game is an installed one when its own install prefix holds its tileset (found from the
// executable: BIN/../share/quon-game/tiles.png for the usual layout) and the working directory
// does not hold assets/tiles.png. Anything else plays as in the project root, everything
// relative to the working directory as it always was: assets/tiles.png (a missing one is an
// empty texture), data/worlds/test_world. So a binary of a build tree plays where it is
// started, wherever that is. An installed game keeps its world below $XDG_DATA_HOME/quon-game (by
// default ~/.local/share/quon-game) in the same layout:
// BASE/data/worlds/test_world/chunks/X_Y.chunk. A relative or empty XDG_DATA_HOME is ignored, as
// the XDG base directory rules say; so is a relative HOME, for which the account's home directory
// stands in.
//
// One rule for the game and for quon-world, so that the tool's default world is the one the
// game plays.
#pragma once

#include <optional>
#include <string>
#include <vector>

// What the rule is decided from; read_place_facts gathers it for this process.
struct PlaceFacts {
    bool in_project_root = false;     // the working directory holds assets/tiles.png
    bool prefix_has_tileset = false;  // installed_tileset(executable) is a file
    std::string executable;           // this program's own path, "" when it cannot be found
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

// Where an installed game's tileset would be, from its executable's path (the build's absolute
// path when that is unknown).
std::string installed_tileset(const std::string &executable, const InstallLayout &layout);

// The rule itself: no file-system call, no environment.
Places decide_places(const PlaceFacts &facts, const InstallLayout &layout = install_layout());

// The working directory and the install prefix (through the disk layer), /proc/self/exe, the
// environment and the user's account.
PlaceFacts read_place_facts(const InstallLayout &layout = install_layout());

// decide_places(read_place_facts()): where this process's game is.
Places find_places();

// The project root's places, whatever the working directory holds.
Places project_root_places();

// An installed game's directories for its world, up to data/worlds (the world's own is the
// world's to make): "" when they are there, else why not in one line, the directory and the
// system's reason. Nothing for the project root, whose failures the world's messages name.
std::string make_installed_world_base(const Places &places,
                                      std::vector<std::string> *to_sync = nullptr);
