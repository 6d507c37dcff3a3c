// How the game ends: every ending runs the world's part of the quit path, once.
//
// The contract:
//   - main calls install_endings (after start_messages), before the window or the world is
//     made, with the world's part of the quit path as four functions (WorldEnding), none of
//     which waits for the disk and none of which touches a window, texture or GL state. They
//     may be called before the world has been made (then there is nothing to do).
//   - Every catchable signal whose default action ends the process (SIGTERM, SIGINT, SIGHUP,
//     SIGQUIT, SIGUSR1, SIGUSR2, SIGPWR, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
//     SIGSTKFLT, SIGIO, SIGPIPE, SIGRTMIN..SIGRTMAX) then only counts a quit request, which
//     the frame loop takes as it takes Escape, and is unblocked on the calling thread (main's)
//     when the game was started with it blocked. A signal the game was started with ignored
//     (nohup) stays ignored. SIGPIPE and SIGXFSZ raised by the game's own write (to a pipe
//     with no reader, past the file-size limit) are not requests: the write fails with an
//     error, which the game reports. Signals that report a fault in the program (SIGSEGV,
//     SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep their default.
//   - The frame loop begins the quit at the first request (begin_quit), polls it once a
//     frame (quit_finished) and ends it (end_quit) or, at a request the player makes while
//     told that the game waits for the disk, abandons it (abandon_quit). main then ends the
//     process with end_process.
//   - Any other exit() (Xlib ends the process with exit(1) when the display connection is
//     lost or on a fatal X error) finishes the quit from an atexit hook, waiting for the disk
//     (abandoning at a further quit signal), unless it has been reported already. When the
//     report says something is lost, the process then ends with status 1 whatever status
//     exit() was given.
#pragma once

struct WorldEnding {
    void (*begin)();     // hands every save to the writer; never waits
    bool (*finished)();  // never waits: true once the writer has finished everything
    bool (*end)();       // once finished: reports what is lost; true when nothing is
    bool (*abandon)();   // at once: reports what is not durable; true when nothing is
};

// The world's part alone, without signals or an atexit hook (tests of the frame loop);
// forgets an earlier quit. Without it every step has nothing to do.
void set_world_ending(const WorldEnding &world);

// The world's part, the quit signals and the atexit hook.
void install_endings(const WorldEnding &world);

// True once a quit signal has come.
bool quit_requested();

// Quit signals since the last call.
int take_quit_signals();

// The steps of the quit path; each runs the world's part at most once, however many
// endings meet. end_quit and abandon_quit return what the first report of either returned.
void begin_quit();
bool quit_finished();
bool end_quit();
bool abandon_quit();

// The whole quit path on the calling thread: begins, waits until the writer has finished
// (abandoning at a quit signal that comes meanwhile), reports. Returns the report's result;
// true when endings were never installed.
bool finish_world_once();

// The end of the process, at the end of main: about a second for what is left for stderr,
// then `status`. Returns it for main to return when that is safe; when the writer was
// abandoned (it may be stuck in the disk) or stderr is stuck, ends the process at once,
// without the exit handlers and destructors that would wait for either.
int end_process(int status);
