// Frame pacing and frame-rate measurement.
#pragma once

void timing_start();

// Ends a frame: waits out the rest of the target frame time, then records the frame's length.
void timing_end_frame();

// Frames per second averaged over roughly the last half second, refreshed a few times a second.
int timing_fps();
