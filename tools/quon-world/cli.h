// The command line of quon-world: commands, options and their help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "map.h"

enum class Command { NONE, CHECK, MAP, CLEAR, PLANT };

struct Args {
    Command command = Command::NONE;
    bool help = false;      // print the help of `command` (NONE: the tool's) and exit 0
    bool version = false;   // print "quon-world VERSION" and exit 0
    std::string world_dir;  // the game's world unless given (world/places.h)
    MapOptions map;         // for MAP; world_dir is copied in

    // For CLEAR and PLANT: the tile, as the game's status line shows it.
    std::int64_t tile_x = 0;
    std::int64_t tile_y = 0;
};

// Parses the arguments after the program name. Returns "" or what is wrong with them.
std::string parse_args(const std::vector<std::string> &args, Args &out);

const char *help_text(Command command);

// "quon-world 1.0.0\n"
std::string version_text();

// "Try 'quon-world map --help' for more information."
std::string usage_hint(Command command);
