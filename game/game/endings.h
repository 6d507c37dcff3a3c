// How the game ends: every ending runs the world's part of the quit path, once.
//
// The contract:
//   - main calls install_endings(finish_world) first, before the window or the world is made.
//     `finish_world` is the world's part of the quit path: let pending saves finish, retry
//     what is unsaved once more, print the report, and return true when everything is on
//     disk. It touches no window, texture or GL state, may be called before the world has
//     been made (then it has nothing to do and returns true), and is called on the main
//     thread, or on whichever thread calls exit().
//   - SIGTERM, SIGINT and SIGHUP then only set a flag; the frame loop ends when
//     quit_requested() is true, as when the window is asked to close, and main takes the
//     normal quit path. A signal the game was started with ignored (nohup) stays ignored.
//     SIGPIPE and SIGXFSZ are ignored: a write to a pipe with no reader or past the file-size
//     limit fails with an error (and a message to a closed stderr is just lost).
//   - On the normal path main calls finish_world_once() and exits 0 when it returns true, 1
//     otherwise.
//   - Any other exit() (Xlib ends the process with exit(1) when the display connection is
//     lost or on a fatal X error) runs finish_world from an atexit hook, unless it has run
//     already. When the report says something is lost, the process then ends with status 1
//     whatever status exit() was given.
#pragma once

using FinishWorld = bool (*)();

void install_endings(FinishWorld finish_world);

// True once SIGTERM, SIGINT or SIGHUP has come.
bool quit_requested();

// Runs finish_world the first time and returns what it returned; later calls return that
// again without running it. True when endings were never installed.
bool finish_world_once();
