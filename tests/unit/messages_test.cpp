// The queue of lines for stderr: a caller never waits for the line to be written, whatever
// the sink does; at the end the wait is bounded, and what could not be written is counted in
// one last line.
#include "log/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A sink that holds every write while its gate is shut, and can refuse them.
struct Sink {
    std::mutex mu;
    std::condition_variable cv;
    bool open = true;
    bool refuse = false;
    int held = 0;  // writes waiting at the gate now
    std::vector<std::string> written;
};

Sink *sink = nullptr;

bool gated_write(const std::string &text) {
    std::unique_lock lock(sink->mu);
    ++sink->held;
    sink->cv.notify_all();
    sink->cv.wait(lock, [] { return sink->open; });
    --sink->held;
    if (sink->refuse) return false;
    sink->written.push_back(text);
    return true;
}

class Messages : public testing::Test {
  protected:
    void SetUp() override {
        sink = &sink_;
        queue.sink = gated_write;
    }
    void TearDown() override {
        set_gate(true);
        stop_message_thread(queue);
        sink = nullptr;
    }
    void set_gate(bool open) {
        const std::lock_guard lock(sink_.mu);
        sink_.open = open;
        sink_.cv.notify_all();
    }
    void wait_until_held() {
        std::unique_lock lock(sink_.mu);
        ASSERT_TRUE(sink_.cv.wait_for(lock, 10s, [&] { return sink_.held > 0; }));
    }
    std::vector<std::string> written() {
        const std::lock_guard lock(sink_.mu);
        return sink_.written;
    }

    Sink sink_;
    MessageQueue queue;
};

TEST_F(Messages, WithoutAThreadEachLineIsWrittenAtOnce) {
    queue_message(queue, "one\n");
    queue_message(queue, "two\n");
    EXPECT_EQ(written(), (std::vector<std::string>{"one\n", "two\n"}));
    EXPECT_TRUE(flush_messages(queue, 0, 0));
}

TEST_F(Messages, AStuckSinkHoldsUpNoCallerAndTheEndWaitsABoundedTime) {
    start_message_thread(queue);
    set_gate(false);
    queue_message(queue, "first\n");
    wait_until_held();
    // The sink is stuck in a write; these return at once all the same.
    for (int i = 0; i < 5; ++i) queue_message(queue, "more\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(flush_messages(queue, 0.1, 0.05));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 5s);
    // Once the sink moves, the stuck line ends; the end has returned, so nothing after it is
    // written: not the dropped lines, not the count that never got its turn.
    set_gate(true);
    stop_message_thread(queue);
    EXPECT_EQ(written(), (std::vector<std::string>{"first\n"}));
}

TEST_F(Messages, LinesTheSinkRefusesAreCountedAtTheEnd) {
    start_message_thread(queue);
    sink_.refuse = true;
    queue_message(queue, "lost\n");
    queue_message(queue, "lost too\n");
    EXPECT_FALSE(flush_messages(queue, 5, 0.05));
    stop_message_thread(queue);
    EXPECT_TRUE(written().empty());

    // Written at once, too: counted the same way.
    sink_.refuse = false;
    MessageQueue direct;
    direct.sink = [](const std::string &) { return false; };
    queue_message(direct, "lost\n");
    EXPECT_FALSE(flush_messages(direct, 0, 0));
}

TEST_F(Messages, AFullQueueDropsAndCountsWhatComesAfter) {
    queue.limit = 2;
    start_message_thread(queue);
    set_gate(false);
    queue_message(queue, "in the sink\n");
    wait_until_held();
    for (int i = 0; i < 4; ++i) queue_message(queue, std::to_string(i) + "\n");
    set_gate(true);
    EXPECT_FALSE(flush_messages(queue, 5, 5));
    stop_message_thread(queue);
    EXPECT_EQ(written(), (std::vector<std::string>{"in the sink\n", "0\n", "1\n",
                                                   "2 messages could not be written\n"}));
}

TEST_F(Messages, LinesFromManyThreadsAreEachWrittenOnceAndWhole) {
    start_message_thread(queue);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                queue_message(queue,
                              "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
        });
    for (std::thread &p : posters) p.join();
    EXPECT_TRUE(flush_messages(queue, 10, 1));
    stop_message_thread(queue);
    std::vector<std::string> lines = written();
    ASSERT_EQ(lines.size(), 800u);
    // Each thread's lines in the order it posted them.
    std::vector<int> next(4, 0);
    for (const std::string &line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        EXPECT_EQ(i, next[t]++);
    }
}

TEST(ProcessMessages, PostedLinesAreFormattedWhole) {
    testing::internal::CaptureStderr();
    const std::string long_path(700, 'x');
    post_message("Cannot save chunk file %s: %s\n", long_path.c_str(), "File too large");
    post_message("%d chunks\n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot save chunk file " + long_path + ": File too large\n3 chunks\n");
}

// Seeded runs: posters on several threads, a sink that refuses some lines at random and a
// queue small enough to drop. However they interleave, every line is written once, refused,
// or dropped, and the last line counts exactly the refused and the dropped.
TEST(MessageCounts, EveryLineIsWrittenOrCountedOnce) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        static std::mutex mu;
        static std::vector<std::string> got;
        static std::mt19937 rng;
        static std::atomic<int> refused{0};
        got.clear();
        rng.seed(seed);
        refused = 0;
        MessageQueue q;
        q.limit = 8;
        q.sink = [](const std::string &text) {
            const std::lock_guard lock(mu);
            if (text.find("could not be written") == std::string::npos && rng() % 4 == 0) {
                ++refused;
                return false;
            }
            if (rng() % 3 == 0) std::this_thread::yield();
            got.push_back(text);
            return true;
        };
        start_message_thread(q);
        std::vector<std::thread> posters;
        for (int t = 0; t < 3; ++t)
            posters.emplace_back([&q, t] {
                for (int i = 0; i < 100; ++i) {
                    queue_message(q, std::to_string(t) + ":" + std::to_string(i) + "\n");
                    if (i % 7 == 0) std::this_thread::yield();
                }
            });
        for (std::thread &p : posters) p.join();
        const bool all = flush_messages(q, 10, 10);
        stop_message_thread(q);

        std::size_t lines = got.size();
        std::size_t counted = 0;
        if (!got.empty() && got.back().find("could not be written") != std::string::npos) {
            counted = std::stoul(got.back());
            --lines;
        }
        EXPECT_EQ(lines + counted, 300u);
        EXPECT_EQ(all, counted == 0);
        EXPECT_GE(counted, static_cast<std::size_t>(refused.load()));
        std::set<std::string> unique(got.begin(), got.begin() + static_cast<long>(lines));
        EXPECT_EQ(unique.size(), lines);  // none twice
    }
}

}  // namespace
