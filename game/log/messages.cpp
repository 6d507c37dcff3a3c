#include "log/messages.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace {

// Seconds the process's queue gets at its end, and the count of what was lost after it.
constexpr double FLUSH_SECONDS = 1.0;
constexpr double LAST_LINE_SECONDS = 0.2;

bool write_stderr(const std::string &text) {
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_line(const MessageQueue &queue, const std::string &text) {
    return (queue.sink != nullptr ? queue.sink : write_stderr)(text);
}

using Clock = std::chrono::steady_clock;

Clock::time_point after(const MessageQueue &q, double seconds) {
    return q.now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits on `cv` until it is notified or `deadline` (on the queue's clock) comes; under a
// test's schedule, the test's turn instead. Either way the caller looks again.
void wait_on(MessageQueue &q, std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
             const char *what, Clock::time_point deadline = Clock::time_point::max()) {
    if (q.pause != nullptr) {
        lock.unlock();
        q.pause(what);
        lock.lock();
    } else if (deadline == Clock::time_point::max()) {
        cv.wait(lock);
    } else {
        cv.wait_for(lock, deadline - q.now());
    }
}

bool has_work(const MessageQueue &q) { return !q.ended && (!q.lines.empty() || q.count_pending); }

bool idle(const MessageQueue &q) { return q.lines.empty() && !q.writing; }

void message_thread(MessageQueue *queue) {
    MessageQueue &q = *queue;
    for (;;) {
        if (q.pause != nullptr) q.pause("take a line");
        std::unique_lock lock(q.mu);
        while (!q.stop && !has_work(q)) wait_on(q, lock, q.wake, "wait for a line");
        if (!has_work(q)) return;  // stopping, and nothing left
        std::string text;
        const bool last = q.lines.empty();
        if (last) {
            // Counted only now, once the line before it has been written or refused.
            q.count_pending = false;
            if (q.unwritten == 0) {
                q.idle.notify_all();
                continue;
            }
            text = unwritten_text(q.unwritten);
        } else {
            text = std::move(q.lines.front());
            q.lines.pop_front();
        }
        q.writing = true;
        lock.unlock();
        // The one place that may block on stderr, and no one waits for it.
        const bool written = write_line(q, text);
        lock.lock();
        q.writing = false;
        if (!written && !last) ++q.unwritten;
        if (q.lines.empty()) q.idle.notify_all();
    }
}

}  // namespace

void queue_message(MessageQueue &q, std::string text) {
    std::unique_lock lock(q.mu);
    if (!q.threaded) {
        // Written under the lock, so lines from several threads never interleave.
        if (!write_line(q, text)) ++q.unwritten;
        return;
    }
    if (q.closed) return;  // after the end's count: as if never said
    if (q.lines.size() >= q.limit) {
        ++q.unwritten;
        return;
    }
    q.lines.push_back(std::move(text));
    lock.unlock();
    q.wake.notify_one();
}

void start_message_thread(MessageQueue &q) {
    const std::lock_guard lock(q.mu);
    if (q.threaded) return;
    q.threaded = true;
    q.stop = false;
    q.thread = std::thread(message_thread, &q);
}

bool flush_messages(MessageQueue &q, double seconds, double last_seconds) {
    std::unique_lock lock(q.mu);
    if (!q.threaded) {
        if (q.unwritten == 0) return true;
        const std::size_t lost = q.unwritten;
        q.unwritten = 0;
        write_line(q, unwritten_text(lost));
        return false;
    }
    const Clock::time_point first = after(q, seconds);
    while (!idle(q) && q.now() < first) wait_on(q, lock, q.idle, "the end waits", first);
    q.closed = true;
    if (idle(q) && q.unwritten == 0) {
        q.ended = true;
        return true;
    }
    q.unwritten += q.lines.size();
    q.lines.clear();
    // The one last attempt: behind the line being written, if one is stuck.
    q.count_pending = true;
    q.wake.notify_one();
    const Clock::time_point last = after(q, last_seconds);
    while ((q.count_pending || q.writing) && q.now() < last)
        wait_on(q, lock, q.idle, "the end waits for the count", last);
    // Nothing lost, and the line in the sink at the first deadline made it after all.
    const bool all = q.unwritten == 0 && !q.writing;
    q.count_pending = false;
    q.ended = true;
    return all;
}

void stop_message_thread(MessageQueue &q) {
    {
        const std::lock_guard lock(q.mu);
        if (!q.threaded) return;
        q.stop = true;
    }
    q.wake.notify_all();
    if (q.thread.joinable()) q.thread.join();
    const std::lock_guard lock(q.mu);
    q.threaded = false;
}

std::string unwritten_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " message" : " messages") +
           " could not be written\n";
}

MessageQueue &process_messages() {
    // Never destroyed: its thread may be stuck in a write when the process ends.
    static MessageQueue *queue = new MessageQueue;
    return *queue;
}

void post_message(const char *format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n < 0) {
        text = format;
    } else if (static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(n));
    } else {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    queue_message(process_messages(), std::move(text));
}

void start_messages() {
    MessageQueue &q = process_messages();
    start_message_thread(q);
    // Joined by no one: the process may end while it is stuck.
    q.thread.detach();
}

bool flush_process_messages() {
    return flush_messages(process_messages(), FLUSH_SECONDS, LAST_LINE_SECONDS);
}
