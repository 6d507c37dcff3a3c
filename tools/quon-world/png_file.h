// Writing a map picture as an RGB PNG, one row at a time, so that no more than a row of it
// is ever held here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct PngWriterState;

struct PngWriter {
    PngWriterState *state = nullptr;
};

// Starts a width x height picture on `file`, which stays the caller's to close. Returns ""
// or what went wrong; after an error only png_discard may follow.
std::string png_start(PngWriter &writer, std::FILE *file, std::uint32_t width,
                      std::uint32_t height);

// One row of width x 3 bytes, top row first.
std::string png_write_row(PngWriter &writer, const std::uint8_t *rgb);

// Ends the picture after its last row and flushes `file`.
std::string png_finish(PngWriter &writer);

// After an error: the errno of the failed write or flush of `file`, or 0 when the error was
// not the file's.
int png_file_error(const PngWriter &writer);

// Frees the writer; safe at any point, also after an error or png_finish.
void png_discard(PngWriter &writer);
