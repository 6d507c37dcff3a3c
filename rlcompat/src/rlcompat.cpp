// placeholder until the layer lands
#include "raylib.h"
