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

// "check and map never write; clear and plant write one chunk file.": the commands grouped by
// what their rows say they write, in the order of the list.
std::string writes_text() {
    std::vector<std::vector<const Command *>> groups;
    for (const Command *c : commands()) {
        auto same = [c](const std::vector<const Command *> &g) {
            const char *w = g[0]->writes;
            return w == c->writes ||
                   (w != nullptr && c->writes != nullptr && std::string(w) == c->writes);
        };
        auto it = std::find_if(groups.begin(), groups.end(), same);
        if (it == groups.end())
            groups.push_back({c});
        else
            it->push_back(c);
    }
    std::string text;
    for (const std::vector<const Command *> &g : groups) {
        const bool one = g.size() == 1;
        text +=
            (text.empty() ? "" : "; ") + names_text(g) +
            (g[0]->writes == nullptr ? (one ? " never writes" : " never write")
                                     : (one ? " writes " : " write ") + std::string(g[0]->writes));
    }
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

}  // namespace

std::string parse_args(const std::vector<std::string> &args, Args &out) {
    out = Args{};
    // The defaults are the game's own world and tileset, wherever it is run.
    const Places places = find_places();
    out.world_dir = places.world_dir;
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
    out.own = command.start(places);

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
            if (!out.own.option) return "unknown option '" + arg + "'";
            const std::string error = out.own.option(args, i);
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
    if (out.own.finish) {
        const std::string error = out.own.finish(out);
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
