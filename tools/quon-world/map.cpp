#include "map.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "entries.h"
#include "map_size.h"
#include "png_file.h"
#include "render.h"
#include "tileset_image.h"
#include "world/chunk_file.h"
#include "world/disk/reader.h"
#include "world/paths.h"

namespace {

// Below this many chunks reading is over too soon for a progress line to help.
constexpr std::size_t PROGRESS_MIN_CHUNKS = 300;
constexpr std::size_t PROGRESS_EVERY = 100;

int fail(int status, const std::string &message) {
    std::fprintf(stderr, "quon-world: %s\n", message.c_str());
    return status;
}

std::string parent_dir(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when writing `path` would land in `dir` or anywhere below it, links resolved: an
// existing output that is a link counts where it points.
bool writes_into(const std::string &path, const std::string &dir) {
    struct stat target;
    if (stat(dir.c_str(), &target) != 0) return false;
    char resolved[PATH_MAX];
    std::string start;
    if (realpath(path.c_str(), resolved) != nullptr)
        start = parent_dir(resolved);
    else if (realpath(parent_dir(path).c_str(), resolved) != nullptr)
        start = resolved;
    else
        return false;
    for (std::string at = start;; at = parent_dir(at)) {
        struct stat st;
        if (stat(at.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            return true;
        if (at == "/") return false;
    }
}

// The reader has the last word, as it has for the game.
bool drawable(const Entry &e) {
    return e.file_kind == FileKind::REGULAR && e.name_kind == NameKind::CHUNK &&
           e.size >= static_cast<std::int64_t>(CHUNK_FILE_BYTES);
}

ChunkBounds bounds_of(const std::vector<const Entry *> &chunks) {
    ChunkBounds b{chunks[0]->coord.x, chunks[0]->coord.y, chunks[0]->coord.x, chunks[0]->coord.y};
    for (const Entry *e : chunks) {
        b.min_x = std::min(b.min_x, e->coord.x);
        b.min_y = std::min(b.min_y, e->coord.y);
        b.max_x = std::max(b.max_x, e->coord.x);
        b.max_y = std::max(b.max_y, e->coord.y);
    }
    return b;
}

std::string too_big_message(const ChunkBounds &b, int scale) {
    const auto side = [&](std::int64_t lo, std::int64_t hi) {
        return std::to_string(map_side(lo, hi, scale));
    };
    std::string m = "the map would be " + side(b.min_x, b.max_x) + " x " + side(b.min_y, b.max_y) +
                    " pixels at scale " + std::to_string(scale) + " (" +
                    std::to_string(chunk_span(b.min_x, b.max_x)) + " x " +
                    std::to_string(chunk_span(b.min_y, b.max_y)) + " chunks), over the limit of " +
                    std::to_string(MAX_MAP_SIDE) + " pixels a side and " +
                    std::to_string(MAX_MAP_PIXELS) + " in all";
    const int fits = largest_fitting_scale(b);
    if (fits > 0) return m + "; --scale " + std::to_string(fits) + " would fit";
    return m + "; it does not fit even at --scale 1";
}

void show_progress(std::size_t done, std::size_t total) {
    std::fprintf(stderr, "\rreading chunks: %zu/%zu", done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

int run_map(const MapOptions &options) {
    ChunksDir dir;
    const std::string error = list_chunks_dir(options.world_dir, dir);
    if (!error.empty()) return fail(2, error);
    if (writes_into(options.output, options.world_dir))
        return fail(2, options.output + ": refusing to write into the world " + options.world_dir);

    TilesetImage tileset;
    const std::string tiles_error = load_tileset_image(options.tiles, tileset);
    if (!tiles_error.empty()) return fail(2, "cannot read the tileset: " + tiles_error);

    std::vector<const Entry *> chunks;
    for (const Entry &e : dir.entries)
        if (drawable(e)) chunks.push_back(&e);
    std::size_t skipped = dir.entries.size() - chunks.size();
    if (chunks.empty()) return fail(1, dir.path + ": no chunk files to draw");

    const ChunkBounds b = bounds_of(chunks);
    if (!map_fits(b, options.scale)) return fail(2, too_big_message(b, options.scale));

    const std::size_t n = static_cast<std::size_t>(options.scale);
    const std::size_t chunk_px = CHUNK_SIZE * n;
    MapImage image;
    image.width = map_side(b.min_x, b.max_x, options.scale);
    image.height = map_side(b.min_y, b.max_y, options.scale);
    image.rgb.assign(image.width * image.height * 3, 0);

    TilePainter painter{&tileset, options.scale, {}};
    const bool progress = !options.quiet && chunks.size() > PROGRESS_MIN_CHUNKS;
    ChunkBytes bytes;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Entry &e = *chunks[i];
        if (read_chunk_file(join_path(dir.path, e.name), bytes).state == ChunkFileState::WHOLE) {
            // Placed by its name, as the game places a chunk by the file it loads it from.
            const std::size_t left = chunk_span(b.min_x, e.coord.x) - 1;
            const std::size_t top = chunk_span(b.min_y, e.coord.y) - 1;
            paint_chunk(painter, decode_chunk(bytes), image, left * chunk_px, top * chunk_px);
        } else {
            ++skipped;
        }
        if (progress && ((i + 1) % PROGRESS_EVERY == 0 || i + 1 == chunks.size()))
            show_progress(i + 1, chunks.size());
    }
    if (skipped > 0)
        std::fprintf(stderr,
                     "quon-world: skipped %zu %s that %s not whole chunk files; see 'quon-world "
                     "check'\n",
                     skipped, skipped == 1 ? "entry" : "entries", skipped == 1 ? "is" : "are");

    const std::string write_error = write_png_file(options.output, image);
    if (!write_error.empty()) return fail(1, write_error);
    return 0;
}
