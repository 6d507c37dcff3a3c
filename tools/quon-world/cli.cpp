#include "cli.h"

#include <charconv>

#include "map_size.h"
#include "world/disk/names.h"
#include "world/paths.h"

namespace {

const char *const TOOL_HELP =
    "Usage: quon-world COMMAND [OPTION]... [WORLD_DIR]\n"
    "Check a saved Quon world, or draw it as a map. The world is only read, never\n"
    "written.\n"
    "\n"
    "Commands:\n"
    "  check   report every file in WORLD_DIR/chunks that is not a sound chunk file\n"
    "  map     draw every saved chunk into one PNG picture\n"
    "\n"
    "WORLD_DIR is the world's directory, by default data/worlds/test_world.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Run 'quon-world COMMAND --help' for the options of a command.\n";

const char *const CHECK_HELP =
    "Usage: quon-world check [WORLD_DIR]\n"
    "Read every file in WORLD_DIR/chunks as the game reads it and print one line per\n"
    "problem, sorted by name: damaged chunk files (short, not regular files, dangling\n"
    "links), files that cannot be read now, chunks stored under another chunk's\n"
    "name, names that are not chunk names, tile types outside 0..2, damaged files\n"
    "the game set aside, temporary files of unfinished saves, and other entries\n"
    "that are not regular files. Then print how many chunks were read, trees (WALL\n"
    "tiles) and problems.\n"
    "\n"
    "WORLD_DIR is the world's directory, by default data/worlds/test_world.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 if the world is sound, 1 if there is any problem, 2 for bad\n"
    "usage or a missing world.\n";

const char *const MAP_HELP =
    "Usage: quon-world map [OPTION]... [WORLD_DIR] -o FILE\n"
    "Draw every saved chunk of the world into one PNG picture, as the game draws it\n"
    "over its black background: each tile is its tileset cell times its tint;\n"
    "NOTHING tiles and chunks never saved stay black. Chunks are placed by their file\n"
    "names; files that are not whole chunk files are skipped and counted on stderr.\n"
    "\n"
    "WORLD_DIR is the world's directory, by default data/worlds/test_world.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE  write the picture to FILE (required)\n"
    "  -s, --scale=N      N pixels per tile, 1 to 512 (default 1): 1 gives each tile\n"
    "                     its average colour, 16 the tileset's own pixels\n"
    "  -t, --tiles=PATH   the tileset picture (default assets/tiles.png)\n"
    "  -q, --quiet        no progress line while reading many chunks\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "A map over 16384 pixels a side or 64 Mpx in all is refused, naming the scale\n"
    "that would fit.\n"
    "\n"
    "Exit status: 0 if the picture was written, 1 if there was nothing to draw or\n"
    "the picture could not be written, 2 for bad usage, a missing world or tileset,\n"
    "or a map too big.\n";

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
    out.world_dir = world_dir(DEFAULT_WORLD_NAME);
    if (args.empty()) return "missing command";

    const std::string &first = args[0];
    if (first == "-h" || first == "--help") {
        out.help = true;
        return "";
    }
    if (first == "check") {
        out.command = Command::CHECK;
    } else if (first == "map") {
        out.command = Command::MAP;
    } else if (first.starts_with("-")) {
        return "unknown option '" + first + "'";
    } else {
        return "unknown command '" + first + "'";
    }

    bool have_dir = false;
    bool have_output = false;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (!options_done && (arg == "-h" || arg == "--help")) {
            out.help = true;
            return "";
        }
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            if (out.command != Command::MAP) return "unknown option '" + arg + "'";
            const std::string error = parse_map_option(args, i, out, have_output);
            if (!error.empty()) return error;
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
    if (out.command == Command::MAP && !have_output) return "missing -o FILE";
    out.map.world_dir = out.world_dir;
    return "";
}

const char *help_text(Command command) {
    switch (command) {
    case Command::CHECK: return CHECK_HELP;
    case Command::MAP: return MAP_HELP;
    case Command::NONE: break;
    }
    return TOOL_HELP;
}

std::string usage_hint(Command command) {
    const char *name = command == Command::CHECK ? " check" : command == Command::MAP ? " map" : "";
    return std::string("Try 'quon-world") + name + " --help' for more information.";
}
