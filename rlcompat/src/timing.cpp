// Frame pacing: the frame time covers update, drawing and the wait at the end of the frame.
// Each frame's time is the difference of two successive readings of the clock after the wait,
// so the frame times add up to the time that passed; the deadlines keep the pace apart from it.
#include "timing.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cmath>
#include <ctime>

#include "raylib.h"

namespace {

constexpr int HISTORY = 128;
constexpr double FPS_WINDOW = 0.5;    // seconds averaged over
constexpr double FPS_REFRESH = 0.25;  // seconds between refreshes of the shown value
// The wait sleeps to the frame's absolute deadline and nothing else: with the timer slack
// lowered the wake-up lands within tens of microseconds of it (bench/frame_pacing.cpp shows
// the frame times), and a spin to close that gap would burn a core for every frame.
constexpr unsigned long TIMER_SLACK_NS = 1000;

struct Timing {
    double target;          // seconds per frame, 0 when unlimited
    double swap_period;     // what a swap waits with vertical sync, 0 without
    double last_end;        // the clock after the last frame's wait
    double deadline_start;  // what the next frame's deadline counts from
    float frame_time;       // length of the last finished frame
    double history[HISTORY];
    int history_count;
    int history_next;
    double fps_refreshed_at;
    int fps;
};

Timing timing;

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// An absolute deadline does not drift when a signal cuts the sleep short and it is resumed.
void sleep_until(double deadline) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline);
    ts.tv_nsec = static_cast<long>((deadline - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

void timing_start() {
    // The default slack (50 us) lets the kernel wake the frame's thread late; frames end on it.
    prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
    timing.last_end = now();
    timing.deadline_start = timing.last_end;
    timing.fps_refreshed_at = -1.0;
}

void timing_set_swap_period(double seconds) { timing.swap_period = seconds; }

void timing_end_frame(bool swapped) {
    double t = now();
    double next_start = t;
    // The deadline paces every frame alike, swapped or not. Without a target only the swap
    // paced the frames; a frame left out waits as long as its swap would have.
    const double target =
        timing.target > 0.0 ? timing.target : (swapped ? 0.0 : timing.swap_period);
    if (target > 0.0) {
        const double until = timing.deadline_start + target;
        if (t < until) {
            sleep_until(until);
            t = now();
            // The next deadline counts from this one, not from the wake-up just after it, so
            // the wake-up's lateness does not slow the pace.
            next_start = until;
        }
        // A frame that overran starts the next one afresh, no catching up.
    }
    const double length = t - timing.last_end;
    timing.last_end = t;
    timing.deadline_start = next_start;
    timing.frame_time = static_cast<float>(length);
    timing.history[timing.history_next] = length;
    timing.history_next = (timing.history_next + 1) % HISTORY;
    if (timing.history_count < HISTORY) ++timing.history_count;
}

int timing_fps() {
    double t = now();
    if (timing.fps_refreshed_at >= 0.0 && t - timing.fps_refreshed_at < FPS_REFRESH) {
        return timing.fps;
    }
    timing.fps_refreshed_at = t;
    double sum = 0.0;
    int frames = 0;
    for (int i = 1; i <= timing.history_count && sum < FPS_WINDOW; ++i) {
        sum += timing.history[(timing.history_next - i + HISTORY) % HISTORY];
        ++frames;
    }
    timing.fps = sum > 0.0 ? static_cast<int>(std::lround(frames / sum)) : 0;
    return timing.fps;
}

extern "C" {

void SetTargetFPS(int fps) { timing.target = fps > 0 ? 1.0 / fps : 0.0; }
float GetFrameTime(void) { return timing.frame_time; }

}  // extern "C"
