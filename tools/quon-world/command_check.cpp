// quon-world check [WORLD_DIR]
#include "check.h"
#include "command.h"
#include "help_parts.h"
#include "kind_text.h"

namespace {

// The type range comes from the table of kinds through known_types_text, so the help follows the
// table. HELP_OPTION_TEXT begins and ends with a blank line, which sets the exit status apart as
// its own paragraph.
std::string check_help() {
    return std::string(
               "Read every file in WORLD_DIR/chunks as the game reads it and print one line per\n"
               "problem, sorted by name: damaged chunk files (short, not regular files, dangling\n"
               "links), files that cannot be read now, chunks stored under another chunk's\n"
               "name, names that are not chunk names, tile types outside ") +
           known_types_text() +
           ", damaged files\n"
           "the game set aside, temporary files of unfinished saves, and other entries\n"
           "that are not regular files. Then print how many chunks were read, trees (WALL\n"
           "tiles) and problems.\n"
           "\n" +
           WORLD_DIR_TEXT + HELP_OPTION_TEXT +
           "Exit status: 0 if the world is sound, 1 if there is any problem, 2 for bad\n"
           "usage or a missing world.\n";
}

// Check has no options and no last test, so both functions stay empty and no record is made. The
// lambda captures nothing: the world arrives in the shared Args when it runs.
OwnPart start(const Places &) {
    return {.option = nullptr, .finish = nullptr, .run = [](const Args &args) {
                return run_check(args.world_dir);
            }};
}

}  // namespace

// A const at namespace scope is private to its file by default; the extern declaration in
// command.h is what lets commands.cpp link to this row.
const Command CHECK_COMMAND = {
    .name = "check",
    .usage = "[WORLD_DIR]",
    .summary = "report every file in WORLD_DIR/chunks that is not a sound chunk file",
    .help = check_help,
    .writes = nullptr,
    .takes_tile = false,
    .start = start,
};
