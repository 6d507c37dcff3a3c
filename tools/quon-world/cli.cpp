#include "cli.h"

#include <algorithm>
#include <charconv>

#include "help_parts.h"
#include "world/coords.h"
#include "world/paths.h"
#include "world/places.h"

namespace {

// "check and map": names joined as a sentence lists them.
std::string names_text(const std::vector<const Command *> &group) {
    std::string text;
    for (std::size_t k = 0; k < group.size(); ++k) {
        if (k > 0) text += k + 1 == group.size() ? " and " : ", ";
        text += group[k]->name;
    }
    return text;
}

bool same_writes(const char *a, const char *b) {
    return a == b || (a != nullptr && b != nullptr && std::string(a) == b);
}

// The commands grouped by what their rows say they write, in the order of the list.
std::vector<std::vector<const Command *>> groups_by_writes() {
    std::vector<std::vector<const Command *>> groups;
    for (const Command *c : commands()) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [c](const auto &g) { return same_writes(g[0]->writes, c->writes); });
        if (it == groups.end())
            groups.push_back({c});
        else
            it->push_back(c);
    }
    return groups;
}

// "clear and plant write one chunk file"
std::string group_text(const std::vector<const Command *> &group) {
    const bool one = group.size() == 1;
    const char *writes = group[0]->writes;
    if (writes == nullptr) return names_text(group) + (one ? " never writes" : " never write");
    return names_text(group) + (one ? " writes " : " write ") + writes;
}

// "check and map never write; clear and plant write one chunk file."
std::string writes_text() {
    std::string text;
    for (const auto &group : groups_by_writes())
        text += (text.empty() ? "" : "; ") + group_text(group);
    return text + ".";
}

// The words of `text` in lines of at most `width` columns.
std::string wrapped(const std::string &text, std::size_t width) {
    std::string out;
    std::size_t line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (line > 0 && line + 1 + word.size() > width) {
            out += "\n";
            line = 0;
        } else if (line > 0) {
            out += " ";
            ++line;
        }
        out += word;
        line += word.size();
        at = end + 1;
    }
    return out + "\n";
}

std::string tool_help() {
    std::string list;
    for (const Command *c : commands()) {
        std::string name = c->name;
        name.resize(std::max<std::size_t>(name.size() + 1, 8), ' ');
        list += "  " + name + c->summary + "\n";
    }
    return std::string("Usage: quon-world COMMAND [OPTION]... [WORLD_DIR]\n") +
           wrapped("Check a saved Quon world, draw it as a map, or mend one tile of it. " +
                       writes_text(),
                   80) +
           "\n"
           "Commands:\n" +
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

// What the arguments after a command's name have brought so far.
struct ArgsSeen {
    bool dir = false;           // WORLD_DIR
    bool options_done = false;  // "--"
    int coordinates = 0;        // of the tile, X then Y
};

enum class ArgKind { HELP, END_OF_OPTIONS, OPTION, COORDINATE, WORLD_DIR };

// What an argument is, after those seen. While a tile coordinate is due, "-3" is that
// coordinate, not an option.
ArgKind kind_of(const std::string &arg, const Command &command, const ArgsSeen &seen) {
    const bool coordinate_due = command.takes_tile && seen.coordinates < 2;
    if (!seen.options_done) {
        if (arg == "-h" || arg == "--help") return ArgKind::HELP;
        if (arg == "--") return ArgKind::END_OF_OPTIONS;
        const bool number = coordinate_due && whole_number(arg);
        if (!number && arg.size() > 1 && arg[0] == '-') return ArgKind::OPTION;
    }
    return coordinate_due ? ArgKind::COORDINATE : ArgKind::WORLD_DIR;
}

// The first argument: the tool's own -h or --version, or the name of a command, whose own
// part of the line starts here.
std::string take_first(const std::string &first, const Places &places, Args &out) {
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
    out.own = out.command->start(places);
    return "";
}

// An option is the command's own to read.
std::string take_option(const std::vector<std::string> &args, std::size_t &i, Args &out) {
    if (!out.own.option) return "unknown option '" + args[i] + "'";
    return out.own.option(args, i);
}

std::string take_coordinate(const std::string &arg, ArgsSeen &seen, Args &out) {
    std::int64_t number = 0;
    const std::string error = parse_coordinate(arg, number);
    if (!error.empty()) return error;
    (seen.coordinates++ == 0 ? out.tile_x : out.tile_y) = number;
    return "";
}

std::string take_world_dir(const std::string &arg, ArgsSeen &seen, Args &out) {
    if (seen.dir) return "extra argument '" + arg + "'";
    // "w/" and "w" are the same world; keep "w//chunks" out of every message.
    out.world_dir = arg;
    while (out.world_dir.size() > 1 && out.world_dir.ends_with('/')) out.world_dir.pop_back();
    seen.dir = true;
    return "";
}

// Every argument after the command's name, in order, up to the first that is wrong or asks
// for help.
std::string take_arguments(const std::vector<std::string> &args, ArgsSeen &seen, Args &out) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string error;
        switch (kind_of(args[i], *out.command, seen)) {
        case ArgKind::HELP: out.help = true; return "";
        case ArgKind::END_OF_OPTIONS: seen.options_done = true; break;
        case ArgKind::OPTION: error = take_option(args, i, out); break;
        case ArgKind::COORDINATE: error = take_coordinate(args[i], seen, out); break;
        case ArgKind::WORLD_DIR: error = take_world_dir(args[i], seen, out); break;
        }
        if (!error.empty()) return error;
    }
    return "";
}

// What must be there once every argument is read: a world, the command's own needs, the tile.
std::string check_complete(const Places &places, const ArgsSeen &seen, Args &out) {
    if (!seen.dir && !places.error.empty()) return places.error + "; give WORLD_DIR";
    if (out.own.finish) {
        const std::string error = out.own.finish(out);
        if (!error.empty()) return error;
    }
    if (out.command->takes_tile && seen.coordinates < 2)
        return seen.coordinates == 0 ? "missing tile coordinates X Y" : "missing tile coordinate Y";
    return "";
}

}  // namespace

std::string parse_args(const std::vector<std::string> &args, Args &out) {
    out = Args{};
    // The defaults are the game's own world and tileset, wherever it is run.
    const Places places = find_places();
    out.world_dir = places.world_dir;
    if (args.empty()) return "missing command";
    const std::string error = take_first(args[0], places, out);
    if (!error.empty() || out.command == nullptr) return error;
    ArgsSeen seen;
    const std::string bad = take_arguments(args, seen, out);
    if (!bad.empty() || out.help) return bad;
    return check_complete(places, seen, out);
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
