#include "cli.h"

#include <charconv>

#include "help_parts.h"
#include "world/coords.h"
#include "world/paths.h"
#include "world/places.h"

namespace {

std::string tool_help() {
    std::string list;
    for (const Command *c : commands()) {
        std::string name = c->name;
        name.resize(std::max<std::size_t>(name.size() + 1, 8), ' ');
        list += "  " + name + c->summary + "\n";
    }
    return std::string(
               "Usage: quon-world COMMAND [OPTION]... [WORLD_DIR]\n"
               "Check a saved Quon world, draw it as a map, or mend one tile of it. check and\n"
               "map never write; clear and plant write one chunk file.\n"
               "\n"
               "Commands:\n") +
           list + "\n" + TOOL_WORLD_DIR_TEXT +
           "\n"
           "Options:\n"
           "  -h, --help  show this help and exit\n"
           "  --version   print the version and exit\n"
           "\n"
           "Run 'quon-world COMMAND --help' for the options of a command.\n";
}

// Decimal, with an optional minus sign, however large.
bool whole_number(const std::string &text) {
    std::int64_t v;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    return !text.empty() && ptr == end &&
           (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// A tile coordinate: a whole number inside the working range, where the game's own placement
// of a tile in its chunk is exact.
std::string parse_coordinate(const std::string &text, std::int64_t &out) {
    if (!whole_number(text)) return "invalid tile coordinate '" + text + "': give a whole number";
    const std::errc ec = std::from_chars(text.data(), text.data() + text.size(), out).ec;
    if (ec == std::errc::result_out_of_range || out <= -TILE_WORKING_RANGE ||
        out >= TILE_WORKING_RANGE)
        return "tile coordinate '" + text + "' is outside the working range " +
               std::to_string(-(TILE_WORKING_RANGE - 1)) + ".." +
               std::to_string(TILE_WORKING_RANGE - 1);
    return "";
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
    out.command = find_command(first);
    if (out.command == nullptr)
        return (first.starts_with("-") ? "unknown option '" : "unknown command '") + first + "'";
    const Command &command = *out.command;

    bool have_dir = false;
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
        const bool coordinate_due = command.takes_tile && coordinates < 2;
        const bool number_given = coordinate_due && whole_number(arg);
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && !number_given && arg.size() > 1 && arg[0] == '-') {
            if (command.parse_option == nullptr) return "unknown option '" + arg + "'";
            const std::string error = command.parse_option(args, i, out);
            if (!error.empty()) return error;
        } else if (coordinate_due) {
            const std::string error = parse_coordinate(arg, number);
            if (!error.empty()) return error;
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
    if (command.finish != nullptr) {
        const std::string error = command.finish(out);
        if (!error.empty()) return error;
    }
    if (command.takes_tile && coordinates < 2)
        return coordinates == 0 ? "missing tile coordinates X Y" : "missing tile coordinate Y";
    return "";
}

std::string help_text(const Command *command) {
    if (command == nullptr) return tool_help();
    return std::string("Usage: quon-world ") + command->name + " " + command->usage + "\n" +
           command->help();
}

std::string version_text() { return std::string("quon-world ") + QUON_VERSION + "\n"; }

std::string usage_hint(const Command *command) {
    const std::string name = command != nullptr ? std::string(" ") + command->name : "";
    return "Try 'quon-world" + name + " --help' for more information.";
}
