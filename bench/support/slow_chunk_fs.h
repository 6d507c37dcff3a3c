// A seam (fs_seam.h) over the real calls for a slow or dead disk, for the walk benchmarks:
// every call on a chunk file, or on a save's temporary file beside it (open, stat, fstat,
// read, write, fsync, fchmod, close, rename, unlink), waits a set time first, and the first
// read of one chosen chunk file can be held until it is let go. Calls are counted for one
// chosen thread (the frame's), and may be logged with their times.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "world/disk/fs_seam.h"

// The seam to put in `fs`. Its settings below apply from the next call.
FsSeam slow_chunk_seam();

// How much slower every chunk-file call is (0 unless set).
void set_chunk_call_delay(std::chrono::milliseconds delay);

// The first read of the chunk file named `name` ("3_0.chunk") waits until release_hung_read.
void hang_first_read_of(const std::string &name);
void release_hung_read();

// The thread whose chunk-file calls are counted, and the count so far (from 0 when set).
void count_chunk_calls_of(std::thread::id thread);
int counted_chunk_calls();

// One chunk-file call, its times in seconds since the log was started.
struct ChunkCall {
    double begin = 0;
    double end = 0;
    int thread = 0;  // 0 the counted thread, then 1, 2, ... in the order each first called
    std::string call;
    std::string name;  // the file's name, without its directory
};

// Logging starts afresh; the times of the log are counted from here.
void start_chunk_call_log();
std::vector<ChunkCall> chunk_call_log();
// Seconds since start_chunk_call_log, on the log's clock.
double chunk_call_log_now();
