// quon-world map [OPTION]... [WORLD_DIR] -o FILE
#include <charconv>
#include <cstdio>
#include <memory>

#include "command.h"
#include "help_parts.h"
#include "kind_text.h"
#include "map.h"
#include "map_size.h"
#include "render.h"
#include "world/chunk.h"

namespace {

// "  green    40 170  60  a tree (WALL tile), below scale 8"
std::string legend_line(const char *colour_name, MapColour c, const std::string &what) {
    // The head is 23 characters when the name has at most 7 letters and each number at most 3
    // digits: 2 + 7 + 1 + 3 + 1 + 3 + 1 + 3 + 2. The text is joined outside the buffer, so its
    // length is free. The continuation line under magenta in map_help is indented by the same 23.
    char head[32];
    std::snprintf(head, sizeof head, "  %-7s %3d %3d %3d  ", colour_name, c.r, c.g, c.b);
    return head + what + "\n";
}

// The flat colours of the tile kinds: those the game draws, then those it does not, then
// every other type byte.
std::string tile_kinds_legend() {
    const std::string below = ", below scale " + std::to_string(TILESET_MIN_SCALE);
    std::string text;
    // Two passes over the same table put the drawn kinds first whatever order the table has, and
    // keep the table's order within each group.
    for (const TileKind &k : TILE_KINDS)
        if (k.drawn)
            text += legend_line(k.colour_name, k.map_colour,
                                std::string(k.shows) + " (" + k.name + " tile)" + below);
    for (const TileKind &k : TILE_KINDS)
        if (!k.drawn)
            text += legend_line(k.colour_name, k.map_colour,
                                std::string("a ") + k.name + " tile, which the game does not draw");
    const TileKind &odd = UNKNOWN_TILE_KIND;
    return text + legend_line(odd.colour_name, odd.map_colour,
                              "a tile of a type outside " + known_types_text() + below);
}

// Tile types, colours and the chunk size are filled in from the code. The scale range, the 300
// chunks of the progress line and the picture limits are plain text here, so a change to their
// constants needs the same change by hand.
std::string map_help() {
    // The std::string is needed because WORLD_DIR_TEXT is a plain char pointer, and two of those
    // cannot be added.
    return std::string(
               "Draw the saved chunks of the world into one PNG picture, by default the box\n"
               "around all of them. Chunks are placed by their file names. Below scale 8 each\n"
               "tile is a flat colour by its type; from scale 8 on it is drawn as the game draws\n"
               "it over its black background, its tileset cell times its tint.\n"
               "\n") +
           WORLD_DIR_TEXT +
           "\n"
           "Options:\n"
           "  -o, --output=FILE  write the picture to FILE (required); - for stdout\n"
           "  -s, --scale=N      N pixels per tile, 1 to 512 (default 1): 16 gives the\n"
           "                     tileset's own pixels\n"
           "  -r, --region=X0,Y0,X1,Y1\n"
           "                     draw only chunks X0 to X1 and Y0 to Y1, inclusive (chunk\n"
           "                     coordinates: a tile's divided by " +
           std::to_string(CHUNK_SIZE) +
           ", rounded down)\n"
           "  -t, --tiles=PATH   the tileset picture, read from scale 8 on (default the\n"
           "                     game's: assets/tiles.png in the project root)\n"
           "  -q, --quiet        no progress line and no advice on stderr\n"
           "  -h, --help         show this help and exit\n"
           "\n"
           "Colours, red green blue:\n" +
           tile_kinds_legend() +
           legend_line("slate", MISSING_COLOUR, "a chunk with no file: never saved") +
           legend_line("magenta", DAMAGED_COLOUR,
                       "a damaged chunk: its file has the wrong size or cannot") +
           "                       be read, or the game set it aside and saved no new one\n"
           "\n"
           "The picture is written to a temporary file beside FILE and renamed to FILE once\n"
           "it is whole: a map that fails leaves nothing. A progress line shows while more\n"
           "than 300 chunks are read, when stderr is a terminal. When more than half of the\n"
           "box is empty and the largest group of touching chunks has a smaller box, a line\n"
           "on stderr says so and suggests that box as --region.\n"
           "\n"
           "Limits: a map over 16384 pixels a side, or over 67108864 pixels (64 Mpx) in\n"
           "all, is refused, naming the limit it passed and the scale that would fit.\n"
           "\n"
           "Exit status: 0 if the picture was written, 1 if there was nothing to draw or\n"
           "the picture could not be written, 2 for bad usage, a missing world or tileset,\n"
           "or a map too big.\n";
}

// "X0,Y0,X1,Y1": four whole numbers, each pair in order.
bool parse_region(const std::string &text, ChunkBounds &out) {
    // The numbers gather here and reach `out` only once all four have passed, so a refused region
    // leaves the caller's box as it was. "-1,-1,1,1" gives a box of 3 by 3 chunks.
    std::int64_t v[4];
    const char *at = text.data();
    const char *end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at == end || *at != ',') return false;
            ++at;
        }
        // A number must start right here, with no space or plus sign. A lone "-" gets past this
        // test and is refused by from_chars.
        if (at == end || (*at != '-' && (*at < '0' || *at > '9'))) return false;
        const auto [ptr, ec] = std::from_chars(at, end, v[i]);
        // This also refuses a number too large for 64 bits.
        if (ec != std::errc()) return false;
        at = ptr;
    }
    // Text left after the fourth number, as in "0,0,1,1x", is refused. Equal corners are fine:
    // "2,3,2,3" is the one chunk (2, 3).
    if (at != end || v[0] > v[2] || v[1] > v[3]) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

// Returns true for a whole number from 1 to MAX_SCALE. `out` may be changed even on false, since
// the range is tested after the number is stored: "0" leaves 0 there.
bool parse_scale(const std::string &text, int &out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // The ptr test refuses "16x", where from_chars stops at the x and still reports success.
    return ec == std::errc() && ptr == end && out >= 1 && out <= MAX_SCALE;
}

// One option that takes a value, in any of the forms -o FILE, -oFILE, --output FILE and
// --output=FILE. Returns false when `arg` is not this option.
bool take_value(const std::vector<std::string> &args, std::size_t &i, const std::string &shrt,
                const std::string &lng, std::string &value, std::string &error) {
    const std::string &arg = args[i];
    if (arg == shrt || arg == lng) {
        // A missing value still returns true, with `error` set: the option was recognised, and
        // false would make parse_option call it unknown.
        if (i + 1 >= args.size()) {
            error = "option '" + arg + "' needs a value";
        } else {
            // The next argument is the value whatever it looks like, so "-o -q" names a file "-q".
            // Moving the caller's index onto it keeps it from being read again as an argument.
            value = args[++i];
        }
        return true;
    }
    // Only the first "=" separates: "--output=a=b" gives "a=b". "--output=" gives an empty value,
    // which is left to the caller to judge.
    if (arg.starts_with(lng + "=")) {
        value = arg.substr(lng.size() + 1);
        return true;
    }
    // The rest of the argument is the value as it stands: "-s16" gives "16", and "-s=16" gives
    // "=16", which parse_scale refuses.
    if (arg.size() > shrt.size() && arg.starts_with(shrt) && !arg.starts_with("--")) {
        value = arg.substr(shrt.size());
        return true;
    }
    return false;
}

// Tries each option in turn and stores what it finds in `out`. An option given twice keeps the
// last value. Each error test asks first whether take_value already failed, so that "needs a
// value" is not replaced by a complaint about an empty one.
std::string parse_option(const std::vector<std::string> &args, std::size_t &i, MapOptions &out) {
    std::string error;
    std::string value;
    if (take_value(args, i, "-o", "--output", value, error)) {
        // An empty name is refused here, so a given -o is never empty.
        if (error.empty() && value.empty()) error = "option '-o' needs a file name";
        out.output = value;
        return error;
    }
    if (take_value(args, i, "-s", "--scale", value, error)) {
        if (error.empty() && !parse_scale(value, out.scale))
            error = "invalid scale '" + value + "': give a whole number from 1 to " +
                    std::to_string(MAX_SCALE);
        return error;
    }
    if (take_value(args, i, "-r", "--region", value, error)) {
        if (error.empty() && !parse_region(value, out.region))
            error = "invalid region '" + value +
                    "': give X0,Y0,X1,Y1, chunk coordinates with X0 <= X1 and Y0 <= Y1";
        // Set so that the map takes this box instead of the one around all chunks.
        out.has_region = true;
        return error;
    }
    if (take_value(args, i, "-t", "--tiles", value, error)) {
        if (error.empty() && value.empty()) error = "option '--tiles' needs a file name";
        out.tiles = value;
        return error;
    }
    // Only these exact spellings match: short options cannot be joined, so "-qs4" ends as an
    // unknown option.
    if (args[i] == "-q" || args[i] == "--quiet") {
        out.quiet = true;
        return "";
    }
    return "unknown option '" + args[i] + "'";
}

// The map's options are its own: the shared parser gives it the world.
OwnPart start(const Places &places) {
    // The three functions below each hold this pointer, so what `option` stores is what `finish`
    // checks and `run` draws. The record lives as long as any copy of them, well after start has
    // returned.
    const auto options = std::make_shared<MapOptions>();
    // The default goes in before any option is read, so --tiles replaces it.
    options->tiles = places.tileset;
    return {
        .option = [options](const std::vector<std::string> &args,
                            std::size_t &i) { return parse_option(args, i, *options); },
        .finish =
            [options](const Args &args) {
                // parse_option refuses an empty name, so empty here can only mean that -o was not
                // given.
                if (options->output.empty()) return std::string("missing -o FILE");
                // The world is copied only now because WORLD_DIR may come after the options;
                // run_map sees nothing but this record.
                options->world_dir = args.world_dir;
                // Both returns must be std::string, since the lambda's return type is deduced from
                // them and has to agree.
                return std::string();
            },
        .run = [options](const Args &) { return run_map(*options); },
    };
}

}  // namespace

// The usage shows -o FILE outside the brackets because `finish` refuses a command line without it.
const Command MAP_COMMAND = {
    .name = "map",
    .usage = "[OPTION]... [WORLD_DIR] -o FILE",
    .summary = "draw every saved chunk into one PNG picture",
    .help = map_help,
    .writes = nullptr,
    .takes_tile = false,
    .start = start,
};
