#include "png_file.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "log/error_text.h"

struct PngWriterState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE *file = nullptr;
    char error[256] = "";
    int file_err = 0;  // of the write or flush that failed
};

namespace {

// Fast settings: a map is written once and looked at, so speed matters more than the last
// few percent of size. Maps are rows of repeated tile blocks, which zlib finds as matches
// unfiltered; the Sub and Up filters took twice as long on a real map for under 15% less.
constexpr int ZLIB_LEVEL = 1;
constexpr int FILTER = PNG_FILTER_NONE;
constexpr std::size_t ZLIB_BUFFER = 256 * 1024;

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto *s = static_cast<PngWriterState *>(png_get_error_ptr(png));
    if (s->error[0] == '\0') std::snprintf(s->error, sizeof s->error, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto *s = static_cast<PngWriterState *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, s->file) != size) {
        s->file_err = errno != 0 ? errno : EIO;
        std::snprintf(s->error, sizeof s->error, "%s", error_text(s->file_err).c_str());
        png_error(png, s->error);
    }
}

void flush_bytes(png_structp png) {
    auto *s = static_cast<PngWriterState *>(png_get_io_ptr(png));
    if (std::fflush(s->file) != 0) {
        s->file_err = errno;
        std::snprintf(s->error, sizeof s->error, "%s", error_text(errno).c_str());
        png_error(png, s->error);
    }
}

// Every libpng call goes through one of these, each with its own setjmp and no object
// with a destructor in between, so that an error's longjmp skips nothing.
std::string begin_image(PngWriterState *s, std::uint32_t width, std::uint32_t height) {
    if (setjmp(png_jmpbuf(s->png))) return s->error;
    png_set_write_fn(s->png, s, write_bytes, flush_bytes);
    png_set_IHDR(s->png, s->info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(s->png, ZLIB_LEVEL);
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, FILTER);
    png_set_compression_buffer_size(s->png, ZLIB_BUFFER);
    png_write_info(s->png, s->info);
    return "";
}

std::string row(PngWriterState *s, const std::uint8_t *rgb) {
    if (setjmp(png_jmpbuf(s->png))) return s->error;
    png_write_row(s->png, rgb);
    return "";
}

std::string end_image(PngWriterState *s) {
    if (setjmp(png_jmpbuf(s->png))) return s->error;
    png_write_end(s->png, nullptr);
    if (std::fflush(s->file) != 0 || std::ferror(s->file)) {
        s->file_err = errno != 0 ? errno : EIO;
        return error_text(s->file_err);
    }
    return "";
}

}  // namespace

std::string png_start(PngWriter &writer, std::FILE *file, std::uint32_t width,
                      std::uint32_t height) {
    png_discard(writer);
    writer.state = new PngWriterState;
    PngWriterState *s = writer.state;
    s->file = file;
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, on_error, on_warning);
    if (s->png == nullptr) return "cannot start the PNG encoder";
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) return "cannot start the PNG encoder";
    return begin_image(s, width, height);
}

std::string png_write_row(PngWriter &writer, const std::uint8_t *rgb) {
    return row(writer.state, rgb);
}

std::string png_finish(PngWriter &writer) { return end_image(writer.state); }

int png_file_error(const PngWriter &writer) {
    return writer.state != nullptr ? writer.state->file_err : 0;
}

void png_discard(PngWriter &writer) {
    if (writer.state == nullptr) return;
    if (writer.state->png != nullptr)
        png_destroy_write_struct(&writer.state->png,
                                 writer.state->info != nullptr ? &writer.state->info : nullptr);
    delete writer.state;
    writer.state = nullptr;
}
