// Lines for standard error that never hold up whoever says them. The game hands them to a
// thread of its own, so a full pipe or a stopped pager on stderr stalls that thread alone;
// programs that start no thread (quon-world, the tests) have each line written at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Writes one whole line; true when it was written. The default writes to file descriptor 2.
using MessageSink = bool (*)(const std::string &text);

// The time the end's deadlines are read from.
using MessageClock = std::chrono::steady_clock::time_point (*)();

// Called, with no lock held, by the queue's thread before it takes each line and by both the
// thread and the end in place of each of their waits, so a test can run every ordering of
// their steps; `what` names the step. Null in the game.
using MessagePause = void (*)(const char *what);

struct MessageQueue {
    MessageSink sink = nullptr;  // nullptr: stderr
    std::size_t limit = 4096;    // lines held at most; one more is dropped and counted
    std::mutex mu;
    std::condition_variable wake;  // a line, or stop
    std::condition_variable idle;  // the queue went empty with nothing being written
    std::deque<std::string> lines;
    bool threaded = false;
    bool writing = false;  // the thread holds a line it took off the queue
    bool stop = false;
    bool closed = false;         // the end took its count: lines queued now are dropped
    bool count_pending = false;  // the last line, its count made when the thread takes it
    bool ended = false;          // the end returned: nothing more is written
    std::size_t unwritten = 0;   // dropped, or refused by the sink
    std::thread thread;
    MessageClock now = std::chrono::steady_clock::now;
    MessagePause pause = nullptr;
};

// Queues a line (or writes it at once when no thread runs).
void queue_message(MessageQueue &queue, std::string text);

// Starts the queue's thread. The queue must outlive it: stop_message_thread joins it, and a
// queue that lives until the process ends needs neither.
void start_message_thread(MessageQueue &queue);

// Waits at most `seconds` for every queued line to be written. When some are left, they
// are dropped; when any line could not be written, one last line says how many
// ("3 messages could not be written"), given at most `last_seconds`. True when every line
// was written. With a thread, the queue is over once this returns: nothing more is written,
// and lines queued from the time it took its count on are dropped.
bool flush_messages(MessageQueue &queue, double seconds, double last_seconds);

// Lets the thread write what is queued, then joins it (tests).
void stop_message_thread(MessageQueue &queue);

// "N message(s) could not be written"
std::string unwritten_text(std::size_t count);

// ---- The process's own queue

// printf-style; the format carries its own newline.
void post_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// From now on the process's lines are written by a thread of their own.
void start_messages();

// At the end of the process: about a second for what is queued, then the count of the lost.
bool flush_process_messages();

// The process's queue, for tests of its users.
MessageQueue &process_messages();
