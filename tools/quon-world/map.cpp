#include "map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "entries.h"
#include "map_output.h"
#include "map_plan.h"
#include "png_file.h"
#include "render.h"
#include "stdout_end.h"
#include "tileset_image.h"
#include "world/chunk_file.h"
#include "world/disk/disk.h"
#include "world/paths.h"

namespace {

// Below this many chunks reading is over too soon for a progress line to help.
constexpr std::size_t PROGRESS_MIN_CHUNKS = 300;
constexpr std::size_t PROGRESS_EVERY = 100;

int fail(int status, const std::string &message) {
    std::fprintf(stderr, "quon-world: %s\n", message.c_str());
    return status;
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

std::string region_text(const ChunkBounds &b) {
    return std::to_string(b.min_x) + "," + std::to_string(b.min_y) + "," + std::to_string(b.max_x) +
           "," + std::to_string(b.max_y);
}

std::string too_big_message(const ChunkBounds &b, int scale) {
    const std::uint64_t w = map_side(b.min_x, b.max_x, scale);
    const std::uint64_t h = map_side(b.min_y, b.max_y, scale);
    const bool side = w > MAX_MAP_SIDE || h > MAX_MAP_SIDE;
    // w and h saturate far below 2^32, so their product cannot overflow.
    const bool total = w * h > MAX_MAP_PIXELS;
    std::string limit;
    if (side) limit = std::to_string(MAX_MAP_SIDE) + " pixels a side";
    if (side && total) limit += " and ";
    if (total) limit += std::to_string(MAX_MAP_PIXELS) + " pixels (64 Mpx) in all";
    std::string m = "the map would be " + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels at scale " + std::to_string(scale) + " (" +
                    std::to_string(chunk_span(b.min_x, b.max_x)) + " x " +
                    std::to_string(chunk_span(b.min_y, b.max_y)) + " chunks";
    if (total && !side) m += ", " + std::to_string(w * h) + " pixels in all";
    m += "), over the limit" + std::string(side && total ? "s" : "") + " of " + limit;
    const int fits = largest_fitting_scale(b);
    if (fits > 0) return m + "; --scale " + std::to_string(fits) + " would fit";
    return m + "; it does not fit even at --scale 1";
}

// "12 of 169 chunks in the map are saved; 157 are empty: try --region -1,-1,1,1". Said only
// when the largest group of touching chunks has a smaller box than the map: when it fills the
// box, no region would show it in less.
void advise_region(const MapPlan &plan, const ChunkBounds &b, std::size_t planned) {
    const std::uint64_t all = chunk_span(b.min_x, b.max_x) * chunk_span(b.min_y, b.max_y);
    const std::uint64_t empty = all - planned;
    if (empty * 2 <= all) return;
    const ChunkBounds group = largest_group(plan);
    if (group == b) return;
    std::fprintf(stderr,
                 "quon-world: %zu of %llu chunks in the map are saved; %llu are empty: try "
                 "--region %s\n",
                 planned, static_cast<unsigned long long>(all),
                 static_cast<unsigned long long>(empty), region_text(group).c_str());
}

void report_skipped(std::size_t damaged, std::size_t not_chunks) {
    std::string m;
    if (damaged > 0)
        m = std::to_string(damaged) + (damaged == 1 ? " chunk is" : " chunks are") +
            " damaged (drawn magenta)";
    if (not_chunks > 0)
        m += (m.empty() ? "skipped " : "; skipped ") + std::to_string(not_chunks) +
             (not_chunks == 1 ? " entry that is not a chunk file"
                              : " entries that are not chunk files");
    if (!m.empty()) std::fprintf(stderr, "quon-world: %s; see 'quon-world check'\n", m.c_str());
}

void show_progress(std::size_t done, std::size_t total) {
    std::fprintf(stderr, "\rreading chunks: %zu/%zu", done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

struct Progress {
    bool on = false;
    std::size_t done = 0;
    std::size_t total = 0;

    void step() {
        ++done;
        if (on && (done % PROGRESS_EVERY == 0 || done == total)) show_progress(done, total);
    }
};

// Draws one chunk row after another, each into a buffer of one pixel row, and hands every
// pixel row to the encoder as soon as it is whole. Returns "" or the encoder's error.
std::string draw_rows(const MapPlan &plan, const ChunksDir &dir, const ChunkBounds &b,
                      TilePainter &painter, PngWriter &png, Progress &progress,
                      std::size_t &damaged) {
    const std::size_t n = static_cast<std::size_t>(painter.scale);
    const std::size_t chunk_px = CHUNK_SIZE * n;
    const std::size_t columns = chunk_span(b.min_x, b.max_x);
    const std::size_t chunk_rows = chunk_span(b.min_y, b.max_y);
    std::vector<std::uint8_t> row(columns * chunk_px * 3);
    std::vector<PaintedChunk> painted(columns);
    std::vector<bool> drawn(columns);
    ChunkBytes bytes;

    for (std::size_t k = 0; k < chunk_rows; ++k) {
        const std::int64_t cy = b.min_y + static_cast<std::int64_t>(k);
        trim_blocks(painter);
        fill_row(MISSING_COLOUR, columns * chunk_px, row.data());
        std::fill(drawn.begin(), drawn.end(), false);
        for (auto it = plan.chunks.lower_bound({cy, b.min_x});
             it != plan.chunks.end() && it->first.first == cy && it->first.second <= b.max_x;
             ++it) {
            const std::size_t col = chunk_span(b.min_x, it->first.second) - 1;
            bool sound = false;
            if (it->second.state == ChunkState::SAVED) {
                // Placed by its name, as the game places a chunk by the file it loads it from.
                sound = read_chunk_file(join_path(dir.path, it->second.entry->name), bytes).state ==
                        ChunkFileState::WHOLE;
                if (sound) prepare_chunk(painter, decode_chunk(bytes), painted[col]);
                progress.step();
            }
            if (sound) {
                drawn[col] = true;
            } else {
                ++damaged;
                fill_row(DAMAGED_COLOUR, chunk_px, &row[col * chunk_px * 3]);
            }
        }
        for (std::size_t r = 0; r < chunk_px; ++r) {
            for (std::size_t col = 0; col < columns; ++col)
                if (drawn[col])
                    paint_chunk_row(painted[col], painter.scale, static_cast<int>(r),
                                    &row[col * chunk_px * 3]);
            const std::string error = png_write_row(png, row.data());
            if (!error.empty()) return error;
        }
    }
    return "";
}

// Which chunks the map shows, inside which box. Returns 0, or the status of a map that is not
// to be drawn (said on stderr): nothing of the world in it, or too big.
int plan_box(const MapOptions &options, const ChunksDir &dir, MapPlan &plan, ChunkBounds &b,
             ChunkCounts &inside) {
    plan = plan_map(dir);
    const bool any = plan_bounds(plan, b);
    if (options.has_region) b = options.region;
    inside = any ? count_inside(plan, b) : ChunkCounts{};
    // Damaged chunks alone make no map: there must be something of the world to see.
    if (inside.planned == inside.damaged)
        return fail(1, dir.path + ": no chunk files to draw" +
                           (options.has_region ? " in --region " + region_text(b) : ""));
    if (!map_fits(b, options.scale)) return fail(2, too_big_message(b, options.scale));
    return 0;
}

// Flat colours need no tileset, so a small map draws without one. Returns 0 or 2.
int load_tileset_for(const MapOptions &options, TilesetImage &tileset) {
    if (options.scale < TILESET_MIN_SCALE) return 0;
    const std::string error = load_tileset_image(options.tiles, tileset);
    return error.empty() ? 0 : fail(2, "cannot read the tileset: " + error);
}

Progress progress_for(const MapOptions &options, const ChunkCounts &inside) {
    Progress progress;
    progress.total = inside.planned - inside.damaged;
    progress.on = !options.quiet && progress.total > PROGRESS_MIN_CHUNKS && isatty(STDERR_FILENO);
    return progress;
}

// 0 for a picture written whole; otherwise the failure, said once.
int written_status(const std::string &png_error, int file_err, const MapOutput &output) {
    if (png_error.empty()) return 0;
    if (output.to_stdout && file_err != 0) {
        note_stdout_error(file_err);  // reported with every other failure to write stdout
        return 1;
    }
    return fail(1, (output.to_stdout ? std::string("stdout") : output.path) + ": " + png_error);
}

// Draws the box into the output as a PNG, then counts on stderr what it could not draw.
int encode_map(const MapOptions &options, const ChunksDir &dir, const MapPlan &plan,
               const ChunkBounds &b, const ChunkCounts &inside, const TilesetImage &tileset,
               MapOutput &output) {
    PngWriter png;
    const std::uint64_t width = map_side(b.min_x, b.max_x, options.scale);
    const std::uint64_t height = map_side(b.min_y, b.max_y, options.scale);
    std::string png_error = png_start(png, output.file, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height));
    TilePainter painter{&tileset, options.scale, {}, {}, 0};
    Progress progress = progress_for(options, inside);
    std::size_t damaged = 0;
    if (png_error.empty()) png_error = draw_rows(plan, dir, b, painter, png, progress, damaged);
    if (png_error.empty()) png_error = png_finish(png);
    const int file_err = png_file_error(png);
    png_discard(png);
    report_skipped(damaged, plan.not_chunks);
    return written_status(png_error, file_err, output);
}

int draw_map(const MapOptions &options, MapOutput &output) {
    ChunksDir dir;
    const std::string error = list_chunks_dir(options.world_dir, dir);
    if (!error.empty()) return fail(2, error);
    MapPlan plan;
    ChunkBounds b;
    ChunkCounts inside;
    if (const int status = plan_box(options, dir, plan, b, inside)) return status;
    TilesetImage tileset;
    if (const int status = load_tileset_for(options, tileset)) return status;
    if (!options.has_region && !options.quiet) advise_region(plan, b, inside.planned);
    return encode_map(options, dir, plan, b, inside, tileset, output);
}

}  // namespace

int run_map(const MapOptions &options) {
    // The output is settled before any work, so a map that cannot be written fails at once.
    if (options.output != "-" && writes_into(options.output, options.world_dir))
        return fail(2, options.output + ": refusing to write into the world " + options.world_dir);
    MapOutput output;
    const std::string open_error = open_map_output(options.output, output);
    if (!open_error.empty()) return fail(options.output == "-" ? 2 : 1, open_error);

    const int status = draw_map(options, output);
    if (status != 0) {
        discard_map_output(output);
        return status;
    }
    const std::string commit_error = commit_map_output(output);
    if (!commit_error.empty()) return fail(1, commit_error);
    return 0;
}
