// Frame pacing and frame-rate measurement.
#pragma once

void timing_start();

// With vertical sync a swap waits for the display, which paces frames when no target is set.
// A frame that is not swapped waits the display's period instead (0: it does not wait).
void timing_set_swap_period(double seconds);

// Ends a frame: waits out the rest of the target frame time, then records the frame's length.
// `swapped` tells whether the frame was swapped to the screen.
void timing_end_frame(bool swapped = true);

// Frames per second averaged over roughly the last half second, refreshed a few times a second.
int timing_fps();
