// Texture upload shared by image loading and the built-in font.
#pragma once

// Uploads RGBA8 pixels with nearest filtering, no mipmaps and clamp-to-edge; returns the id.
unsigned texture_upload(const unsigned char *rgba, int width, int height);
