// The queue of lines for stderr in every ordering of its steps. Each play has its callers (one
// or two threads beside the frame thread, or the frame thread alone) queue a few lines while
// the queue's thread takes them and hands them to a sink that writes, refuses or stalls as the
// play says; then the frame thread ends the queue, on a clock the test moves. Every step is a
// point where the test chooses who goes on: a caller's queue_message, the thread's taking of a
// line, its sink call, each look of a waiting thread, the end's start, and the clock moving
// on past the end's two deadlines. The play runs against every schedule that departs at most
// twice from the plain one (the thread that ran last goes on, else the first that can; depth
// first), then against seeded random ones. After every schedule:
// - every line queued before the end took its count is written once, whole, or counted once
//   in the last line, and that count is exact; a line queued after it is never written;
// - the lines of one caller are written in the order it queued them;
// - no caller ever waits for the sink: each queue_message returns, stalled sink or not;
// - the end returns with no more time than its two deadlines, whatever the sink does, and
//   returns true exactly when every line was written;
// - no sink call begins after the end returned.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/messages.h"

namespace {

using namespace std::chrono_literals;

// Under a thread sanitizer, whose point is the races of each step rather than the orderings,
// every hand-over costs many times more: fewer schedules keep the run short.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t PREEMPTIONS = 1;
constexpr std::uint32_t RANDOM_SCHEDULES = 60;
#else
constexpr std::size_t PREEMPTIONS = 2;
constexpr std::uint32_t RANDOM_SCHEDULES = 300;
#endif

// Long enough for any one step; reached only when a thread is stuck, which fails the run.
constexpr auto STUCK = 5s;
// A schedule longer than this is a thread that looks again and again without end.
constexpr std::size_t MAX_STEPS = 400;

constexpr double SECONDS = 1.0;       // the end's wait for the lines
constexpr double LAST_SECONDS = 0.5;  // and for the count
// The clock moves twice while the end runs, each time once the end has gone on since the
// last: SECONDS, then LAST_SECONDS. That passes both deadlines however early the end takes
// its count, and then it must return.
constexpr int JUMPS = 2;

// The queue's clock: moved only by the clock's steps.
std::atomic<std::int64_t> now_ns{0};
std::chrono::steady_clock::time_point fake_now() {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now_ns.load()));
}

enum class Outcome { WRITE, REFUSE, STALL };

struct Play {
    std::string name;
    int callers = 0;      // threads beside the frame thread, each queueing `lines`
    int lines = 0;        // per caller
    int frame_lines = 0;  // queued by the frame thread before it ends the queue
    std::size_t limit = 4096;
    std::vector<Outcome> sink;  // each sink call's outcome in turn; past the list, WRITE
};

void PrintTo(const Play &play, std::ostream *out) { *out << play.name; }

enum class State { NEW, RUNNING, HELD, WAITING, STALLED, DONE };

struct Actor {
    std::string name;
    State state = State::NEW;
    std::string at;  // the step it is held before
    bool granted = false;
    std::size_t parked = 0;     // the step during which it parked
    std::size_t last_step = 0;  // its own latest step
};

struct SinkCall {
    std::string text;
    Outcome outcome = Outcome::WRITE;
    bool after_end = false;     // began once the end had returned
    std::size_t done_step = 0;  // the step during which it returned (0: stalled)
};

struct Queued {
    std::string text;
    int caller = 0;
    int index = 0;
    std::size_t step = 0;
};

// Picks, at each point, one of the actors that can go on; `preferred` is the one that ran
// last when it still can, else the first.
using Chooser =
    std::function<std::size_t(std::size_t point, std::size_t choices, std::size_t preferred)>;

// One schedule of one play. Actor 0 is the queue's thread, then the callers, then the frame
// thread; the clock is one more choice, no thread.
struct Run {
    Play play;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Actor> actors;
    std::size_t clock_last_step = 0;
    int clock_jumps = 0;
    bool end_looked = false;  // the frame went on since the clock last moved
    bool free = false;
    std::size_t steps = 0;
    std::size_t sink_calls = 0;
    bool end_started = false;
    bool end_returned = false;
    bool end_result = false;
    std::size_t end_step = 0;     // the step during which the end returned
    std::size_t closed_step = 0;  // the step during which the end took its count (0: never)
    std::int64_t closed_ns = 0;   // the clock then
    std::int64_t end_ns = 0;      // the clock when the end returned
    std::vector<SinkCall> calls;
    std::vector<Queued> queued;
    std::vector<std::string> trace;
    std::string stuck;  // a thread that never reached its next step
};

Run *active = nullptr;
thread_local int me = 0;  // the queue's thread is the one no test thread names

int frame_actor(const Run &r) { return r.play.callers + 1; }

// Holds the calling thread until the test grants it its next step.
void park(State kind, const std::string &what) {
    Run &r = *active;
    std::unique_lock lock(r.mu);
    if (r.free) return;
    Actor &a = r.actors[static_cast<std::size_t>(me)];
    a.state = kind;
    a.at = what;
    a.parked = r.steps;
    r.cv.notify_all();
    r.cv.wait(lock, [&] { return a.granted || r.free; });
    a.granted = false;
    a.state = State::RUNNING;
}

void finish() {
    Run &r = *active;
    const std::lock_guard lock(r.mu);
    r.actors[static_cast<std::size_t>(me)].state = State::DONE;
    r.cv.notify_all();
}

void on_pause(const char *what) {
    const std::string step = what;
    park(step.find("wait") != std::string::npos ? State::WAITING : State::HELD, step);
}

bool on_sink(const std::string &text) {
    Run &r = *active;
    Outcome outcome = Outcome::WRITE;
    {
        const std::lock_guard lock(r.mu);
        const std::size_t n = r.sink_calls++;
        if (n < r.play.sink.size()) outcome = r.play.sink[n];
        r.calls.push_back({text, outcome, r.end_returned, 0});
    }
    const std::size_t call = r.calls.size() - 1;
    park(State::HELD, "sink call: " + text.substr(0, text.size() - 1));
    {
        const std::lock_guard lock(r.mu);
        r.calls[call].done_step = r.steps;
    }
    if (outcome != Outcome::STALL) return outcome == Outcome::WRITE;
    // Stuck until the schedule is over.
    std::unique_lock lock(r.mu);
    r.actors[0].state = State::STALLED;
    r.cv.notify_all();
    r.cv.wait(lock, [&] { return r.free; });
    return true;
}

void queue_line(MessageQueue &q, int caller, int index) {
    const std::string text = std::to_string(caller) + ":" + std::to_string(index) + "\n";
    park(State::HELD, "queue " + text.substr(0, text.size() - 1));
    queue_message(q, text);
    Run &r = *active;
    const std::lock_guard lock(r.mu);
    r.queued.push_back({text, caller, index, r.steps});
}

// Waits until no thread runs: each is held at a step, waiting, stalled or done. False when
// one never gets there.
bool settle(Run &r) {
    std::unique_lock lock(r.mu);
    const bool settled = r.cv.wait_for(lock, STUCK, [&] {
        for (const Actor &a : r.actors)
            if (a.state == State::NEW || a.state == State::RUNNING) return false;
        return true;
    });
    if (!settled)
        for (const Actor &a : r.actors)
            if (a.state == State::NEW || a.state == State::RUNNING)
                r.stuck = a.name + " never reached its next step after " + a.at;
    return settled;
}

// Who can go on: a thread held at a step; a waiting one once another has stepped since it
// began to wait (else its look would find what it found before); the clock while the end
// runs and has a deadline left to pass. The clock is the last index.
std::vector<int> choices(Run &r) {
    const std::lock_guard lock(r.mu);
    std::vector<int> out;
    const int clock = static_cast<int>(r.actors.size());
    for (std::size_t i = 0; i < r.actors.size(); ++i) {
        const Actor &a = r.actors[i];
        if (a.state == State::HELD) out.push_back(static_cast<int>(i));
        if (a.state != State::WAITING) continue;
        bool moved = r.clock_last_step > a.parked;
        for (std::size_t j = 0; j < r.actors.size(); ++j)
            moved = moved || (j != i && r.actors[j].last_step > a.parked);
        if (moved) out.push_back(static_cast<int>(i));
    }
    if (r.end_started && !r.end_returned && r.clock_jumps < JUMPS && r.end_looked)
        out.push_back(clock);
    return out;
}

void grant(Run &r, int who) {
    {
        const std::lock_guard lock(r.mu);
        ++r.steps;
        if (who == static_cast<int>(r.actors.size())) {
            r.clock_last_step = r.steps;
            now_ns +=
                static_cast<std::int64_t>((r.clock_jumps == 0 ? SECONDS : LAST_SECONDS) * 1e9);
            ++r.clock_jumps;
            r.end_looked = false;
            r.trace.push_back("clock: " + std::string(r.clock_jumps == 1 ? "first" : "second") +
                              " move");
            return;
        }
        if (who == frame_actor(r)) r.end_looked = true;
        Actor &a = r.actors[static_cast<std::size_t>(who)];
        a.last_step = r.steps;
        a.state = State::RUNNING;
        a.granted = true;
        r.trace.push_back(a.name + ": " + a.at);
    }
    r.cv.notify_all();
}

std::vector<std::string> with_trace(const Run &r, std::vector<std::string> problems) {
    if (problems.empty()) return problems;
    std::ostringstream out;
    for (const std::string &t : r.trace) out << "\n  " << t;
    problems.push_back("schedule:" + out.str());
    return problems;
}

// Runs one schedule of the play and checks it; the problems found, none when it holds.
std::vector<std::string> run_play(const Play &play, const Chooser &choose) {
    Run r;
    r.play = play;
    active = &r;
    r.actors.resize(static_cast<std::size_t>(play.callers) + 2);
    r.actors[0].name = "queue thread";
    for (int c = 1; c <= play.callers; ++c) r.actors[c].name = "caller " + std::to_string(c);
    r.actors.back().name = "frame";
    now_ns = 1'000'000'000;

    auto q = std::make_unique<MessageQueue>();
    q->sink = on_sink;
    q->now = fake_now;
    q->pause = on_pause;
    q->limit = play.limit;
    start_message_thread(*q);
    std::vector<std::thread> threads;
    for (int c = 1; c <= play.callers; ++c)
        threads.emplace_back([&, c] {
            me = c;
            for (int i = 0; i < play.lines; ++i) queue_line(*q, c, i);
            finish();
        });
    threads.emplace_back([&] {
        me = frame_actor(r);
        for (int i = 0; i < play.frame_lines; ++i) queue_line(*q, me, i);
        park(State::HELD, "the end begins");
        {
            const std::lock_guard lock(r.mu);
            r.end_started = true;
        }
        const bool all = flush_messages(*q, SECONDS, LAST_SECONDS);
        {
            const std::lock_guard lock(r.mu);
            r.end_returned = true;
            r.end_result = all;
            r.end_step = r.steps;
            r.end_ns = now_ns;
        }
        finish();
    });

    std::vector<std::string> problems;
    bool settled = settle(r);
    int last = -1;
    for (std::size_t point = 0; settled; ++point) {
        const std::vector<int> can = choices(r);
        if (can.empty()) break;
        if (point >= MAX_STEPS) {
            problems.push_back("no end after " + std::to_string(MAX_STEPS) + " steps");
            break;
        }
        std::size_t preferred = 0;
        for (std::size_t i = 0; i < can.size(); ++i)
            if (can[i] == last) preferred = i;
        const std::size_t pick = choose(point, can.size(), preferred);
        last = can[pick];
        const bool thread = last < static_cast<int>(r.actors.size());
        Actor before;
        if (thread) before = r.actors[static_cast<std::size_t>(last)];
        grant(r, last);
        settled = settle(r);
        if (thread) {
            // A look that found nothing and went back to waiting moved nothing.
            const std::lock_guard lock(r.mu);
            Actor &a = r.actors[static_cast<std::size_t>(last)];
            if (before.state == State::WAITING && a.state == State::WAITING && a.at == before.at)
                a.last_step = before.last_step;
        }
        std::unique_lock queue_lock(q->mu, std::try_to_lock);
        if (queue_lock.owns_lock() && r.closed_step == 0 && q->closed) {
            r.closed_step = r.steps;
            r.closed_ns = now_ns;
        }
    }
    if (!settled) problems.push_back(r.stuck);

    {
        const std::lock_guard lock(r.mu);
        for (const Actor &a : r.actors) {
            if (a.state == State::DONE || &a == &r.actors[0]) continue;
            problems.push_back(a.name + " never returned; held at " + a.at);
        }
        // Whatever is left runs freely now; anything it writes comes after the end.
        r.free = true;
    }
    r.cv.notify_all();
    now_ns += 1'000'000'000'000;
    for (std::thread &t : threads) t.join();
    stop_message_thread(*q);
    active = nullptr;
    if (!problems.empty()) return with_trace(r, problems);

    // ---- the checks
    std::map<std::string, const Queued *> by_text;
    for (const Queued &l : r.queued) by_text[l.text] = &l;
    std::map<std::string, int> passed;  // sink calls per line
    std::size_t written_before_count = 0;
    const SinkCall *count_line = nullptr;
    std::map<int, int> next_of_caller;
    for (const SinkCall &c : r.calls) {
        if (c.after_end) problems.push_back("written after the end returned: " + c.text);
        if (c.text.find("could not be written") != std::string::npos) {
            if (count_line != nullptr) problems.push_back("a second count line: " + c.text);
            count_line = &c;
            continue;
        }
        const auto it = by_text.find(c.text);
        if (it == by_text.end()) {
            problems.push_back("written, never queued (not whole?): " + c.text);
            continue;
        }
        if (++passed[c.text] > 1) problems.push_back("written twice: " + c.text);
        if (count_line != nullptr) problems.push_back("written after the count: " + c.text);
        const Queued &l = *it->second;
        if (r.closed_step != 0 && l.step > r.closed_step)
            problems.push_back("queued after the end took its count, written: " + c.text);
        int &next = next_of_caller[l.caller];
        if (l.index < next) problems.push_back("out of its caller's order: " + c.text);
        next = l.index + 1;
        // A write still in the sink when the end returned did not make it in time.
        if (c.outcome == Outcome::WRITE && c.done_step != 0 && c.done_step <= r.end_step)
            ++written_before_count;
    }
    std::size_t before_close = 0;
    for (const Queued &l : r.queued)
        if (r.closed_step == 0 || l.step < r.closed_step) ++before_close;
    const std::size_t lost = before_close - written_before_count;
    if (r.end_result != (lost == 0))
        problems.push_back("the end said " + std::string(r.end_result ? "true" : "false") +
                           " with " + std::to_string(lost) + " line(s) unwritten");
    if (count_line != nullptr) {
        if (lost == 0)
            problems.push_back("a count line with nothing lost: " + count_line->text);
        else if (count_line->text != unwritten_text(lost))
            problems.push_back("the count line says " + count_line->text + " for " +
                               std::to_string(lost) + " line(s) unwritten");
    } else if (lost > 0) {
        // No count line is right only when the sink kept it from its turn, or the end's last
        // deadline came first.
        bool sink_in_the_way = false;
        for (const SinkCall &c : r.calls) sink_in_the_way |= c.outcome == Outcome::STALL;
        const auto last_deadline = r.closed_ns + static_cast<std::int64_t>(LAST_SECONDS * 1e9);
        if (!sink_in_the_way && r.end_ns < last_deadline)
            problems.push_back(std::to_string(lost) +
                               " line(s) unwritten, no count line, and the end returned before "
                               "its last deadline");
    }
    if (r.queued.size() != static_cast<std::size_t>(play.callers * play.lines + play.frame_lines))
        problems.push_back("a caller's line was never queued");
    return with_trace(r, problems);
}

// Every choice sequence with at most `bound` departures from the preferred choice, depth
// first; stops at the first failing schedule.
std::size_t every_schedule(const Play &play, std::size_t bound,
                           std::vector<std::string> &problems) {
    std::vector<std::vector<std::size_t>> todo = {{}};
    std::size_t count = 0;
    while (!todo.empty()) {
        const std::vector<std::size_t> prefix = std::move(todo.back());
        todo.pop_back();
        std::vector<std::size_t> taken, sizes, preferred, spent;
        std::size_t preemptions = 0;
        const Chooser follow = [&](std::size_t point, std::size_t n, std::size_t pref) {
            const std::size_t pick = point < prefix.size() ? prefix[point] : pref;
            taken.push_back(pick);
            sizes.push_back(n);
            preferred.push_back(pref);
            spent.push_back(preemptions);
            preemptions += pick != pref ? 1 : 0;
            return pick;
        };
        ++count;
        problems = run_play(play, follow);
        if (!problems.empty()) return count;
        for (std::size_t j = taken.size(); j-- > prefix.size();)
            for (std::size_t alt = 0; alt < sizes[j]; ++alt) {
                if (alt == taken[j] || spent[j] + 1 > bound) continue;
                std::vector<std::size_t> child(taken.begin(),
                                               taken.begin() + static_cast<std::ptrdiff_t>(j));
                child.push_back(alt);
                todo.push_back(std::move(child));
            }
    }
    return count;
}

Chooser random_schedule(std::uint32_t seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](std::size_t, std::size_t n, std::size_t) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(*engine);
    };
}

using O = Outcome;

const std::vector<Play> PLAYS = {
    {"frame thread alone, the sink writes", 0, 0, 3, 4096, {}},
    {"frame thread alone, a refusal, then a stall", 0, 0, 3, 4096, {O::REFUSE, O::STALL}},
    {"frame thread alone, a queue of one, then a stall", 0, 0, 3, 1, {O::WRITE, O::STALL}},
    {"one caller, the sink refuses one", 1, 2, 1, 4096, {O::WRITE, O::REFUSE}},
    {"one caller, the sink stalls at once", 1, 2, 1, 4096, {O::STALL}},
    {"one caller, a queue of one, the count refused", 1, 2, 1, 1, {O::WRITE, O::REFUSE}},
    {"two callers, the sink writes", 2, 2, 0, 4096, {}},
    {"two callers, a queue of one, a refusal then a stall", 2, 2, 0, 1, {O::REFUSE, O::STALL}},
};

class MessageOrderings : public testing::TestWithParam<Play> {};

TEST_P(MessageOrderings, EveryScheduleWritesOrCountsEachLineOnce) {
    const Play &play = GetParam();
    std::vector<std::string> problems;
    const std::size_t schedules = every_schedule(play, PREEMPTIONS, problems);
    for (const std::string &p : problems) ADD_FAILURE() << "schedule " << schedules << ": " << p;
    if (!problems.empty()) return;
    for (std::uint32_t seed = 1; seed <= RANDOM_SCHEDULES; ++seed) {
        problems = run_play(play, random_schedule(seed));
        for (const std::string &p : problems) ADD_FAILURE() << "seed " << seed << ": " << p;
        if (!problems.empty()) return;
    }
    RecordProperty("schedules", static_cast<int>(schedules));
}

INSTANTIATE_TEST_SUITE_P(Plays, MessageOrderings, testing::ValuesIn(PLAYS),
                         [](const testing::TestParamInfo<Play> &info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

}  // namespace
