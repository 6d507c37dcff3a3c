// Frame pacing at 60 fps: the layer's frame wait (a sleep to the absolute deadline) against the
// wait it replaced (the same sleep stopped 0.2 ms short, then a spin to the deadline), in
// alternating rounds of one process so a busy machine weighs on both alike. Each frame does a
// millisecond of work first, as a frame's update and drawing would. Per wait: the median and
// 99th percentile of the time between one frame's end and the next, and the CPU the wait
// itself spends per second. Writes one JSON file in Google Benchmark's layout for
// bench/report.py and prints the figures.
// Usage: quon-bench-pacing OUT.json   (QUON_PACING_ROUNDS, QUON_PACING_FRAMES per round)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "raylib.h"
#include "timing.h"

namespace {

constexpr int FPS = 60;
constexpr double TARGET = 1.0 / FPS;
constexpr double WORK = 0.001;

double clock_seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double now() { return clock_seconds(CLOCK_MONOTONIC); }
double thread_cpu() { return clock_seconds(CLOCK_THREAD_CPUTIME_ID); }

// The wait as it was, kept here only to be measured against.
struct SpinWait {
    static constexpr double SPIN = 0.0002;
    double frame_start = now();

    static void sleep_until(double deadline) {
        timespec ts;
        ts.tv_sec = static_cast<time_t>(deadline);
        ts.tv_nsec = static_cast<long>((deadline - static_cast<double>(ts.tv_sec)) * 1e9);
        if (ts.tv_nsec >= 1000000000L) ++ts.tv_sec, ts.tv_nsec -= 1000000000L;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }

    void end_frame() {
        double t = now();
        const double until = frame_start + TARGET;
        if (until - t > SPIN) sleep_until(until - SPIN);
        while ((t = now()) < until) {
        }
        frame_start = t;
    }
};

struct Samples {
    std::vector<double> frames;  // seconds from one frame's end to the next
    double wait_cpu = 0, elapsed = 0;
};

void work() {
    const double until = now() + WORK;
    while (now() < until) {
    }
}

// One round of `frames` frames; the first frame's end only starts the clock.
template <typename EndFrame>
void round(int frames, Samples &out, EndFrame end_frame) {
    end_frame();
    double last = now();
    const double start = last;
    for (int i = 0; i < frames; ++i) {
        work();
        const double cpu0 = thread_cpu();
        end_frame();
        out.wait_cpu += thread_cpu() - cpu0;
        const double t = now();
        out.frames.push_back(t - last);
        last = t;
    }
    out.elapsed += last - start;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

int env_int(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::string entry(const char *name, const Samples &s, int rounds) {
    const double median = percentile(s.frames, 0.5), p99 = percentile(s.frames, 0.99);
    const double worst = percentile(s.frames, 1.0);
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", "
                  "\"frames\": %zu, \"rounds\": %d, \"frame_ns_median\": %.0f, "
                  "\"frame_ns_p99\": %.0f, \"frame_ns_max\": %.0f, \"fps\": %.2f, "
                  "\"wait_cpu_ms_per_second\": %.3f}",
                  name, name, s.frames.size(), rounds, median * 1e9, p99 * 1e9, worst * 1e9,
                  static_cast<double>(s.frames.size()) / s.elapsed, s.wait_cpu * 1e3 / s.elapsed);
    std::printf("%-22s median %.3f ms  p99 %.3f ms  max %.3f ms  %.2f fps  wait CPU %.2f ms/s\n",
                name, median * 1e3, p99 * 1e3, worst * 1e3,
                static_cast<double>(s.frames.size()) / s.elapsed, s.wait_cpu * 1e3 / s.elapsed);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }
    const int rounds = env_int("QUON_PACING_ROUNDS", 4);
    const int frames = env_int("QUON_PACING_FRAMES", 150);
    // The layer's wait, with the timer slack it sets when a window opens.
    SetTargetFPS(FPS);
    timing_start();
    Samples sleep_only, spin;
    for (int r = 0; r < rounds; ++r) {
        round(frames, sleep_only, [] { timing_end_frame(); });
        SpinWait old;
        round(frames, spin, [&] { old.end_frame(); });
    }
    const std::string a = entry("BM_FramePacingSleep", sleep_only, rounds);
    const std::string b = entry("BM_FramePacingSpin", spin, rounds);
    FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "{\"benchmarks\": [\n  %s,\n  %s\n]}\n", a.c_str(), b.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
