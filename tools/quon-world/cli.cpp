#include "cli.h"

#include <charconv>

#include "map_size.h"
#include "world/paths.h"
#include "world/places.h"

namespace {

const char *const TOOL_HELP =
    "Usage: quon-world COMMAND [OPTION]... [WORLD_DIR]\n"
    "Check a saved Quon world, draw it as a map, or mend one tile of it. check and\n"
    "map never write; clear and plant write one chunk file.\n"
    "\n"
    "Commands:\n"
    "  check   report every file in WORLD_DIR/chunks that is not a sound chunk file\n"
    "  map     draw every saved chunk into one PNG picture\n"
    "  clear   put back the tile the world was generated with at tile X Y\n"
    "  plant   plant a tree at tile X Y\n"
    "\n"
    "WORLD_DIR is the world's directory, by default the world the game plays:\n"
    "data/worlds/test_world in the project root (a working directory that holds\n"
    "assets/tiles.png), otherwise $XDG_DATA_HOME/quon-game/data/worlds/test_world\n"
    "(XDG_DATA_HOME is ~/.local/share when unset).\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Run 'quon-world COMMAND --help' for the options of a command.\n";

const char *const CHECK_HELP_HEAD =
    "Usage: quon-world check [WORLD_DIR]\n"
    "Read every file in WORLD_DIR/chunks as the game reads it and print one line per\n"
    "problem, sorted by name: damaged chunk files (short, not regular files, dangling\n"
    "links), files that cannot be read now, chunks stored under another chunk's\n"
    "name, names that are not chunk names, tile types outside 0..2, damaged files\n"
    "the game set aside, temporary files of unfinished saves, and other entries\n"
    "that are not regular files. Then print how many chunks were read, trees (WALL\n"
    "tiles) and problems.\n";

const char *const CHECK_HELP_EXIT =
    "Exit status: 0 if the world is sound, 1 if there is any problem, 2 for bad\n"
    "usage or a missing world.\n";

const char *const MAP_HELP =
    "Usage: quon-world map [OPTION]... [WORLD_DIR] -o FILE\n"
    "Draw the saved chunks of the world into one PNG picture, by default the box\n"
    "around all of them. Chunks are placed by their file names. Below scale 8 each\n"
    "tile is a flat colour by its type; from scale 8 on it is drawn as the game draws\n"
    "it over its black background, its tileset cell times its tint.\n"
    "\n"
    "WORLD_DIR is the world's directory, by default the world the game plays\n"
    "(data/worlds/test_world in the project root; see quon-world --help).\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE  write the picture to FILE (required); - for stdout\n"
    "  -s, --scale=N      N pixels per tile, 1 to 512 (default 1): 16 gives the\n"
    "                     tileset's own pixels\n"
    "  -r, --region=X0,Y0,X1,Y1\n"
    "                     draw only chunks X0 to X1 and Y0 to Y1, inclusive (chunk\n"
    "                     coordinates: a tile's divided by 32, rounded down)\n"
    "  -t, --tiles=PATH   the tileset picture, read from scale 8 on (default the\n"
    "                     game's: assets/tiles.png in the project root)\n"
    "  -q, --quiet        no progress line and no advice on stderr\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "Colours, red green blue:\n"
    "  green    40 170  60  a tree (WALL tile), below scale 8\n"
    "  tan     150 130  80  ground (FOLIAGE tile), below scale 8\n"
    "  black     0   0   0  a NOTHING tile, which the game does not draw\n"
    "  white   255 255 255  a tile of a type outside 0..2, below scale 8\n"
    "  slate    56  64  96  a chunk with no file: never saved\n"
    "  magenta 230  40 120  a damaged chunk: its file has the wrong size or cannot\n"
    "                       be read, or the game set it aside and saved no new one\n"
    "\n"
    "The picture is written to a temporary file beside FILE and renamed to FILE once\n"
    "it is whole: a map that fails leaves nothing. A progress line shows while more\n"
    "than 300 chunks are read, when stderr is a terminal. When more than half of the\n"
    "box is empty, a line on stderr says so and suggests a --region.\n"
    "\n"
    "Limits: a map over 16384 pixels a side, or over 67108864 pixels (64 Mpx) in\n"
    "all, is refused, naming the limit it passed and the scale that would fit.\n"
    "\n"
    "Exit status: 0 if the picture was written, 1 if there was nothing to draw or\n"
    "the picture could not be written, 2 for bad usage, a missing world or tileset,\n"
    "or a map too big.\n";

const char *const CLEAR_HELP_HEAD =
    "Usage: quon-world clear [--] X Y [WORLD_DIR]\n"
    "Put back at tile (X, Y) the tile the game generated there: ground, or, at the\n"
    "centre of a chunk (local 16,16), the chunk's own tree, which clear therefore\n"
    "never removes. To free a player boxed in by trees, close the game and clear\n"
    "one of them. A tile that is already as generated is left alone and nothing is\n"
    "written.\n";

const char *const PLANT_HELP_HEAD =
    "Usage: quon-world plant [--] X Y [WORLD_DIR]\n"
    "Put a tree, the tile Space plants in the game, at tile (X, Y). A tile that\n"
    "already holds a tree is left alone and nothing is written.\n";

// The middle of the help of check, clear and plant, between what the command does and its
// exit status.
const char *const WORLD_DIR_AND_HELP_OPTION =
    "\n"
    "WORLD_DIR is the world's directory, by default the world the game plays\n"
    "(data/worlds/test_world in the project root; see quon-world --help).\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "\n";

// What clear and plant share.
const char *const TILE_EDIT_HELP_BODY =
    "\n"
    "X and Y are tile coordinates as the game's status line shows them (POS: [X,Y]);\n"
    "negative numbers work, also after --.\n"
    "\n"
    "Writes one chunk file, as the game saves it: the whole file, made durable\n"
    "before the command ends. A chunk with no file yet is generated first. The\n"
    "world's lock is taken first, so nothing is written while a game plays the\n"
    "world. A damaged or unreadable chunk file is left as it is.\n";

const char *const TILE_EDIT_HELP_EXIT =
    "Exit status: 0 if the tile is as asked, 1 if a game holds the world or the\n"
    "chunk file is damaged, unreadable or cannot be written, 2 for bad usage or a\n"
    "missing world.\n";

// A tile coordinate: decimal, with an optional minus sign.
std::string parse_coordinate(const std::string &text, std::int64_t &out) {
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    if (ec == std::errc::result_out_of_range)
        return "tile coordinate '" + text + "' is out of range";
    if (text.empty() || ec != std::errc() || ptr != end)
        return "invalid tile coordinate '" + text + "': give a whole number";
    return "";
}

bool takes_tile(Command command) { return command == Command::CLEAR || command == Command::PLANT; }

// "X0,Y0,X1,Y1": four whole numbers, each pair in order.
bool parse_region(const std::string &text, ChunkBounds &out) {
    std::int64_t v[4];
    const char *at = text.data();
    const char *end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at == end || *at != ',') return false;
            ++at;
        }
        if (at == end || (*at != '-' && (*at < '0' || *at > '9'))) return false;
        const auto [ptr, ec] = std::from_chars(at, end, v[i]);
        if (ec != std::errc()) return false;
        at = ptr;
    }
    if (at != end || v[0] > v[2] || v[1] > v[3]) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool parse_scale(const std::string &text, int &out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= 1 && out <= MAX_SCALE;
}

// One option that takes a value, in any of the forms -o FILE, -oFILE, --output FILE and
// --output=FILE. Returns false when `arg` is not this option.
bool take_value(const std::vector<std::string> &args, std::size_t &i, const std::string &shrt,
                const std::string &lng, std::string &value, std::string &error) {
    const std::string &arg = args[i];
    if (arg == shrt || arg == lng) {
        if (i + 1 >= args.size()) {
            error = "option '" + arg + "' needs a value";
        } else {
            value = args[++i];
        }
        return true;
    }
    if (arg.starts_with(lng + "=")) {
        value = arg.substr(lng.size() + 1);
        return true;
    }
    if (arg.size() > shrt.size() && arg.starts_with(shrt) && !arg.starts_with("--")) {
        value = arg.substr(shrt.size());
        return true;
    }
    return false;
}

std::string parse_map_option(const std::vector<std::string> &args, std::size_t &i, Args &out,
                             bool &have_output) {
    std::string error;
    std::string value;
    if (take_value(args, i, "-o", "--output", value, error)) {
        if (error.empty() && value.empty()) error = "option '-o' needs a file name";
        out.map.output = value;
        have_output = true;
        return error;
    }
    if (take_value(args, i, "-s", "--scale", value, error)) {
        if (error.empty() && !parse_scale(value, out.map.scale))
            error = "invalid scale '" + value + "': give a whole number from 1 to " +
                    std::to_string(MAX_SCALE);
        return error;
    }
    if (take_value(args, i, "-r", "--region", value, error)) {
        if (error.empty() && !parse_region(value, out.map.region))
            error = "invalid region '" + value +
                    "': give X0,Y0,X1,Y1, chunk coordinates with X0 <= X1 and Y0 <= Y1";
        out.map.has_region = true;
        return error;
    }
    if (take_value(args, i, "-t", "--tiles", value, error)) {
        if (error.empty() && value.empty()) error = "option '--tiles' needs a file name";
        out.map.tiles = value;
        return error;
    }
    if (args[i] == "-q" || args[i] == "--quiet") {
        out.map.quiet = true;
        return "";
    }
    return "unknown option '" + args[i] + "'";
}

}  // namespace

std::string parse_args(const std::vector<std::string> &args, Args &out) {
    out = Args{};
    // The defaults are the game's own world and tileset, wherever it is run.
    const Places places = find_places();
    out.world_dir = places.world_dir;
    out.map.tiles = places.tileset;
    if (args.empty()) return "missing command";

    const std::string &first = args[0];
    if (first == "-h" || first == "--help") {
        out.help = true;
        return "";
    }
    if (first == "--version") {
        out.version = true;
        return "";
    }
    if (first == "check") {
        out.command = Command::CHECK;
    } else if (first == "map") {
        out.command = Command::MAP;
    } else if (first == "clear") {
        out.command = Command::CLEAR;
    } else if (first == "plant") {
        out.command = Command::PLANT;
    } else if (first.starts_with("-")) {
        return "unknown option '" + first + "'";
    } else {
        return "unknown command '" + first + "'";
    }

    bool have_dir = false;
    bool have_output = false;
    bool options_done = false;
    int coordinates = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (!options_done && (arg == "-h" || arg == "--help")) {
            out.help = true;
            return "";
        }
        // While a tile coordinate is due, "-3" is that coordinate, not an option.
        std::int64_t number = 0;
        const bool coordinate_due = takes_tile(out.command) && coordinates < 2;
        const bool number_given = coordinate_due && parse_coordinate(arg, number).empty();
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && !number_given && arg.size() > 1 && arg[0] == '-') {
            if (out.command != Command::MAP) return "unknown option '" + arg + "'";
            const std::string error = parse_map_option(args, i, out, have_output);
            if (!error.empty()) return error;
        } else if (coordinate_due) {
            if (!number_given) return parse_coordinate(arg, number);
            (coordinates++ == 0 ? out.tile_x : out.tile_y) = number;
        } else if (have_dir) {
            return "extra argument '" + arg + "'";
        } else {
            // "w/" and "w" are the same world; keep "w//chunks" out of every message.
            out.world_dir = arg;
            while (out.world_dir.size() > 1 && out.world_dir.ends_with('/'))
                out.world_dir.pop_back();
            have_dir = true;
        }
    }
    if (!have_dir && !places.error.empty()) return places.error + "; give WORLD_DIR";
    if (out.command == Command::MAP && !have_output) return "missing -o FILE";
    if (takes_tile(out.command) && coordinates < 2)
        return coordinates == 0 ? "missing tile coordinates X Y" : "missing tile coordinate Y";
    out.map.world_dir = out.world_dir;
    return "";
}

const char *help_text(Command command) {
    switch (command) {
    case Command::CHECK: {
        static const std::string text =
            std::string(CHECK_HELP_HEAD) + WORLD_DIR_AND_HELP_OPTION + CHECK_HELP_EXIT;
        return text.c_str();
    }
    case Command::MAP: return MAP_HELP;
    case Command::CLEAR: {
        static const std::string text = std::string(CLEAR_HELP_HEAD) + TILE_EDIT_HELP_BODY +
                                        WORLD_DIR_AND_HELP_OPTION + TILE_EDIT_HELP_EXIT;
        return text.c_str();
    }
    case Command::PLANT: {
        static const std::string text = std::string(PLANT_HELP_HEAD) + TILE_EDIT_HELP_BODY +
                                        WORLD_DIR_AND_HELP_OPTION + TILE_EDIT_HELP_EXIT;
        return text.c_str();
    }
    case Command::NONE: break;
    }
    return TOOL_HELP;
}

std::string version_text() { return std::string("quon-world ") + QUON_VERSION + "\n"; }

std::string usage_hint(Command command) {
    const char *name = "";
    switch (command) {
    case Command::CHECK: name = " check"; break;
    case Command::MAP: name = " map"; break;
    case Command::CLEAR: name = " clear"; break;
    case Command::PLANT: name = " plant"; break;
    case Command::NONE: break;
    }
    return std::string("Try 'quon-world") + name + " --help' for more information.";
}
