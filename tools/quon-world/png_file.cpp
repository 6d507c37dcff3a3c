#include "png_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

void append_bytes(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<std::uint8_t> *>(context);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::string write_png_file(const std::string &path, const MapImage &image) {
    // Encoded in memory first, so a failure of the encoder never leaves half a file.
    std::vector<std::uint8_t> png;
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    if (stbi_write_png_to_func(append_bytes, &png, w, h, 3, image.rgb.data(), w * 3) == 0)
        return path + ": cannot encode the picture";

    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return path + ": " + std::strerror(errno);
    std::size_t done = 0;
    int err = 0;
    while (done < png.size()) {
        const ssize_t n = write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && err == 0) err = errno;
    return err == 0 ? "" : path + ": " + std::strerror(err);
}
