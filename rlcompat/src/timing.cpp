// Frame pacing: the frame time covers update, drawing and the wait at the end of the frame.
#include "timing.h"

#include <cmath>
#include <ctime>

#include "raylib.h"

namespace {

constexpr int HISTORY = 128;
constexpr double FPS_WINDOW = 0.5;    // seconds averaged over
constexpr double FPS_REFRESH = 0.25;  // seconds between refreshes of the shown value
constexpr double SPIN = 0.002;        // the last part of a wait is spun, sleep is too coarse

struct Timing {
    double target;  // seconds per frame, 0 when unlimited
    double frame_start;
    float frame_time;  // length of the last finished frame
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

void sleep_for(double seconds) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

void timing_start() {
    timing.frame_start = now();
    timing.fps_refreshed_at = -1.0;
}

void timing_end_frame() {
    double t = now();
    if (timing.target > 0.0) {
        double until = timing.frame_start + timing.target;
        if (until - t > SPIN) sleep_for(until - t - SPIN);
        while ((t = now()) < until) {
        }
    }
    double length = t - timing.frame_start;
    timing.frame_start = t;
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
