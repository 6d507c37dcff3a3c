// The commands of quon-world, one row each. A new command is one row in its own file
// (command_NAME.cpp) and its place in the list of commands.cpp; the parser, the help, the
// man page and main read everything else from the row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "world/places.h"

struct Args;

// A command's own part of the command line: its options, parsed into a record of the
// command's own that these functions share, and its run. The row's `start` makes one fresh for
// each command line.
struct OwnPart {
    // Reads the option at args[i] (it may take args[i + 1] too). Returns "" or what is wrong
    // with it. Empty: the command has no options.
    std::function<std::string(const std::vector<std::string> &args, std::size_t &i)> option;
    // After the last argument: "" or what is missing. Empty: nothing can be.
    std::function<std::string(const Args &args)> finish;
    // Runs the command; returns the exit status.
    std::function<int(const Args &args)> run;
};

struct Command {
    const char *name;     // "map"
    const char *usage;    // what follows "Usage: quon-world map " in its help
    const char *summary;  // its line in the tool's help
    // Its help after the usage line.
    std::string (*help)();
    // What it writes, for the tool's help ("one chunk file"); nullptr: it never writes.
    const char *writes;
    // X Y come before WORLD_DIR.
    bool takes_tile;
    // Its own part of a command line, with the defaults of these places (the game's world
    // and tileset).
    OwnPart (*start)(const Places &places);
};

// The command line, parsed: what every command has, and the command's own part.
struct Args {
    const Command *command = nullptr;  // nullptr: none given
    bool help = false;                 // print the help of `command` (none: the tool's) and exit 0
    bool version = false;              // print "quon-world VERSION" and exit 0
    std::string world_dir;             // the game's world unless given (world/places.h)
    // For a command that takes a tile: the tile, as the game's status line shows it.
    std::int64_t tile_x = 0;
    std::int64_t tile_y = 0;
    OwnPart own;
};

// The commands in the order of the tool's help.
const std::vector<const Command *> &commands();

// The command of this name, or nullptr.
const Command *find_command(const std::string &name);

// The rows, each defined in its own command_NAME.cpp.
extern const Command CHECK_COMMAND;
extern const Command MAP_COMMAND;
extern const Command CLEAR_COMMAND;
extern const Command PLANT_COMMAND;
