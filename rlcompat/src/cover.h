// Whether a set of quads hides the whole framebuffer, so a clear before them shows nowhere.
#pragma once

#include "batch.h"

// True when quads [0, count), under the view (a, b, c, d, tx, ty) and in screen pixels, cover
// every pixel centre of [0, width) x [0, height), by a margin that no rounding on the GPU can
// take back. Only views without rotation are judged; others, and quad sets too irregular to
// judge cheaply, give false.
bool quads_cover(const QuadRecord *quads, int count, const float view[6], int width, int height);

// How many checks so far went the sorting way, for tests: a tile field never should.
extern int g_cover_sorted_checks;
