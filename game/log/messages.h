// Lines for standard error that never hold up whoever says them. The game hands them to a
// thread of its own, so a full pipe or a stopped pager on stderr stalls that thread alone;
// programs that start no thread (quon-world, the tests) have each line written at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Writes one whole line; true when it was written. The default writes to file descriptor 2.
using MessageSink = bool (*)(const std::string &text);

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
    std::size_t unwritten = 0;  // dropped, or refused by the sink
    std::thread thread;
};

// Queues a line (or writes it at once when no thread runs).
void queue_message(MessageQueue &queue, std::string text);

// Starts the queue's thread. The queue must outlive it: stop_message_thread joins it, and a
// queue that lives until the process ends needs neither.
void start_message_thread(MessageQueue &queue);

// Waits at most `seconds` for every queued line to be written. When some are left, they
// are dropped; when any line could not be written, one last line says how many
// ("3 messages could not be written"), given at most `last_seconds`. True when every line
// was written.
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
