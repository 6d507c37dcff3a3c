// Runs the disk layer's writer thread one step at a time, for tests of its orderings. Over an
// installed crash_fs double, every seam call the writer thread makes, and each of its turns
// (taking a batch), waits until the test grants it; the test's own thread (the frame thread)
// runs only while the writer waits. So exactly one side runs at a time, and a test chooses at
// every step which one: the writer's next call, or the frame's next event.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crash_fs.h"

namespace schedule {

// A thread of the test's own that runs one job at a time (say, one read of read-ahead) and,
// once a WriterSchedule holds it, waits at each of its seam calls until the test grants it,
// as the writer does: so its calls are steps of the schedule too.
class HeldThread {
  public:
    HeldThread();
    ~HeldThread();
    HeldThread(const HeldThread &) = delete;
    HeldThread &operator=(const HeldThread &) = delete;

    // Starts `job` and runs it to its first seam call or its end. Only when not busy.
    void start(std::function<void()> job);
    // Started and not ended: held at a seam call.
    bool busy() const;
    // Lets the held call go and runs to the next one or the end. False when not busy.
    bool step();
    // Runs the job to its end.
    void finish();
    // From now on the thread runs freely; waits for the job to end.
    void run_free();
    // The seam call it is held at, for a trace.
    std::string held_at() const;

    void park(const std::string &what);
    bool on_this_thread() const { return std::this_thread::get_id() == id_; }

  private:
    enum class State { IDLE, RUNNING, HELD };
    void main();
    void wait_settled(std::unique_lock<std::mutex> &lock);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> job_;
    State state_ = State::IDLE;
    bool granted_ = false;
    bool free_ = false;
    bool stop_ = false;
    std::string held_at_;
    std::thread thread_;
    std::thread::id id_;
};

// A call of the writer thread that reached outside the directory it must stay in.
struct Stray {
    std::string call;
};

class WriterSchedule {
  public:
    // Takes the seam over from the crash_fs double installed now, and the writer's turns.
    // `has_work` says, on the frame thread while the writer is idle, whether the writer has
    // been handed something it will wake up for.
    explicit WriterSchedule(crash_fs::CrashFs &disk, std::function<bool()> has_work);
    ~WriterSchedule();
    WriterSchedule(const WriterSchedule &) = delete;
    WriterSchedule &operator=(const WriterSchedule &) = delete;

    // Waits until the writer is held at its next step, or idle with nothing to do. True when
    // it is held (a step can be granted).
    bool settle();
    // Lets the held writer make its step, then settles. False when the writer was not held.
    bool step();
    // Runs the writer until it is idle with nothing to do.
    void drain();
    // From now on the writer runs freely (quit: the frame thread waits for it).
    void run_free();

    // What the held writer is about to do, for a failure message.
    std::string held_at() const;

    // Writer calls that change anything must stay in the directory node `dir` (0: no check);
    // fsyncs of the directories above it are let be.
    void confine_to(std::uint64_t dir) { confined_ = dir; }
    const std::vector<Stray> &strays() const { return strays_; }

    // The seam calls the frame thread (the test's own) made, but for read_watch, which takes
    // the watch's queue and never the disk.
    std::vector<std::string> frame_calls() const {
        const std::lock_guard lock(mu_);
        return frame_calls_;
    }
    void frame_call(const std::string &what) {
        const std::lock_guard lock(mu_);
        frame_calls_.push_back(what);
    }

    // Puts a step of the frame in the trace.
    void note(const std::string &step) {
        const std::lock_guard lock(mu_);
        trace_.push_back(step);
    }
    // Every step of the run, in order, for a failure message.
    const std::vector<std::string> &trace() const { return trace_; }

    // From now on the seam calls of `reader` wait for its grants, not the writer's.
    void hold(HeldThread &reader) { reader_ = &reader; }

    // Called by the seam double on every call; parks the writer thread (or the held reader).
    void at_call(const std::string &what);
    void at_turn(const std::string &what);
    void check_confined(const crash_fs::Call &call, int fd);
    bool on_writer() const {
        return std::this_thread::get_id() != frame_ &&
               (reader_ == nullptr || !reader_->on_this_thread());
    }
    HeldThread *reader() { return reader_; }
    crash_fs::CrashFs &disk() { return disk_; }

  private:
    enum class State { NONE, RUNNING, HELD, IDLE };
    void park(const std::string &what);

    crash_fs::CrashFs &disk_;
    std::function<bool()> has_work_;
    std::thread::id frame_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    State state_ = State::NONE;
    bool granted_ = false;
    bool free_ = false;
    std::string held_at_;
    std::uint64_t confined_ = 0;
    HeldThread *reader_ = nullptr;
    std::vector<Stray> strays_;
    std::vector<std::string> trace_;
    std::vector<std::string> frame_calls_;
};

// The choices at each point where both sides could run: true runs the frame's next event
// while the writer is held (a preemption), false lets the writer make its step.
using Chooser = std::function<bool(std::size_t point, std::size_t preemptions)>;

// Every sequence of choices with at most `bound` preemptions, depth first: calls `run` once
// per schedule with a chooser that follows it, and the run reports the points it met by
// calling the chooser. Returns how many schedules ran; stops early when `run` returns false.
std::size_t every_schedule(std::size_t bound, const std::function<bool(const Chooser &)> &run);

// A seeded random schedule: each point preempts with a probability drawn from the seed.
Chooser random_schedule(std::uint32_t seed);

}  // namespace schedule
