// The writer thread beside the frame, in every ordering. Each play below is a short script of
// frame events (plant, drop and load a chunk, step across a border, poll, a fault that starts
// or heals, the world moved or replaced, quit) against the in-memory disk, with the writer
// thread held at each of its file-system calls and turns. The play runs against every
// interleaving of its events with the writer's steps that preempts the writer at most twice
// (depth first), and against seeded random schedules beyond that. After every schedule:
// - every load returned the newest image of its chunk;
// - nothing counted done (no longer held by the layer) is less than durable on the disk;
// - after quit every chunk file holds its newest image, or the quit report names it, and on a
//   disk that works again at quit the report is empty;
// - a damaged file is never written, and only ever moved aside; another world's files keep
//   their bytes;
// - no call of the writer changed anything outside the chunks directory it locked;
// - no temporary file is left behind without a word.
// Plays with read-ahead on run its reads on a reader thread of the test's, held at each of its
// seam calls as the writer is: the start of a read (taking the next chunk asked for) and each
// of its calls are steps too, so frame events and the writer's calls fall inside a read. Then
// also:
// - no read starts on a chunk whose newest image the writer holds, nor on one outside the area
//   of the last hint, so read-ahead never keeps more chunks than the area has;
// - a damaged or unreadable file read ahead is reported once, by the load that meets it;
// - the frame thread makes no file-system call (but in the loads of tests that wait);
// - a tree planted is in its chunk once the chunk is in, on its way or not.
// Plays that begin with the game's start run the writer's start job beside the first frames:
// no save is renamed into place before the start's directories are durable, and nothing is
// written before the lock is taken (checked in every play). Plays with another program (a
// file renamed into place, over a file, or removed, while its chunk is neither loaded nor held
// by the layer) expect a load to find what is there now; and a chunk dropped and saved while
// wanted ahead is not read again before its load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash_fs.h"
#include "game/status.h"
#include "player/movement.h"
#include "player/player.h"
#include "player/streaming.h"
#include "world/chunk_file.h"
#include "world/coords.h"
#include "world/disk/disk.h"
#include "world/disk/disk_hooks.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/paths.h"
#include "world/world.h"
#include "writer_schedule.h"

namespace {

using crash_fs::CrashFs;
using Bytes = std::vector<unsigned char>;
using Coord = std::pair<std::int64_t, std::int64_t>;

constexpr const char *WORLD_DIR = "data/worlds/test_world";
constexpr const char *CHUNKS_DIR = "data/worlds/test_world/chunks";
// Under a thread sanitizer, whose point is the races of each step rather than the orderings,
// every call costs many times more: fewer schedules keep the run short.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t PREEMPTIONS = 1;
constexpr std::uint32_t RANDOM_SCHEDULES = 60;
#else
constexpr std::size_t PREEMPTIONS = 2;
constexpr std::uint32_t RANDOM_SCHEDULES = 600;
#endif

// The layer's clock, moved on by the plays' polls.
std::atomic<std::int64_t> now_ms{0};
std::chrono::steady_clock::time_point fake_now() {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
}

Bytes bytes_of(const ChunkBytes &image) { return {image.begin(), image.end()}; }

Bytes encoded(const Chunk &chunk) {
    ChunkBytes image;
    encode_chunk(chunk, image);
    return bytes_of(image);
}

Bytes generated(Coord c) { return encoded(generate_chunk(c.first, c.second)); }

std::string name_of(Coord c) { return chunk_file_name(c.first, c.second); }

enum class Fault {
    TEMP_FSYNC_EIO,    // the fsync of every save's temporary file fails
    ASIDE_EACCES,      // moving a damaged file aside is refused
    EINTR_EVERYWHERE,  // every call is cut short by a signal once, close aside: no failure
    DIR_FSYNC_EIO,     // the fsync of the chunks directory fails
    READ_EIO,          // reading a play's unreadable chunk files fails
};

// The most chunks read-ahead keeps: the ring around the player's block and two lines ahead
// of it.
constexpr std::size_t READ_AHEAD_IMAGES = 26;

// A file the writer must leave alone: its node keeps its bytes, at its name or, when it may be
// set aside, at a set-aside name beside it.
struct Kept {
    std::string dir;
    std::string name;
    std::uint64_t node = 0;
    Bytes bytes;
    bool may_set_aside = false;
};

struct Run {
    CrashFs disk = crash_fs::empty_fs();
    World w;
    std::set<Fault> faults;
    bool in_place = true;          // the world directory is at its path, the one the game locked
    bool replaced = false;         // another world has stood at the path since
    std::set<Coord> changed_away;  // chunks changed while the world was away from its path
    std::set<Coord> unsaved;       // what the layer last named as on no disk
    std::uint64_t chunks_node = 0;
    std::map<Coord, Bytes> expected;  // the newest image of every chunk the play has seen
    std::vector<Kept> kept;
    std::vector<std::string> problems;
    Player player{};
    std::set<std::string> unreadable;  // chunk file names whose reads fail under READ_EIO
    // Read-ahead: the area of the last hint, and every chunk read since that the layer may
    // still keep (read, and not loaded, saved, dropped or let go of since).
    bool have_area = false;
    ChunkCoord centre{0, 0};
    Coord tile{0, 0};  // of the last hint
    std::set<Coord> area;
    std::set<Coord> kept_ahead;
    // Loads that met a damaged or unreadable file, by chunk file name: each owes one report.
    std::map<std::string, int> damaged_loads;
    std::map<std::string, int> unreadable_loads;
    // A read the store waits for: what it met, for the load that takes it at a later frame.
    std::optional<Coord> load_reading;
    std::map<Coord, bool> load_read_damaged;
    std::map<Coord, bool> load_read_unreadable;
    // Chunks whose file was mended while the layer held an image of them, which it keeps.
    std::set<Coord> mended_while_held;
    // The game's start in the play: its directories are checked durable at every save's
    // rename, and the writer is confined to the chunks directory once it is made.
    bool starts = false;
    schedule::WriterSchedule *writer = nullptr;
    std::vector<Coord> trees;                           // every tile a tree was planted on
    std::map<Coord, std::vector<Coord>> waiting_trees;  // trees waiting for chunks on their way
    // Saves whose image read-ahead keeps as what the file holds: reads of the file (opens by
    // the reader) counted when the save was collected, until the chunk is loaded.
    std::map<Coord, std::size_t> kept_since;
    std::set<Coord> held_before;  // of the play's kept_saves, those the layer held
};

struct Event {
    std::string name;
    std::function<void(Run &)> act;
    bool asks_reads = false;       // may give read-ahead something to read
    std::optional<Coord> saves{};  // the chunk it saves, beside those it loads and drops
    std::optional<Coord> tree{};   // the tile it plants a tree on
    bool reads_here = false;       // waits for its reads on the frame thread (tools, tests)
};

// How a play ends: the quit waited for at once (disk_finish), or as the game takes it, a frame
// at a time while the writer goes on (begin, polls, end), or given up part-way, as a second
// request does (disk_abandon).
// The game's own quit goes through the store: begin_finish_world, then finish_world_poll a
// frame at a time (with the reader going on: trees on chunks on their way wait for them), or
// abandon_world, which names those trees too.
enum class QuitWay { AT_ONCE, FRAME_BY_FRAME, ABANDONED, WORLD_FRAMES, WORLD_ABANDONED };

struct Play {
    std::string name;
    // On disk before the game starts: whole chunk files, and damaged ones.
    std::vector<Coord> whole;
    std::vector<Coord> damaged;
    std::vector<Coord> loaded;  // loaded, and their saves written, before the play begins
    std::vector<Event> events;  // the last is the quit
    QuitWay quit_way = QuitWay::AT_ONCE;
    // The most times the writer may rename a new file onto a chunk's name in any schedule.
    std::map<Coord, int> most_renames{};
    // The play begins with the game's start: the data directories made but not yet durable,
    // and the world's start the writer's first job, beside the first events.
    bool starts = false;
    std::vector<std::string> strays{};  // stray temporary files in the chunks directory
    // Chunks dropped and saved whose save's image read-ahead is to keep: never read again.
    std::vector<Coord> kept_saves{};
    // Whole chunk files without the tree the generator puts in every chunk (so a tree planted
    // there changes the file).
    std::vector<Coord> bare{};
};

// Read-ahead in a play: on, its reads steps of the schedule; and whole chunk files whose reads
// fail while READ_EIO stands.
struct Reads {
    bool on = false;
    std::vector<Coord> unreadable;
};

// The layer followed a hint at tile (tx, ty): what it may read now, and what it let go of.
// A ring hint in the chunk of the last hint keeps its chunks (only their order changes).
void set_area(Run &r, std::int64_t tx, std::int64_t ty, bool with_block) {
    const ChunkCoord centre = place_of_tile(tx, ty).chunk;
    // After a step along one axis, two lines ahead of the ring as well.
    const int dx =
        r.have_area ? static_cast<int>(std::clamp<std::int64_t>(tx - r.tile.first, -1, 1)) : 0;
    const int dy =
        r.have_area ? static_cast<int>(std::clamp<std::int64_t>(ty - r.tile.second, -1, 1)) : 0;
    const bool ahead = !with_block && (dx != 0) != (dy != 0);
    r.have_area = true;
    r.centre = centre;
    r.tile = {tx, ty};
    r.area.clear();
    for (std::int64_t ox = -4; ox <= 4; ++ox)
        for (std::int64_t oy = -4; oy <= 4; ++oy) {
            const std::int64_t reach = std::max(std::abs(ox), std::abs(oy));
            const std::int64_t along = ox * dx + oy * dy;
            const std::int64_t across = dx != 0 ? oy : ox;
            const bool in_ring = reach == 2 || (with_block && reach < 2);
            const bool in_ahead = ahead && along > 2 && along <= 4 && std::abs(across) <= 2;
            if (in_ring || in_ahead) r.area.insert({centre.x + ox, centre.y + oy});
        }
    std::erase_if(r.kept_ahead, [&](const Coord &c) { return !r.area.contains(c); });
}

std::string base_name(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Bytes with_tree(const Bytes &image, Coord tile);

// ---- events

Event load(std::int64_t x, std::int64_t y) {
    return {"load " + name_of({x, y}), [=](Run &r) { get_chunk(r.w, x, y); }, false, {}, {}, true};
}

Event plant(std::int64_t tx, std::int64_t ty) {
    return {"plant at (" + std::to_string(tx) + ", " + std::to_string(ty) + ")",
            [=](Run &r) { set_tile(r.w, tree_tile, tx, ty); }, false,
            Coord{place_of_tile(tx, ty).chunk.x, place_of_tile(tx, ty).chunk.y}, Coord{tx, ty}};
}

Event drop(std::int64_t x, std::int64_t y) {
    return {"drop " + name_of({x, y}), [=](Run &r) { unload_chunk(ChunkCoord{x, y}, r.w); }};
}

// The player steps onto the tile; the streaming pass loads its 3 by 3 block, drops the rest.
Event step_to(std::int64_t tx, std::int64_t ty) {
    return {
        "step to (" + std::to_string(tx) + ", " + std::to_string(ty) + ")",
        [=](Run &r) {
            r.player.pos = {static_cast<float>(tx * TILE_SIZE), static_cast<float>(ty * TILE_SIZE)};
            world_advance(r.w);  // the frame's arrivals come first, as in the game's update
            player_update_chunks(r.player, r.w);
            set_area(r, tx, ty, false);
        },
        true};
}

// The read-ahead hint of the start, before the first step: the block and the ring.
Event read_ahead_at(std::int64_t tx, std::int64_t ty) {
    return {
        "read ahead around (" + std::to_string(tx) + ", " + std::to_string(ty) + ")",
        [=](Run &r) {
            r.player.pos = {static_cast<float>(tx * TILE_SIZE), static_cast<float>(ty * TILE_SIZE)};
            player_read_ahead_at_start(r.player, r.w);
            set_area(r, tx, ty, true);
        },
        true};
}

Event poll(float seconds) {
    return {"poll after " + std::to_string(seconds) + " s",
            [=](Run &r) {
                now_ms += static_cast<std::int64_t>(seconds * 1000);
                world_advance(r.w);
                disk_poll(*r.w.disk, seconds);
            },
            true};
}

Event fault(Fault f) {
    return {"fault " + std::to_string(static_cast<int>(f)) + " starts",
            [=](Run &r) { r.faults.insert(f); }};
}

Event heal() {
    return {"the disk heals", [](Run &r) { r.faults.clear(); }};
}

// The world directory renamed away, as by another program.
Event move_away() {
    return {"world moved away", [](Run &r) {
                EXPECT_EQ(crash_fs::move_path(r.disk, WORLD_DIR, "data/worlds/moved"), 0);
                r.in_place = false;
            }};
}

Event move_back() {
    return {"world moved back", [](Run &r) {
                EXPECT_EQ(crash_fs::move_path(r.disk, "data/worlds/moved", WORLD_DIR), 0);
                r.in_place = true;
            }};
}

// Moved away, and another world with trees of its own put at its path.
Event replace() {
    return {
        "world replaced", [](Run &r) {
            EXPECT_EQ(crash_fs::move_path(r.disk, WORLD_DIR, "data/worlds/moved"), 0);
            r.in_place = false;
            r.replaced = true;
            for (std::int64_t x = 0; x < 3; ++x) {
                Chunk other = generate_chunk(x, 0);
                for (int i = 0; i < CHUNK_SIZE; ++i) other.tiles[i][i] = tree_tile;
                const Bytes bytes = encoded(other);
                crash_fs::put_file(r.disk, join_path(CHUNKS_DIR, name_of({x, 0})), bytes);
                r.kept.push_back({CHUNKS_DIR, name_of({x, 0}),
                                  crash_fs::node_at(r.disk, join_path(CHUNKS_DIR, name_of({x, 0}))),
                                  bytes, false});
            }
        }};
}

// Another program puts a whole file with the generated image at a chunk's path, in place of
// the damaged one there (which it keeps elsewhere): the file is whole again. A chunk the layer
// holds keeps the layer's image; one it let go of is read from the mended file.
Event mend(std::int64_t x, std::int64_t y) {
    return {
        "mend " + name_of({x, y}), [=](Run &r) {
            std::erase_if(r.kept, [&](const Kept &k) { return k.name == name_of({x, y}); });
            crash_fs::put_file(r.disk, join_path(CHUNKS_DIR, name_of({x, y})), generated({x, y}));
            ChunkBytes held;
            if (disk_held_image(*r.w.disk, {x, y}, held))
                r.mended_while_held.insert({x, y});
            else
                r.expected[{x, y}] = generated({x, y});
        }};
}

Event quit() { return {"quit", nullptr}; }

// ---- the game's start and its first frames, steps that wait, another program

// The tree start-up plants, its chunk maybe on its way.
Event start_tree() {
    Event e = plant(400, 400);
    e.name = "the start's tree at (400, 400)";
    return e;
}

Event save_all() {
    return {"save the world", [](Run &r) { save_world(r.w); }};
}

// A frame with no key held: the start's answer looked at, the frame's arrivals, the disk's
// poll, then the status line, which asks for the player's chunk.
Event frame_with_status_line() {
    return {"a frame and its status line",
            [](Run &r) {
                now_ms += 16;
                world_start_answered(r.w);
                world_advance(r.w);
                disk_poll(*r.w.disk, 0.016f);
                const Vector2 cell = get_player_grid_position(r.player);
                request_world_tile(r.w, static_cast<std::int64_t>(cell.x),
                                   static_cast<std::int64_t>(cell.y));
            },
            true};
}

// A frame with a movement key held, as the game's input takes it: the step is taken when its
// tile's chunk is in (and is no wall); while the chunk is on its way it waits for a frame.
Event try_step(int dx, int dy) {
    return {
        "try to step by (" + std::to_string(dx) + ", " + std::to_string(dy) + ")",
        [=](Run &r) {
            world_advance(r.w);
            const Vector2 cell = get_player_grid_position(r.player);
            const Vector2 target{cell.x + static_cast<float>(dx), cell.y + static_cast<float>(dy)};
            if (step_target(r.w, target) != StepTarget::OPEN) return;
            r.player.pos.x += static_cast<float>(dx * TILE_SIZE);
            r.player.pos.y += static_cast<float>(dy * TILE_SIZE);
            player_update_chunks(r.player, r.w);
            set_area(r, static_cast<std::int64_t>(target.x), static_cast<std::int64_t>(target.y),
                     false);
        },
        true};
}

// Another program's file of a chunk: the generator's, with a line of trees of its own.
Bytes others_file(Coord c) {
    Chunk chunk = generate_chunk(c.first, c.second);
    for (int i = 0; i < CHUNK_SIZE; ++i) chunk.tiles[i][CHUNK_SIZE - 1 - i] = tree_tile;
    return encoded(chunk);
}

// Another program (a backup restored, a sync tool) renames a whole file into place at the
// chunk's name, over whatever is there, or removes the file; and makes it durable. Only while
// the chunk is neither loaded nor held by the layer (else its next save replaces the file, as
// it should): from then on a load must find what is there now.
Event other_program(Coord c, bool removes) {
    return {
        std::string("another program ") + (removes ? "removes " : "puts in place ") + name_of(c),
        [=](Run &r) {
            ChunkBytes held;
            if (crash_fs::node_at(r.disk, CHUNKS_DIR) == 0 ||
                r.w.chunks.contains({c.first, c.second}) ||
                disk_held_image(*r.w.disk, {c.first, c.second}, held))
                return;
            const std::string path = join_path(CHUNKS_DIR, name_of(c));
            Bytes now = generated(c);
            if (removes) {
                if (crash_fs::remove_path(r.disk, path) != 0) return;
            } else {
                const std::string from = join_path(WORLD_DIR, "restored.chunk");
                crash_fs::put_file(r.disk, from, others_file(c));
                EXPECT_EQ(crash_fs::move_path(r.disk, from, path), 0);
                now = others_file(c);
            }
            crash_fs::sync_dir_at(r.disk, CHUNKS_DIR);
            // The trees its file held are gone with it; those waiting for the chunk stay.
            const std::vector<Coord> &waiting = r.waiting_trees[c];
            std::erase_if(r.trees, [&](const Coord &t) {
                const ChunkCoord at = place_of_tile(t.first, t.second).chunk;
                return at == ChunkCoord{c.first, c.second} &&
                       std::find(waiting.begin(), waiting.end(), t) == waiting.end();
            });
            for (const Coord &t : waiting) now = with_tree(now, t);
            r.expected[c] = now;
            r.kept_since.erase(c);
        }};
}

// ---- checks

// Whether every directory on the way to the chunks directory, and the chunks directory
// itself, is durable in its parent: what the start's fsyncs make so.
bool start_dirs_durable(const Run &r) {
    std::uint64_t cur = 1;
    for (const char *part : {"data", "worlds", "test_world", "chunks"}) {
        const crash_fs::Node &dir = r.disk.nodes.at(cur);
        const auto now = dir.entries.find(part);
        const auto kept = dir.synced_entries.find(part);
        if (now == dir.entries.end() || kept == dir.synced_entries.end() ||
            kept->second != now->second)
            return false;
        cur = now->second;
    }
    return true;
}

// In a play with the start: once the chunks directory is there the writer is confined to it;
// a save's rename into place before the start's directories are durable is a fault, since a
// power cut could take the directory, and the save with it.
void watch_start(Run &r, const crash_fs::Call &c) {
    if (r.chunks_node == 0) {
        r.chunks_node = crash_fs::node_at(r.disk, CHUNKS_DIR);
        if (r.chunks_node != 0 && r.writer != nullptr) r.writer->confine_to(r.chunks_node);
    }
    ChunkCoord named{0, 0};
    if (c.op == crash_fs::Op::RENAME && parse_chunk_file_name(base_name(c.target), named) &&
        !start_dirs_durable(r))
        r.problems.push_back("a save was renamed into place (" + c.target +
                             ") before the start's directories were durable");
}

int injected(Run &r, const crash_fs::Call &c) {
    if (r.starts) watch_start(r, c);
    if (r.faults.contains(Fault::EINTR_EVERYWHERE) && c.op != crash_fs::Op::CLOSE) {
        // Each call is cut short once: its first try, not the try again right after.
        const bool again = !r.disk.calls.empty() && r.disk.calls.back().err == EINTR &&
                           r.disk.calls.back().op == c.op && r.disk.calls.back().path == c.path &&
                           r.disk.calls.back().fd == c.fd;
        if (!again) return EINTR;
    }
    if (r.faults.contains(Fault::TEMP_FSYNC_EIO) && c.op == crash_fs::Op::FSYNC &&
        c.path.ends_with(".tmp"))
        return EIO;
    if (r.faults.contains(Fault::DIR_FSYNC_EIO) && c.op == crash_fs::Op::FSYNC &&
        c.path.ends_with("/chunks"))
        return EIO;
    if (r.faults.contains(Fault::READ_EIO) && c.op == crash_fs::Op::READ &&
        r.unreadable.contains(base_name(c.path)))
        return EIO;
    if (r.faults.contains(Fault::ASIDE_EACCES) && c.op == crash_fs::Op::RENAME &&
        c.target.find(".damaged") != std::string::npos)
        return EACCES;
    return 0;
}

// What a power cut now would leave of the chunk's file in the directory the game locked.
std::optional<Bytes> durable(const Run &r, Coord c) {
    if (r.starts && !start_dirs_durable(r)) return std::nullopt;  // the directory may go
    return crash_fs::durable_contents(r.disk, r.chunks_node, name_of(c));
}

// Whether loading the chunk after a power cut now would give `image` back: from a whole file,
// its first image; from none, the generator's; from a short one, the generator's with every
// whole tile record of it.
Bytes loaded_from(Coord c, const std::optional<Bytes> &file);

bool gives_back(const Run &r, Coord c, const Bytes &image) {
    return loaded_from(c, durable(r, c)) == image;
}

// What a load of the chunk makes of its file (or of none).
Bytes loaded_from(Coord c, const std::optional<Bytes> &file) {
    if (!file) return generated(c);
    Chunk chunk = generate_chunk(c.first, c.second);
    if (file->size() >= CHUNK_FILE_BYTES) {
        ChunkBytes whole;
        std::memcpy(whole.data(), file->data(), whole.size());
        chunk = decode_chunk(whole);
        chunk.x = c.first;
        chunk.y = c.second;
    } else {
        decode_whole_tiles(file->data(), file->size(), chunk);
    }
    return encoded(chunk);
}

// Once the world has gone from its path, a chunk whose newest image the generator makes has
// nothing the layer could still keep.
bool nothing_to_lose(const Run &r, Coord c, const Bytes &image) {
    return image == generated(c) && (!r.in_place || r.replaced);
}

// The image with a tree on the tile: what a chunk that arrives for a plant holds.
Bytes with_tree(const Bytes &image, Coord tile) {
    ChunkBytes bytes;
    std::memcpy(bytes.data(), image.data(), bytes.size());
    Chunk chunk = decode_chunk(bytes);
    const TilePlace at = place_of_tile(tile.first, tile.second);
    chunk.tiles[at.local.x][at.local.y] = tree_tile;
    return encoded(chunk);
}

// What a load of the chunk finds on the disk now, when its file is whole or missing (a
// damaged one is the damaged-file plays' concern).
std::optional<Bytes> on_disk_image(const Run &r, Coord c) {
    const std::optional<Bytes> file = crash_fs::contents(r.disk, join_path(CHUNKS_DIR, name_of(c)));
    if (file && file->size() < CHUNK_FILE_BYTES) return std::nullopt;
    return loaded_from(c, file);
}

void after_event(Run &r, const Event &ev, const std::set<Coord> &before) {
    const std::string &event = ev.name;
    if (ev.tree && ev.saves) {
        r.trees.push_back(*ev.tree);
        // A chunk the play has not seen yet: what its load finds, with the tree.
        if (!before.contains(*ev.saves) && !r.expected.contains(*ev.saves))
            if (const std::optional<Bytes> image = on_disk_image(r, *ev.saves))
                r.expected[*ev.saves] = *image;
        if (world_waits_for(r.w, {ev.saves->first, ev.saves->second}))
            r.waiting_trees[*ev.saves].push_back(*ev.tree);
    }
    // A tree planted on a chunk on its way is in its newest image from now on.
    if (ev.tree && ev.saves && world_waits_for(r.w, {ev.saves->first, ev.saves->second}))
        if (const auto had = r.expected.find(*ev.saves); had != r.expected.end())
            had->second = with_tree(had->second, *ev.tree);
    for (const auto &[coord, chunk] : r.w.chunks) {
        const Coord c{coord.x, coord.y};
        const Bytes now = encoded(chunk);
        auto had = r.expected.find(c);
        // A chunk on its way when the tree was planted arrives with it.
        if (!before.contains(c) && had != r.expected.end() && ev.saves == c && ev.tree)
            had->second = with_tree(had->second, *ev.tree);
        // Once another world has stood at the path, loads read its files: no image of ours.
        if (!before.contains(c) && had != r.expected.end() && !r.replaced && now != had->second)
            r.problems.push_back(event + ": " + name_of(c) + " loaded without its newest image");
        if (!r.in_place && (had == r.expected.end() || had->second != now))
            r.changed_away.insert(c);
        r.expected[c] = now;
    }
    // A chunk the layer stops naming as unsaved counts as saved: durable, or given back anyway.
    std::set<Coord> unsaved;
    for (const ChunkCoord c : disk_unsaved_chunks(*r.w.disk)) unsaved.insert({c.x, c.y});
    for (const Coord &c : r.unsaved)
        if (!unsaved.contains(c) && !gives_back(r, c, r.expected.at(c)))
            r.problems.push_back(event + ": " + name_of(c) +
                                 " no longer counted unsaved, but its newest image is not durable");
    r.unsaved = unsaved;
    // Loaded or not: a chunk the layer no longer holds counts as saved, but for one on its
    // way with a tree waiting for it in the store.
    for (const auto &[c, image] : r.expected) {
        if (world_waits_for(r.w, {c.first, c.second})) continue;
        ChunkBytes held;
        if (disk_held_image(*r.w.disk, ChunkCoord{c.first, c.second}, held)) {
            if (bytes_of(held) != image)
                r.problems.push_back(event + ": the layer holds an older image of " + name_of(c));
            continue;
        }
        if (!gives_back(r, c, image) && !nothing_to_lose(r, c, image))
            r.problems.push_back(event + ": " + name_of(c) +
                                 " counted done, but its newest image is not durable");
    }
}

void after_quit(Run &r, const std::vector<LostChunk> &lost, const std::string &output) {
    std::set<std::string> named;
    for (const LostChunk &l : lost) named.insert(l.path);
    for (const auto &[c, image] : r.expected) {
        if (gives_back(r, c, image)) continue;
        if (named.contains(join_path(CHUNKS_DIR, name_of(c)))) continue;
        if (nothing_to_lose(r, c, image)) continue;
        r.problems.push_back("after quit " + name_of(c) +
                             " does not hold its newest image and the quit report does not "
                             "name it");
    }
    // Saves stop while the world is away from its path: what changed then is named.
    if (!r.in_place)
        for (const Coord &c : r.changed_away)
            if (r.expected.at(c) != generated(c) &&
                !named.contains(join_path(CHUNKS_DIR, name_of(c))))
                r.problems.push_back("the world is away at quit, yet " + name_of(c) +
                                     ", changed since it went, is not named");
    // On a disk that works again, only a damaged file that was never moved aside (its chunk
    // played from memory ever since the set-aside failed), or an unreadable one, may keep a
    // chunk from its file.
    const bool healthy = r.faults.empty() || r.faults == std::set<Fault>{Fault::EINTR_EVERYWHERE};
    if (healthy && r.in_place)
        for (const LostChunk &l : lost) {
            const crash_fs::Node *at = crash_fs::find(r.disk, l.path, false);
            const bool damaged = at != nullptr && at->type == crash_fs::NodeType::FILE &&
                                 at->data.size() < CHUNK_FILE_BYTES;
            // Nor may a chunk played from memory since a load found its file unreadable.
            const bool found_unreadable = r.unreadable_loads.contains(base_name(l.path));
            ChunkCoord held{0, 0};
            const bool mended = parse_chunk_file_name(base_name(l.path), held) &&
                                r.mended_while_held.contains({held.x, held.y});
            if (!damaged && !found_unreadable && !mended)
                r.problems.push_back("the disk works at quit, yet the report names " + l.path +
                                     " (" + l.reason + ")");
        }
    for (const Kept &k : r.kept) {
        const crash_fs::Node *dir = crash_fs::find(r.disk, k.dir);
        std::string at;
        if (dir != nullptr)
            for (const auto &[name, node] : dir->entries)
                if (node == k.node) at = name;
        const auto node = r.disk.nodes.find(k.node);
        const bool same = node != r.disk.nodes.end() && node->second.data == k.bytes;
        const bool where = at == k.name || (k.may_set_aside && at.starts_with(k.name + ".damaged"));
        if (!same || !where)
            r.problems.push_back(join_path(k.dir, k.name) +
                                 (same ? " was moved to '" + at + "'" : " was written over"));
    }
    if (output.find("Cannot remove temporary file") == std::string::npos)
        for (const auto &[name, node] : r.disk.nodes.at(r.chunks_node).entries)
            if (is_temp_file_name(name)) r.problems.push_back("temporary file " + name + " left");
}

// A quit given up part-way: every chunk whose newest image is not durable at that moment is
// named, whatever the writer is doing.
void after_abandon(Run &r, const std::vector<LostChunk> &lost) {
    std::set<std::string> named;
    for (const LostChunk &l : lost) named.insert(l.path);
    for (const auto &[c, image] : r.expected) {
        if (gives_back(r, c, image) || nothing_to_lose(r, c, image)) continue;
        if (named.contains(join_path(CHUNKS_DIR, name_of(c)))) continue;
        r.problems.push_back("quit given up, yet " + name_of(c) +
                             " is not durable with its newest image and is not named");
    }
}

// The chunk file a seam call names, as the schedule describes it: "open(fd 3 0_1.chunk)".
std::optional<Coord> chunk_named(const std::string &call) {
    const std::size_t open = call.find('(');
    const std::size_t close = call.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    const std::string inside = call.substr(open + 1, close - open - 1);
    const std::size_t cut = inside.find_last_of(" /");
    ChunkCoord c{0, 0};
    if (!parse_chunk_file_name(cut == std::string::npos ? inside : inside.substr(cut + 1), c))
        return {};
    return Coord{c.x, c.y};
}

void took_read(Run &r, schedule::WriterSchedule &writer, schedule::HeldThread &reader);

// One step of read-ahead's reader: its next seam call, or the start of its next read (which
// takes the first chunk asked for, up to the read's first call). False, and no more reads
// until the frame asks for some, when it had nothing to read.
bool reader_step(Run &r, schedule::WriterSchedule &writer, schedule::HeldThread &reader,
                 bool &may_read) {
    // Before its first read the reader sets up its watch of the chunks directory (again
    // before each read while the directory is not there yet): a step of its own.
    if (reader.busy() && reader.held_at().starts_with("watch_dir(")) {
        writer.note("reader: " + reader.held_at());
        reader.step();
        if (!reader.busy())
            may_read = false;  // nothing to read after all
        else
            took_read(r, writer, reader);
        return true;
    }
    if (reader.busy()) {
        const std::string call = reader.held_at();
        writer.note("reader: " + call);
        // The read a load waits for meets the fault at its read call, or not.
        if (r.load_reading && call.starts_with("read(") && r.faults.contains(Fault::READ_EIO) &&
            r.unreadable.contains(name_of(*r.load_reading)))
            r.load_read_unreadable[*r.load_reading] = true;
        reader.step();
        if (!reader.busy()) r.load_reading.reset();
        return true;
    }
    if (!may_read) return false;
    reader.start([&r] { disk_read_ahead_step(*r.w.disk); });
    if (!reader.busy()) {
        may_read = false;
        return false;
    }
    if (!reader.held_at().starts_with("watch_dir(")) took_read(r, writer, reader);
    return true;
}

// The reader is held at the first call of a read: the chunk it took is checked and noted.
void took_read(Run &r, schedule::WriterSchedule &writer, schedule::HeldThread &reader) {
    const std::string writer_at = writer.held_at();
    const std::string when =
        "read ahead (writer at " + (writer_at.empty() ? "idle" : writer_at) + ")";
    const std::optional<Coord> read = chunk_named(reader.held_at());
    if (!read) {
        r.problems.push_back(when + ": a read began with " + reader.held_at());
        return;
    }
    const Coord c = *read;
    writer.note("reader: takes " + name_of(c));
    ChunkBytes held;
    if (disk_held_image(*r.w.disk, {c.first, c.second}, held))
        r.problems.push_back(when + ": read " + name_of(c) +
                             ", whose newest image the writer holds");
    // A chunk the store waits for is read for its load, wherever it is; it arrives at a frame.
    if (world_waits_for(r.w, {c.first, c.second})) {
        r.load_reading = c;
        const crash_fs::Node *at = crash_fs::find(r.disk, join_path(CHUNKS_DIR, name_of(c)));
        r.load_read_damaged[c] = at != nullptr && at->type == crash_fs::NodeType::FILE &&
                                 at->data.size() < CHUNK_FILE_BYTES;
        r.load_read_unreadable[c] = false;
        return;
    }
    if (!r.area.contains(c))
        r.problems.push_back(when + ": read " + name_of(c) + ", outside the area of the last hint");
    r.kept_ahead.insert(c);
    if (r.kept_ahead.size() > READ_AHEAD_IMAGES)
        r.problems.push_back(when + ": " + std::to_string(r.kept_ahead.size()) +
                             " chunks read ahead and kept");
}

// What a load of a damaged or unreadable chunk would meet now, taken before each event.
struct Before {
    std::set<Coord> loaded;
    std::set<Coord> waiting;     // on their way
    std::set<Coord> damaged;     // not held by the layer, and its file short
    std::set<Coord> unreadable;  // not held by the layer, and its reads failing
};

Before before_event(const Run &r, const Play &play, const Reads &reads) {
    Before b;
    for (const auto &[coord, chunk] : r.w.chunks) b.loaded.insert({coord.x, coord.y});
    for (const WaitingChunk &w : r.w.waiting) b.waiting.insert({w.coord.x, w.coord.y});
    ChunkBytes held;
    for (const Coord &c : play.damaged) {
        const crash_fs::Node *at = crash_fs::find(r.disk, join_path(CHUNKS_DIR, name_of(c)));
        if (!disk_held_image(*r.w.disk, {c.first, c.second}, held) && at != nullptr &&
            at->type == crash_fs::NodeType::FILE && at->data.size() < CHUNK_FILE_BYTES)
            b.damaged.insert(c);
    }
    for (const Coord &c : reads.unreadable)
        if (r.faults.contains(Fault::READ_EIO) &&
            !disk_held_image(*r.w.disk, {c.first, c.second}, held))
            b.unreadable.insert(c);
    return b;
}

// After each event: what read-ahead may still keep, and the reports the event's loads owe.
void after_reads(Run &r, const Before &b, std::optional<Coord> planted) {
    std::set<Coord> now;
    for (const auto &[coord, chunk] : r.w.chunks) now.insert({coord.x, coord.y});
    // Loaded by the event: read now, or arrived after a read made earlier (and maybe dropped
    // at once, outside the block by then).
    std::set<Coord> arrived;
    for (const Coord &c : now)
        if (!b.loaded.contains(c)) arrived.insert(c);
    for (const Coord &c : b.waiting)
        if (!world_waits_for(r.w, {c.first, c.second})) arrived.insert(c);
    for (const Coord &c : arrived) {
        r.kept_ahead.erase(c);  // taken by the load
        const bool read_before = b.waiting.contains(c) && r.load_read_damaged.contains(c);
        if (read_before ? r.load_read_damaged.at(c) : b.damaged.contains(c))
            ++r.damaged_loads[name_of(c)];
        if (read_before ? r.load_read_unreadable.at(c) : b.unreadable.contains(c))
            ++r.unreadable_loads[name_of(c)];
        r.load_read_damaged.erase(c);
        r.load_read_unreadable.erase(c);
    }
    for (const Coord &c : b.loaded)
        if (!now.contains(c)) r.kept_ahead.erase(c);  // dropped
    if (planted) r.kept_ahead.erase(*planted);        // saved
}

int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Every load that met a damaged or unreadable file reported it once, read ahead or not.
void check_reports(Run &r, const Play &play, const Reads &reads, const std::string &output) {
    for (const Coord &c : play.damaged) {
        const std::string path = join_path(CHUNKS_DIR, name_of(c));
        const int said = count_of(output, "Chunk file " + path + " is damaged");
        const int loads = r.damaged_loads[name_of(c)];
        if (said != loads)
            r.problems.push_back(path + " was found damaged by " + std::to_string(loads) +
                                 " loads, and reported " + std::to_string(said) + " times");
    }
    for (const Coord &c : reads.unreadable) {
        const std::string path = join_path(CHUNKS_DIR, name_of(c));
        const int said = count_of(output, "Cannot read chunk file " + path + ":");
        const int loads = r.unreadable_loads[name_of(c)];
        if (said != loads)
            r.problems.push_back(path + " was found unreadable by " + std::to_string(loads) +
                                 " loads, and reported " + std::to_string(said) + " times");
    }
}

// No chunk's name got a new file more often than the play allows.
void check_renames(Run &r, const Play &play) {
    for (const auto &[c, most] : play.most_renames) {
        int renames = 0;
        for (const crash_fs::Call &call : r.disk.calls)
            if (call.op == crash_fs::Op::RENAME && call.err == 0 &&
                base_name(call.target) == name_of(c))
                ++renames;
        if (renames > most)
            r.problems.push_back(name_of(c) + " got a new file " + std::to_string(renames) +
                                 " times, more than " + std::to_string(most));
    }
}

// Opens of the chunk's own file (the reader's: the writer opens its temporary files).
std::size_t opens_of(const Run &r, Coord c) {
    const std::string path = join_path(CHUNKS_DIR, name_of(c));
    return static_cast<std::size_t>(
        std::count_if(r.disk.calls.begin(), r.disk.calls.end(), [&](const crash_fs::Call &call) {
            return call.op == crash_fs::Op::OPEN && call.path == path;
        }));
}

// After each event: every tree planted is in its chunk once the chunk is in; and a save of the
// play's kept_saves, made durable while its chunk was wanted ahead, is kept as what the file
// holds: the chunk's file is not read again before its load.
void after_trees_and_saves(Run &r, const Play &play, const std::string &event) {
    for (auto it = r.waiting_trees.begin(); it != r.waiting_trees.end();)
        it = world_waits_for(r.w, {it->first.first, it->first.second}) ? std::next(it)
                                                                       : r.waiting_trees.erase(it);
    for (const Coord &t : r.trees) {
        const TilePlace at = place_of_tile(t.first, t.second);
        if (const Chunk *chunk = find_chunk(r.w, at.chunk.x, at.chunk.y);
            chunk != nullptr && chunk->tiles[at.local.x][at.local.y].type != tree_tile.type)
            r.problems.push_back(event + ": the tree at (" + std::to_string(t.first) + ", " +
                                 std::to_string(t.second) + ") is not in its chunk");
    }
    for (const Coord &k : play.kept_saves) {
        const ChunkCoord kc{k.first, k.second};
        ChunkBytes held;
        const bool held_now = disk_held_image(*r.w.disk, kc, held);
        if (const auto since = r.kept_since.find(k);
            since != r.kept_since.end() && opens_of(r, k) > since->second)
            r.problems.push_back(event + ": " + name_of(k) +
                                 " read again, though the image its save made durable was kept");
        if (find_chunk(r.w, kc.x, kc.y) != nullptr || held_now || !r.area.contains(k) ||
            world_waits_for(r.w, kc))
            r.kept_since.erase(k);
        else if (r.held_before.contains(k))
            r.kept_since[k] = opens_of(r, k);  // its save has just been collected
        if (held_now)
            r.held_before.insert(k);
        else
            r.held_before.erase(k);
    }
}

// No call changes anything before the lock of the chunks directory is taken.
void check_lock(Run &r) {
    bool locked = false;
    for (const crash_fs::Call &c : r.disk.calls) {
        if (c.err != 0) continue;
        if (c.op == crash_fs::Op::FLOCK) {
            locked = (c.flags & LOCK_EX) != 0;
            continue;
        }
        const bool opens_to_change =
            c.op == crash_fs::Op::OPEN &&
            ((c.flags & O_ACCMODE) != O_RDONLY || (c.flags & O_CREAT) != 0);
        const bool changes = opens_to_change || c.op == crash_fs::Op::WRITE ||
                             c.op == crash_fs::Op::RENAME || c.op == crash_fs::Op::UNLINK ||
                             c.op == crash_fs::Op::FCHMOD;
        if (changes && !locked) {
            r.problems.push_back("without the lock: " + crash_fs::describe(c));
            return;
        }
    }
}

// The quit report on stderr, as the store gives it: "Unsaved changes lost at quit: PATH
// (REASON), ...".
std::vector<LostChunk> lost_in(const std::string &output) {
    std::vector<LostChunk> lost;
    const std::string head = "Unsaved changes lost at quit: ";
    const std::size_t at = output.find(head);
    if (at == std::string::npos) return lost;
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at + head.size(), end - at - head.size());
    for (std::size_t from = 0; from < line.size();) {
        std::size_t next = line.find(", data/", from);
        if (next == std::string::npos) next = line.size();
        const std::string item = line.substr(from, next - from);
        const std::size_t open = item.find(" (");
        lost.push_back({item.substr(0, open), open == std::string::npos
                                                  ? ""
                                                  : item.substr(open + 2, item.size() - open - 3)});
        from = next + 2;
    }
    return lost;
}

// ---- running a play

struct Outcome {
    bool ok = true;
    std::string report;
};

Outcome run_play(const Play &play, const Reads &reads, const schedule::Chooser &choose) {
    Run r;
    r.disk.inject = [&r](const crash_fs::Call &c) { return injected(r, c); };
    for (const Coord &c : play.whole) {
        crash_fs::put_file(r.disk, join_path(CHUNKS_DIR, name_of(c)), generated(c));
        r.expected[c] = generated(c);
    }
    for (const Coord &c : reads.unreadable) {
        crash_fs::put_file(r.disk, join_path(CHUNKS_DIR, name_of(c)), generated(c));
        r.expected[c] = generated(c);
        r.unreadable.insert(name_of(c));
    }
    for (const Coord &c : play.damaged) {
        const Bytes bytes(100, 7);
        const std::string path = join_path(CHUNKS_DIR, name_of(c));
        crash_fs::put_file(r.disk, path, bytes);
        r.kept.push_back({CHUNKS_DIR, name_of(c), crash_fs::node_at(r.disk, path), bytes, true});
    }
    for (const Coord &c : play.bare) {
        Chunk chunk = generate_chunk(c.first, c.second);
        chunk.tiles[GENERATED_TREE_LOCAL][GENERATED_TREE_LOCAL] = nothing_tile;
        crash_fs::put_file(r.disk, join_path(CHUNKS_DIR, name_of(c)), encoded(chunk));
        r.expected[c] = encoded(chunk);
    }
    for (const std::string &name : play.strays)
        crash_fs::put_file(r.disk, join_path(CHUNKS_DIR, name), Bytes(10, 1));
    r.starts = play.starts;
    const crash_fs::Installed installed(r.disk);
    now_ms = 0;
    disk_now = fake_now;
    set_writer_mode(WriterMode::THREAD);
    set_read_ahead_mode(reads.on ? ReadAheadMode::STEPPED : ReadAheadMode::OFF);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::string> trace;
    std::vector<std::string> strays;
    std::string error;
    {
        schedule::HeldThread reader;
        schedule::WriterSchedule writer(r.disk, [&r] {
            const DiskSummary s = disk_summary(*r.w.disk);
            return s.waiting_chunks > 0 || s.starting;
        });
        writer.hold(reader);
        r.writer = &writer;
        try {
            if (play.starts) {
                // As start-up: the data directories made, their fsyncs left to the world's
                // start, which the writer runs beside the events from now on.
                std::vector<std::string> made_dirs;
                ensure_data_dirs("", &made_dirs);
                r.w = create_world(DEFAULT_WORLD_NAME, "", made_dirs);
            } else {
                ensure_data_dirs();
                r.w = create_world(DEFAULT_WORLD_NAME);
                // The start is the writer's first job; these plays begin once it is done.
                writer.drain();
                world_start_answered(r.w);
                r.chunks_node = crash_fs::node_at(r.disk, CHUNKS_DIR);
                writer.confine_to(r.chunks_node);
            }
            for (const Coord &c : play.loaded) get_chunk(r.w, c.first, c.second);
            writer.drain();
            for (const auto &[coord, chunk] : r.w.chunks)
                r.expected[{coord.x, coord.y}] = encoded(chunk);

            // At each point the writer is held, it steps unless the choice preempts it; then
            // the reader reads unless the choice passes it over; then the frame's next event.
            std::size_t point = 0;
            bool may_read = reads.on;
            for (const Event &event : play.events) {
                if (!event.act) break;  // the quit
                for (;;) {
                    if (writer.settle() && !choose(point++, 0)) {
                        writer.step();
                        continue;
                    }
                    if ((may_read || reader.busy()) && !choose(point++, 0) &&
                        reader_step(r, writer, reader, may_read))
                        continue;
                    break;
                }
                writer.note("frame: " + event.name);
                const Before before = before_event(r, play, reads);
                const std::size_t frame_calls = writer.frame_calls().size();
                event.act(r);
                // The frame waits for no disk: every file-system call is the layer's threads'.
                if (const std::vector<std::string> calls = writer.frame_calls();
                    reads.on && !event.reads_here && calls.size() > frame_calls)
                    r.problems.push_back(event.name +
                                         ": the frame thread made a file-system call, " +
                                         calls[frame_calls]);
                after_event(r, event, before.loaded);
                after_reads(r, before, event.saves);
                after_trees_and_saves(r, play, event.name);
                if (event.asks_reads) may_read = reads.on;
            }
            if (play.quit_way == QuitWay::WORLD_FRAMES ||
                play.quit_way == QuitWay::WORLD_ABANDONED) {
                // The store's quit, a frame at a time: the writer and the reader go on between
                // the frames, each of which polls the quit (loading what trees wait for), or
                // gives it up.
                writer.note("frame: begin the quit");
                const Before begun = before_event(r, play, reads);
                const std::size_t frame_calls = writer.frame_calls().size();
                const auto no_frame_calls = [&](const std::string &step) {
                    if (const std::vector<std::string> calls = writer.frame_calls();
                        calls.size() > frame_calls)
                        r.problems.push_back(step + ": the frame thread made a file-system call, " +
                                             calls[frame_calls]);
                };
                begin_finish_world(r.w);
                no_frame_calls("begin the quit");
                after_event(r, quit(), begun.loaded);
                after_reads(r, begun, {});
                const bool abandons = play.quit_way == QuitWay::WORLD_ABANDONED;
                bool done = false;
                bool may_read_now = reads.on;
                for (int frames = 0; !done; ++frames) {
                    if (frames > 100000) throw std::runtime_error("the quit never finished");
                    if (writer.settle() && !choose(point++, 0)) {
                        writer.step();
                        continue;
                    }
                    if ((may_read_now || reader.busy()) && !choose(point++, 0) &&
                        reader_step(r, writer, reader, may_read_now))
                        continue;
                    if (abandons) break;
                    writer.note("frame: poll the quit");
                    const Before before = before_event(r, play, reads);
                    done = finish_world_poll(r.w);
                    no_frame_calls("poll the quit");
                    after_event(r, quit(), before.loaded);
                    after_reads(r, before, {});
                    after_trees_and_saves(r, play, "a frame of the quit");
                    may_read_now = reads.on;
                }
                if (abandons) {
                    writer.note("frame: quit without waiting");
                    abandon_world(r.w);
                    no_frame_calls("quit without waiting");
                    const std::string out = testing::internal::GetCapturedStderr();
                    testing::internal::CaptureStderr();
                    after_abandon(r, lost_in(out));
                    check_lock(r);  // while the writer is still held: it goes on after this
                    reader.run_free();
                    writer.run_free();
                } else {
                    reader.run_free();
                    writer.run_free();
                    end_finish_world(r.w);
                    const std::string out = testing::internal::GetCapturedStderr();
                    testing::internal::CaptureStderr();
                    after_quit(r, lost_in(out), out);
                    check_reports(r, play, reads, out);
                }
            } else {
                reader.finish();
                if (play.quit_way == QuitWay::AT_ONCE) {
                    writer.note("frame: quit");
                    // Trees on chunks on their way: the quit loads those first (the writer still
                    // held, so the disk double has one caller at a time).
                    const Before before = before_event(r, play, reads);
                    finish_waiting_edits(r.w);
                    after_reads(r, before, {});
                    writer.run_free();
                    const std::vector<LostChunk> lost = disk_finish(*r.w.disk);
                    const std::string out = testing::internal::GetCapturedStderr();
                    testing::internal::CaptureStderr();
                    after_quit(r, lost, out);
                    check_reports(r, play, reads, out);
                } else {
                    // The frames of quitting: at each point the writer is held it steps unless the
                    // choice preempts it, and then the frame polls the quit, or gives it up.
                    writer.note("frame: begin the quit");
                    DiskFinish finish = disk_begin_finish(*r.w.disk);
                    std::vector<LostChunk> lost;
                    bool abandoned = false;
                    for (int frames = 0; !finish.done; ++frames) {
                        if (frames > 100000) throw std::runtime_error("the quit never finished");
                        if (writer.settle() && !choose(point++, 0)) {
                            writer.step();
                            continue;
                        }
                        if (play.quit_way == QuitWay::ABANDONED) {
                            writer.note("frame: quit without waiting");
                            lost = disk_abandon(*r.w.disk);
                            abandoned = true;
                            break;
                        }
                        writer.note("frame: poll the quit");
                        disk_finish_poll(*r.w.disk, finish);
                    }
                    if (abandoned) {
                        after_abandon(r, lost);
                        check_lock(r);
                    }
                    // Finished means nothing is left for the writer: the end's join must not
                    // wait for a disk that may hang.
                    if (!abandoned && writer.settle())
                        r.problems.push_back("the quit counted finished while the writer is at " +
                                             writer.held_at());
                    writer.run_free();
                    if (!abandoned) lost = disk_end_finish(*r.w.disk);
                    const std::string out = testing::internal::GetCapturedStderr();
                    testing::internal::CaptureStderr();
                    if (!abandoned) {
                        after_quit(r, lost, out);
                        check_reports(r, play, reads, out);
                    }
                }
            }
            // Once the writer has ended (a quit given up was checked while it was held).
            if (play.quit_way != QuitWay::ABANDONED && play.quit_way != QuitWay::WORLD_ABANDONED)
                check_lock(r);
        } catch (const std::exception &e) {
            error = e.what();
            reader.run_free();
            writer.run_free();
        }
        r.w = World{};
        for (const std::string &t : writer.trace()) trace.push_back(t);
        for (const schedule::Stray &s : writer.strays()) strays.push_back(s.call);
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    set_writer_mode(WriterMode::ON_COMMIT);
    set_read_ahead_mode(ReadAheadMode::OFF);
    disk_now = [] { return std::chrono::steady_clock::now(); };

    if (!error.empty()) r.problems.push_back(error);
    check_renames(r, play);
    for (const std::string &s : strays) r.problems.push_back("outside the locked directory: " + s);
    Outcome out;
    out.ok = r.problems.empty();
    if (!out.ok) {
        std::ostringstream report;
        report << play.name << ": " << r.problems.front();
        if (r.problems.size() > 1) report << " (and " << r.problems.size() - 1 << " more)";
        report << "\nschedule:";
        for (const std::string &t : trace) report << "\n  " << t;
        out.report = report.str();
    }
    return out;
}

// Every schedule up to the bound, then the random ones; the first failure is reported.
void expect_every_ordering_holds(const Play &play, std::size_t bound = PREEMPTIONS,
                                 std::uint32_t randoms = RANDOM_SCHEDULES,
                                 const Reads &reads = {}) {
    std::string failure;
    const std::size_t explored = schedule::every_schedule(bound, [&](const schedule::Chooser &c) {
        const Outcome o = run_play(play, reads, c);
        if (!o.ok) failure = o.report;
        return o.ok;
    });
    ASSERT_EQ(failure, "") << "after " << explored << " schedules";
    for (std::uint32_t seed = 1; seed <= randoms; ++seed) {
        const Outcome o = run_play(play, reads, schedule::random_schedule(seed));
        ASSERT_TRUE(o.ok) << "random schedule, seed " << seed << "\n" << o.report;
    }
    std::cout << play.name << ": " << explored << " schedules up to " << bound << " preemptions, "
              << randoms << " random\n";
}

// ---- the plays

TEST(WriterOrderings, ARetryNeverWritesAnOlderImageOverANewerOne) {
    expect_every_ordering_holds({
        .name = "stale retry",
        .whole = {{0, 0}, {1, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}},
        .events = {fault(Fault::TEMP_FSYNC_EIO), plant(11, 10), poll(0.1f), heal(), plant(12, 10),
                   plant(40, 10), poll(1.1f), quit()},
    });
}

TEST(WriterOrderings, ALoadFindsTheNewestImageWhereverItIs) {
    expect_every_ordering_holds({
        .name = "merged job under way",
        .whole = {{0, 0}, {1, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}},
        .events = {plant(40, 10), plant(11, 10), drop(0, 0), load(0, 0), plant(13, 10), poll(0.1f),
                   drop(0, 0), load(0, 0), quit()},
    });
}

TEST(WriterOrderings, ADamagedFileThatCannotBeSetAsideIsNeverWritten) {
    expect_every_ordering_holds({
        .name = "refused set-aside",
        .whole = {{1, 0}},
        .damaged = {{0, 0}},
        .loaded = {{1, 0}},
        .events = {fault(Fault::ASIDE_EACCES), load(0, 0), plant(11, 10), poll(0.1f), drop(0, 0),
                   load(0, 0), plant(12, 10), quit()},
    });
}

TEST(WriterOrderings, ALaterSetAsideLiftsTheBlock) {
    expect_every_ordering_holds({
        .name = "set-aside healed",
        .whole = {{1, 0}},
        .damaged = {{0, 0}},
        .loaded = {{1, 0}},
        .events = {fault(Fault::ASIDE_EACCES), load(0, 0), poll(0.1f), drop(0, 0), heal(),
                   load(0, 0), plant(11, 10), quit()},
    });
}

// A chunk let go unchanged after its set-aside failed blocks only the images handed over
// before: once its file is whole again, it is read from it and its saves are written.
TEST(WriterOrderings, AChunkLetGoAfterAFailedSetAsideIsSavedOnceItsFileIsWhole) {
    expect_every_ordering_holds({
        .name = "let go, then mended",
        .whole = {{1, 0}},
        .damaged = {{0, 0}},
        .loaded = {{1, 0}},
        .events = {fault(Fault::ASIDE_EACCES), load(0, 0), poll(0.1f), drop(0, 0), heal(),
                   mend(0, 0), load(0, 0), plant(11, 10), poll(0.1f), quit()},
    });
}

TEST(WriterOrderings, SavesNeverReachAWorldPutInThePlaceOfOurs) {
    expect_every_ordering_holds({
        .name = "world replaced",
        .whole = {{0, 0}, {1, 0}, {2, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}, {2, 0}},
        .events = {plant(11, 10), plant(40, 10), plant(70, 10), replace(), plant(12, 10),
                   poll(1.1f), plant(41, 10), quit()},
    });
}

TEST(WriterOrderings, AWorldMovedAwayAndBackKeepsNoTemporaryFile) {
    expect_every_ordering_holds({
        .name = "world moved and back",
        .whole = {{0, 0}, {1, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}},
        .events = {fault(Fault::TEMP_FSYNC_EIO), plant(11, 10), move_away(), plant(40, 10),
                   move_back(), heal(), plant(12, 10), quit()},
    });
}

TEST(WriterOrderings, SignalsCutNothingShort) {
    expect_every_ordering_holds({
        .name = "EINTR",
        .whole = {{0, 0}, {1, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}},
        .events = {fault(Fault::EINTR_EVERYWHERE), plant(11, 10), plant(40, 10), drop(1, 0),
                   load(1, 0), poll(0.1f), quit()},
    });
}

TEST(WriterOrderings, QuitTriesEveryFailedSaveOnceMore) {
    expect_every_ordering_holds({
        .name = "last retry at quit",
        .whole = {{0, 0}, {1, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}},
        .events = {fault(Fault::DIR_FSYNC_EIO), plant(11, 10), plant(40, 10), poll(0.1f), heal(),
                   quit()},
    });
}

// The game's own quit: begun at Escape, polled a frame at a time while the writer works
// through saves that failed and a disk that heals; and the same quit given up at any point,
// as a second Escape does, names every chunk not yet durable.
TEST(WriterOrderings, AQuitTakenAFrameAtATimeOrGivenUpNamesWhatIsNotDurable) {
    for (const QuitWay way : {QuitWay::FRAME_BY_FRAME, QuitWay::ABANDONED})
        expect_every_ordering_holds({
            .name = way == QuitWay::ABANDONED ? "quit given up" : "quit a frame at a time",
            .whole = {{0, 0}, {1, 0}},
            .damaged = {},
            .loaded = {{0, 0}, {1, 0}},
            .events = {fault(Fault::DIR_FSYNC_EIO), plant(11, 10), plant(40, 10), poll(0.1f),
                       heal(), plant(12, 10), quit()},
            .quit_way = way,
        });
}

// Saves that fail up to the quit and in it, the last of them after the last poll: the quit
// waits a frame at a time for its last try to be through, and names every chunk, whether it
// is waited for or given up at any point.
TEST(WriterOrderings, SavesFailingThroughTheQuitAreNamedWaitedForOrGivenUp) {
    for (const QuitWay way : {QuitWay::FRAME_BY_FRAME, QuitWay::ABANDONED})
        expect_every_ordering_holds({
            .name = way == QuitWay::ABANDONED ? "failing through a quit given up"
                                              : "failing through a quit a frame at a time",
            .whole = {{0, 0}, {1, 0}},
            .damaged = {},
            .loaded = {{0, 0}, {1, 0}},
            .events = {fault(Fault::DIR_FSYNC_EIO), plant(11, 10), poll(0.1f), plant(40, 10),
                       quit()},
            .quit_way = way,
        });
}

// A retry under way, or finished and not yet collected, is not queued again when another
// chunk commits: the chunk's file gets its new name once for the failed save, once for the
// retry.
TEST(WriterOrderings, ARetryUnderWayIsNotQueuedAgain) {
    expect_every_ordering_holds({
        .name = "retry under way",
        .whole = {{0, 0}, {1, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}},
        .events = {fault(Fault::DIR_FSYNC_EIO), plant(11, 10), poll(0.1f), heal(), poll(1.1f),
                   plant(40, 10), poll(0.1f), quit()},
        .most_renames = {{{0, 0}, 2}, {{1, 0}, 1}},
    });
}

TEST(WriterOrderings, AFailedSaveCountsSavedOnlyOnceItsRetryIsDurable) {
    expect_every_ordering_holds({
        .name = "retry after a failed directory fsync",
        .whole = {{0, 0}, {1, 0}},
        .damaged = {},
        .loaded = {{0, 0}, {1, 0}},
        .events = {fault(Fault::DIR_FSYNC_EIO), plant(11, 10), poll(0.1f), heal(), poll(1.1f),
                   poll(0.1f), poll(0.1f), quit()},
    });
}

TEST(WriterOrderings, AStepAcrossABorderSavesAndReadsBackInAnyOrder) {
    expect_every_ordering_holds(
        {
            .name = "step across a border",
            .whole = {},
            .damaged = {},
            .loaded = {},
            .events = {step_to(30, 10), plant(30, 10), step_to(33, 10), step_to(30, 10),
                       plant(29, 10), quit()},
        },
        1, RANDOM_SCHEDULES / 3);
}

// ---- read-ahead beside the writer: the player walks across borders with reads taken ahead

// Chunk files for the walks below: the chunks around (0, 0) and (1, 0), but `except`.
std::vector<Coord> files_around(const std::set<Coord> &except = {}) {
    std::vector<Coord> out;
    for (std::int64_t x = -3; x <= 3; ++x)
        for (std::int64_t y = -2; y <= 2; ++y)
            if (!except.contains({x, y})) out.push_back({x, y});
    return out;
}

// Every call of every read is a point of its own: one preemption, and fewer random schedules,
// keep the walks short (under a thread sanitizer, the one schedule without any and a few
// random ones).
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t WALK_PREEMPTIONS = 0;
#else
constexpr std::size_t WALK_PREEMPTIONS = 1;
#endif
constexpr std::uint32_t WALK_SCHEDULES = RANDOM_SCHEDULES / 6;

TEST(WriterOrderings, AWalkWithReadAheadLoadsTheNewestImageWhileSavesRun) {
    expect_every_ordering_holds(
        {
            .name = "walk with read-ahead",
            .whole = files_around(),
            .damaged = {},
            .loaded = {},
            .events = {read_ahead_at(30, 10), load(2, 1), plant(70, 40), step_to(30, 10),
                       plant(30, 10), step_to(33, 10), plant(34, 10), step_to(30, 10),
                       plant(29, 10), poll(0.1f), quit()},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

// The start's hint reads the block too, chunks loaded already among them: a save, a drop
// and a load again of one can fall inside its read.
TEST(WriterOrderings, AChunkSavedWhileItIsReadAheadIsLoadedWithItsNewestImage) {
    expect_every_ordering_holds(
        {
            .name = "saved while read ahead",
            .whole = files_around(),
            .damaged = {},
            .loaded = {{0, 0}, {1, 0}},
            .events = {read_ahead_at(30, 10), plant(30, 10), drop(0, 0), poll(0.1f), load(0, 0),
                       plant(31, 10), drop(0, 0), step_to(33, 10), quit()},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

TEST(WriterOrderings, AWalkWithReadAheadWhileSavesFailAndHeal) {
    expect_every_ordering_holds(
        {
            .name = "walk with read-ahead, saves failing",
            .whole = files_around(),
            .damaged = {},
            .loaded = {},
            .events = {read_ahead_at(30, 10), step_to(30, 10), fault(Fault::TEMP_FSYNC_EIO),
                       plant(30, 10), step_to(33, 10), step_to(65, 10), poll(0.1f), heal(),
                       poll(1.1f), poll(0.1f), step_to(33, 10), quit()},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

TEST(WriterOrderings, DamagedAndUnreadableFilesFoundAheadAreReportedOnceByTheLoad) {
    expect_every_ordering_holds(
        {
            .name = "damaged and unreadable ahead",
            .whole = files_around({{2, 0}, {2, 1}}),
            .damaged = {{2, 0}},
            .loaded = {},
            .events = {fault(Fault::READ_EIO), read_ahead_at(30, 10), step_to(30, 10),
                       step_to(33, 10), plant(70, 10), step_to(30, 10), heal(), poll(0.1f),
                       step_to(33, 10), plant(70, 40), quit()},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {{2, 1}}});
}

TEST(WriterOrderings, ADamagedFileFoundAheadThatCannotBeSetAsideIsNeverWritten) {
    expect_every_ordering_holds(
        {
            .name = "refused set-aside ahead",
            .whole = files_around({{2, 0}}),
            .damaged = {{2, 0}},
            .loaded = {},
            .events = {fault(Fault::ASIDE_EACCES), read_ahead_at(30, 10), step_to(30, 10),
                       step_to(33, 10), plant(70, 10), step_to(30, 10), heal(), poll(0.1f),
                       step_to(33, 10), quit()},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

// ---- the game's start beside the first frames

// Start-up as the game runs it, on a first run: the world's start (its directories, the
// lock, the directory test, then the fsyncs of every directory made) is the writer's first
// job, and nothing waits for it: the start's read-ahead, the tree at (400, 400) on a chunk
// that may be on its way, save_world waiting for the start's answer, a first frame's status
// line asking for the player's chunk, then steps that wait for their chunks.
TEST(WriterOrderings, TheStartRunsBesideTheFirstFramesAndNoSaveComesBeforeItsDirectories) {
    expect_every_ordering_holds(
        {
            .name = "first run's start",
            .whole = {},
            .damaged = {},
            .loaded = {},
            .events = {read_ahead_at(10, 10), start_tree(), save_all(), frame_with_status_line(),
                       try_step(1, 0), poll(0.1f), try_step(1, 0), frame_with_status_line(),
                       quit()},
            .quit_way = QuitWay::WORLD_FRAMES,
            .starts = true,
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

// The same start on a world already there, a stray temporary file of an earlier run in it, and
// chunk (12, 12)'s file without a tree at (400, 400): the stray goes only once the lock is
// held; the start's tree is in the chunk the moment it arrives; the quit is given up at any
// point.
TEST(WriterOrderings, TheStartOnAWorldThereTakesItsLockBeforeAnythingIsWritten) {
    expect_every_ordering_holds(
        {
            .name = "start on a world there",
            .whole = files_around(),
            .damaged = {},
            .loaded = {},
            .events = {read_ahead_at(10, 10), start_tree(), save_all(), frame_with_status_line(),
                       try_step(1, 0), plant(40, 40), poll(0.1f), quit()},
            .quit_way = QuitWay::WORLD_ABANDONED,
            .starts = true,
            .strays = {".0_0.chunk.4242.tmp"},
            .kept_saves = {},
            .bare = {{12, 12}},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

// On a first run the reader may read ahead before the start has made the chunks directory,
// when there is nothing to watch yet; a file put in place once it is there is what the load
// finds all the same.
TEST(WriterOrderings, AFileIsPutInPlaceWhileTheStartMakesTheChunksDirectory) {
    expect_every_ordering_holds(
        {
            .name = "first run, another program's file",
            .whole = {},
            .damaged = {},
            .loaded = {},
            .events = {read_ahead_at(10, 10), start_tree(), save_all(),
                       other_program({1, 1}, false), frame_with_status_line(),
                       other_program({-1, 1}, false), try_step(0, 1), poll(0.1f), try_step(0, 1),
                       try_step(-1, 0), quit()},
            .quit_way = QuitWay::WORLD_FRAMES,
            .starts = true,
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

// ---- chunks on their way: steps that wait for them, trees set on them, the store's quit

// The player holds a key across a border while the chunks beyond are on their way: each step
// waits until its chunk is in; trees are set on chunks still on their way; arrivals come at
// the frames between. The quit waits for the trees' chunks, or is given up and names them.
TEST(WriterOrderings, AStepWaitsForItsChunkAndTreesOnChunksOnTheirWayAreKeptOrNamed) {
    for (const QuitWay way : {QuitWay::WORLD_FRAMES, QuitWay::WORLD_ABANDONED})
        expect_every_ordering_holds(
            {
                .name = way == QuitWay::WORLD_ABANDONED ? "steps waiting, quit given up"
                                                        : "steps waiting, quit waited for",
                .whole = files_around(),
                .damaged = {},
                .loaded = {},
                .events = {read_ahead_at(30, 10), try_step(1, 0), plant(70, 40), try_step(1, 0),
                           plant(40, 12), poll(0.1f), try_step(1, 0), plant(-20, 70), quit()},
                .quit_way = way,
            },
            WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

// ---- the watch of the chunks directory: another program's files, the layer's own saves

// Another program puts a whole file in place where there was none, puts one over a file,
// removes one, and puts one over a file whose image read-ahead kept from the layer's own
// save, after read-ahead read them and before they are loaded: each load finds what is there
// now. Its own saves' renames are not taken for another program's: the image of a chunk
// dropped and saved, kept while wanted ahead, spares its file a read.
TEST(WriterOrderings, ALoadFindsWhatAnotherProgramPutInPlaceAfterTheReadAhead) {
    expect_every_ordering_holds(
        {
            .name = "another program's files",
            .whole = files_around({{3, 0}}),
            .damaged = {},
            .loaded = {},
            .events = {read_ahead_at(30, 10), step_to(30, 10), plant(-2, 10), step_to(33, 10),
                       poll(0.1f), other_program({3, 0}, false), other_program({3, 1}, false),
                       other_program({3, -1}, true), other_program({-1, 0}, false), step_to(65, 10),
                       step_to(33, 10), step_to(30, 10), quit()},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

TEST(WriterOrderings, AChunkSavedWhileWantedAheadIsNotReadAgain) {
    expect_every_ordering_holds(
        {
            .name = "own saves kept",
            .whole = files_around(),
            .damaged = {},
            .loaded = {},
            .events = {read_ahead_at(30, 10), step_to(30, 10), plant(-2, 10), plant(-2, -10),
                       step_to(33, 10), poll(0.1f), poll(0.1f), step_to(30, 10), quit()},
            .kept_saves = {{-1, 0}, {-1, -1}},
        },
        WALK_PREEMPTIONS, WALK_SCHEDULES, Reads{true, {}});
}

// ---- the "Saving" line: one fixed schedule, the writer held before it takes anything

TEST(WriterOrderings, TheSavingLineShowsOnceTheOldestWaitingImageHasWaitedASecond) {
    CrashFs disk = crash_fs::empty_fs();
    crash_fs::put_file(disk, join_path(CHUNKS_DIR, name_of({0, 0})), generated({0, 0}));
    const crash_fs::Installed installed(disk);
    now_ms = 0;
    disk_now = fake_now;
    set_writer_mode(WriterMode::THREAD);
    {
        World w;
        schedule::WriterSchedule writer(disk, [&w] {
            const DiskSummary s = disk_summary(*w.disk);
            return s.waiting_chunks > 0 || s.starting;
        });
        ensure_data_dirs();
        w = create_world(DEFAULT_WORLD_NAME);
        get_chunk(w, 0, 0);
        writer.drain();

        set_tile(w, tree_tile, 1, 1);  // queued at 0 s; the writer holds before taking it
        ASSERT_TRUE(writer.settle());
        const auto line_at = [&](std::int64_t ms) {
            now_ms = ms;
            return disk_status_text(disk_summary(*w.disk));
        };
        EXPECT_EQ(line_at(600), "");
        set_tile(w, tree_tile, 2, 2);  // merged into the queued job: still waiting since 0 s
        EXPECT_EQ(line_at(999), "") << "shown before a second has passed";
        EXPECT_EQ(line_at(1001), "Saving: 1 chunk waiting for the disk")
            << "the merge reset the time the chunk has waited";
        writer.run_free();
        EXPECT_TRUE(disk_finish(*w.disk).empty());
        w = World{};
    }
    set_writer_mode(WriterMode::ON_COMMIT);
    disk_now = [] { return std::chrono::steady_clock::now(); };
}

}  // namespace
