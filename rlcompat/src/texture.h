// Texture upload shared by image loading and the built-in font.
#pragma once

// Uploads 8-bit pixels of 1 (gray), 2 (gray, alpha), 3 (RGB) or 4 (RGBA) channels with nearest
// filtering, no mipmaps and repeat wrapping; returns the id. Gray samples as (g, g, g) and
// without alpha as opaque, as when it is expanded to RGBA.
unsigned texture_upload(const unsigned char *pixels, int width, int height, int channels);
