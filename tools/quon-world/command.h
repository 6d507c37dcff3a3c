// The commands of quon-world, one row each. A new command is one row in its own file
// (command_NAME.cpp) and its place in the list of commands.cpp; the parser, the help and
// main read everything else from the row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "map.h"

struct Command;

// The command line, parsed.
struct Args {
    const Command *command = nullptr;  // nullptr: none given
    bool help = false;                 // print the help of `command` (none: the tool's) and exit 0
    bool version = false;              // print "quon-world VERSION" and exit 0
    std::string world_dir;             // the game's world unless given (world/places.h)
    MapOptions map;                    // for map; world_dir is copied in

    // For clear and plant: the tile, as the game's status line shows it.
    std::int64_t tile_x = 0;
    std::int64_t tile_y = 0;
};

struct Command {
    const char *name;     // "map"
    const char *usage;    // what follows "Usage: quon-world map " in its help
    const char *summary;  // its line in the tool's help
    // Its help after the usage line.
    std::string (*help)();
    // X Y come before WORLD_DIR.
    bool takes_tile;
    // Reads the option at args[i] (it may take args[i + 1] too). Returns "" or what is wrong
    // with it. nullptr: the command has no options.
    std::string (*parse_option)(const std::vector<std::string> &args, std::size_t &i, Args &out);
    // After the last argument: "" or what is missing. nullptr: nothing can be.
    std::string (*finish)(Args &out);
    // Runs the command; returns the exit status.
    int (*run)(const Args &args);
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
