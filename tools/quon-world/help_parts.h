// Pieces of help that several commands share.
#pragma once

// In the tool's own help: where the default world is.
inline constexpr const char *TOOL_WORLD_DIR_TEXT =
    "WORLD_DIR is the world's directory, by default the world the game plays:\n"
    "data/worlds/test_world in the working directory; for an installed quon-world\n"
    "started outside the project root (a working directory that holds\n"
    "assets/tiles.png), $XDG_DATA_HOME/quon-game/data/worlds/test_world\n"
    "(XDG_DATA_HOME is ~/.local/share when unset).\n";

// In each command's help.
inline constexpr const char *WORLD_DIR_TEXT =
    "WORLD_DIR is the world's directory, by default the world the game plays\n"
    "(data/worlds/test_world in the project root; see quon-world --help).\n";

// The middle of the help of check, clear and plant, between what the command does and its
// exit status (with WORLD_DIR_TEXT in between).
inline constexpr const char *HELP_OPTION_TEXT =
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "\n";

// What the help of clear and plant share: after what each does, and its exit status.
inline constexpr const char *TILE_EDIT_HELP_BODY =
    "\n"
    "X and Y are tile coordinates as the game's status line shows them (POS: [X,Y]);\n"
    "negative numbers work, also after --. Each lies in -16777215..16777215, where\n"
    "tiles are placed exactly.\n"
    "\n"
    "Writes one chunk file, as the game saves it: the whole file, made durable\n"
    "before the command ends. A chunk with no file yet is generated first. The\n"
    "world's lock is taken first, so nothing is written while a game plays the\n"
    "world. A damaged or unreadable chunk file is left as it is.\n";

inline constexpr const char *TILE_EDIT_HELP_EXIT =
    "Exit status: 0 if the tile is as asked, 1 if a game holds the world or the\n"
    "chunk file is damaged, unreadable or cannot be written, 2 for bad usage or a\n"
    "missing world. SIGTERM, SIGHUP and SIGINT stop it before it writes, or once its\n"
    "save has ended, never during one; the status is then 128 + the signal's number.\n";
