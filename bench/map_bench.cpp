// quon-world map of a 15 x 15 chunk world at scale 16 (7680 x 7680 pixels) against zlib at
// level 1 compressing the same raw image in the same run.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "map.h"
#include "support/bench_dir.h"
#include "support/map_world.h"
#include "support/paired.h"

namespace {

// Decodes in two libpng steps: the first reads the header into image, the second fills the buffer
// sized from it. Either failing throws, so width and height are set only on success.
std::vector<std::uint8_t> read_rgb(const std::string &path, std::uint32_t &width,
                                   std::uint32_t &height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        throw std::runtime_error("cannot read " + path);
    // Must be set before PNG_IMAGE_SIZE, which derives the byte count from it: three bytes a
    // pixel, so 7680 x 7680 gives 176,947,200.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // Row stride 0 means rows packed without padding, so zlib is fed pixel bytes only.
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0)
        throw std::runtime_error("cannot decode " + path);
    width = image.width;
    height = image.height;
    return rgb;
}

// Throws on a non-zero result, so a failed run is never timed as a quick one.
struct MapRun {
    MapOptions options;
    void prepare() {}
    double step() {
        return seconds_of([&] {
            if (run_map(options) != 0) throw std::runtime_error("quon-world map failed");
        });
    }
};

// Compresses the whole image through a small output buffer, as a streaming writer would.
struct ZlibRun {
    // Not owned: it must be set before step() and outlive this object.
    const std::vector<std::uint8_t> *raw = nullptr;
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(256 * 1024);
    std::size_t compressed = 0;
    void prepare() {}
    double step() {
        // Setting up and freeing the deflate state count towards the time.
        return seconds_of([&] {
            z_stream z = {};
            deflateInit(&z, 1);
            z.next_in = const_cast<Bytef *>(raw->data());
            z.avail_in = static_cast<uInt>(raw->size());
            compressed = 0;
            int status = Z_OK;
            // With Z_FINISH, deflate returns Z_OK while output remains, so each pass reuses the
            // buffer until Z_STREAM_END.
            while (status != Z_STREAM_END) {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                status = deflate(&z, Z_FINISH);
                // The last pass seldom fills the buffer, so its unused tail is subtracted.
                compressed += out.size() - z.avail_out;
            }
            deflateEnd(&z);
            benchmark::DoNotOptimize(compressed);
        });
    }
};

void BM_Map15x15Scale16(benchmark::State &state) {
    BenchDir dir;
    write_map_bench_world(dir.path() + "/w");
    MapRun map;
    map.options.world_dir = dir.path() + "/w";
    map.options.output = dir.path() + "/map.png";
    map.options.tiles = QUON_BENCH_TILESET;
    map.options.scale = MAP_BENCH_SCALE;
    map.options.quiet = true;
    // Writes the PNG that read_rgb decodes next, so both sides work on the same pixels.
    map.step();
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> raw = read_rgb(map.options.output, width, height);
    ZlibRun zlib;
    zlib.raw = &raw;
    run_paired(state, map, zlib);

    struct stat st;
    stat(map.options.output.c_str(), &st);
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["png_bytes"] = static_cast<double>(st.st_size);
    state.counters["zlib_bytes"] = static_cast<double>(zlib.compressed);
}
BENCHMARK(BM_Map15x15Scale16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
