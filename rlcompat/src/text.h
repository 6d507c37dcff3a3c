// Text drawing with the built-in pixel font.
#pragma once

// Builds the font texture; needs the GL context.
void text_init();
