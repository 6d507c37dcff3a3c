/*
 * Keeps the loaded chunks of a world and carries every tile edit on to the disk layer. A chunk
 * that is not at hand goes on the waiting list, where edits made meanwhile queue up; world_advance
 * tries the list again, and arrive stores the chunk and replays its edits in order. A save of the
 * whole world is held back until the disk's start has been answered. Quitting drops reads that
 * carry no set tile, waits for the others and then finishes the disk, either blocking in
 * finish_world or stepwise through begin_finish_world, finish_world_poll and end_finish_world.
 */
#include "world/world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "log/messages.h"
#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/coords.h"
#include "world/disk/disk_dirs.h"
#include "world/paths.h"

World world;

namespace {

// The pointer leads into the `waiting` vector, so it is good only until an entry is added or
// erased.
WaitingChunk *waiting_of(World &world, ChunkCoord c) {
    for (WaitingChunk &w : world.waiting)
        if (w.coord == c) return &w;
    return nullptr;
}

bool in_block(const World &world, ChunkCoord c) {
    if (!world.block_centre) return true;  // before the first pass every chunk stays
    const ChunkCoord centre = *world.block_centre;
    // The block is three by three: with the centre at (5, 5), x and y from 4 to 6 stay.
    return c.x >= centre.x - 1 && c.x <= centre.x + 1 && c.y >= centre.y - 1 && c.y <= centre.y + 1;
}

// An edit without `set` is a plain save request queued by save_world_now: it changes no tile but
// still saves the chunk.
void apply(World &world, Chunk &chunk, const WaitingEdit &edit) {
    if (edit.set) set_chunk_tile(chunk, edit.tile, edit.lx, edit.ly);
    save_chunk(chunk, world);
    disk_commit(*world.disk);
}

// The chunk is in: stored under the coordinate asked for, then what waited for it, in order.
// Null when it arrived outside the streaming block: then it is saved and dropped at once.
Chunk *arrive(World &world, ChunkCoord key, const Chunk &loaded, bool may_drop) {
    // emplace leaves an entry that already exists untouched, so `loaded` is then ignored.
    Chunk &stored = world.chunks.emplace(key, loaded).first->second;
    disk_commit(*world.disk);  // a generated chunk's first save, or a damaged file set aside
    std::vector<WaitingEdit> edits;
    // The edits are moved out first because erasing the entry would destroy them.
    if (WaitingChunk *w = waiting_of(world, key)) edits = std::move(w->edits);
    std::erase_if(world.waiting, [&](const WaitingChunk &w) { return w.coord == key; });
    for (const WaitingEdit &edit : edits) apply(world, stored, edit);
    // Only world_advance allows the drop; callers that asked for the chunk themselves pass false,
    // since they go on to use it.
    if (may_drop && !in_block(world, key)) {
        unload_chunk(key, world);
        return nullptr;
    }
    return &world.chunks.find(key)->second;
}

// Keeps one entry per coordinate, so all edits for a chunk queue in one place and asking again
// adds nothing.
void note_waiting(World &world, ChunkCoord c) {
    if (waiting_of(world, c) == nullptr) world.waiting.push_back({c, {}});
}

void save_world_now(World &world, const std::vector<ChunkCoord> &coords) {
    // Beside a writer thread, the start's own test, made on its thread; else one now.
    const bool is_directory = disk_on_callers_thread(*world.disk)
                                  ? disk_is_directory(world.data_path)
                                  : world.started->world_is_directory;
    if (!is_directory) {
        disk_wait(*world.disk);  // what the writer has to say about earlier saves comes first
        post_message("World has invalid data_path\n");
        std::exit(EXIT_FAILURE);
    }
    // The list may be older than this call. A chunk that has arrived since is found loaded; one
    // unloaded since is skipped, as unload_chunk has handed its image to the disk layer.
    for (const ChunkCoord c : coords) {
        if (Chunk *chunk = find_chunk(world, c.x, c.y))
            save_chunk(*chunk, world);
        else if (WaitingChunk *w = waiting_of(world, c))
            w->edits.push_back({});  // saved once it is in, after what waits before it
    }
    disk_commit(*world.disk);
}

}  // namespace

void ensure_data_dirs(const std::string &base, std::vector<std::string> *to_sync) {
    if (!base.empty()) disk_make_directories(base, to_sync);
    const std::string data = under_base(base, DATA_DIR);
    const std::string worlds = under_base(base, WORLDS_DIR);
    // The order matters: data must exist before data/worlds can be made in it.
    for (const std::string &dir : {data, worlds})
        if (!disk_is_directory(dir)) disk_make_directory(dir, to_sync);
}

World create_world(const std::string &name, const std::string &base,
                   const std::vector<std::string> &made_dirs) {
    World created;
    created.data_path = world_dir_under(base, name);
    created.disk = disk_open(created.data_path, generate_chunk);
    disk_start(*created.disk, made_dirs);
    // Takes the answer if it is there already; otherwise `started` stays empty and world_advance
    // asks again.
    world_start_answered(created);
    return created;
}

bool world_start_answered(World &world) {
    if (!world.started) {
        DiskStart answer;
        if (!disk_start_answer(*world.disk, answer)) return false;
        world.started = answer;
        world.lock = answer.lock;
    }
    // A save_world asked for before the answer runs now, on the coordinates noted at that time but
    // with the chunks' present contents.
    if (world.save_world_waiting) {
        world.save_world_waiting = false;
        save_world_now(world, world.save_world_chunks);
    }
    return true;
}

void world_advance(World &world) {
    world_start_answered(world);
    // `i` moves on only when a chunk is still missing: arrive erases the entry, which slides the
    // next one into the same index.
    for (std::size_t i = 0; i < world.waiting.size();) {
        const ChunkCoord c = world.waiting[i].coord;
        Chunk loaded;
        if (try_load_chunk(c.x, c.y, world, loaded))
            arrive(world, c, loaded, true);  // leaves the list
        else
            ++i;
    }
}

Chunk *find_chunk(World &world, std::int64_t x, std::int64_t y) {
    const auto found = world.chunks.find({x, y});
    return found == world.chunks.end() ? nullptr : &found->second;
}

// Null means the chunk is on its way and now on the waiting list, so the caller can ask again
// later. It does not block for the read, unlike get_chunk.
Chunk *request_chunk(World &world, std::int64_t x, std::int64_t y) {
    if (Chunk *loaded = find_chunk(world, x, y)) return loaded;
    Chunk chunk;
    if (!try_load_chunk(x, y, world, chunk)) {
        note_waiting(world, {x, y});
        return nullptr;
    }
    return arrive(world, {x, y}, chunk, false);
}

const Tile *request_world_tile(World &world, std::int64_t x, std::int64_t y) {
    const TilePlace at = place_of_tile(x, y);
    Chunk *chunk = request_chunk(world, at.chunk.x, at.chunk.y);
    return chunk == nullptr ? nullptr : &get_chunk_tile(*chunk, at.local.x, at.local.y);
}

bool world_waits_for(const World &world, ChunkCoord coord) {
    return std::any_of(world.waiting.begin(), world.waiting.end(),
                       [&](const WaitingChunk &w) { return w.coord == coord; });
}

// load_chunk hands back a chunk where try_load_chunk may have none yet. Passing false keeps arrive
// from returning null, so the result can be dereferenced. If the chunk was on the waiting list,
// its queued edits are applied here too.
Chunk &get_chunk(World &world, std::int64_t x, std::int64_t y) {
    if (Chunk *loaded = find_chunk(world, x, y)) return *loaded;
    return *arrive(world, {x, y}, load_chunk(x, y, world), false);
}

Chunk &get_chunk_from_world_pos(World &world, Vector2 tile) {
    const ChunkCoord c = world_pos_to_chunk_pos(tile);
    return get_chunk(world, c.x, c.y);
}

Tile &get_world_tile(World &world, std::int64_t x, std::int64_t y) {
    const TilePlace at = place_of_tile(x, y);
    return get_chunk_tile(get_chunk(world, at.chunk.x, at.chunk.y), at.local.x, at.local.y);
}

// x picks the column and y the tile in it. Neither is checked, so both must be local coordinates
// from 0 to CHUNK_SIZE - 1.
Tile &get_chunk_tile(Chunk &chunk, std::int64_t x, std::int64_t y) { return chunk.tiles[x][y]; }

void set_chunk_tile(Chunk &chunk, const Tile &tile, std::int64_t x, std::int64_t y) {
    chunk.tiles[x][y] = tile;
}

void set_tile(World &world, const Tile &tile, std::int64_t x, std::int64_t y) {
    const TilePlace at = place_of_tile(x, y);
    const WaitingEdit edit{.set = true, .tile = tile, .lx = at.local.x, .ly = at.local.y};
    Chunk *chunk = request_chunk(world, at.chunk.x, at.chunk.y);
    // request_chunk has just put the coordinate on the list, so waiting_of finds an entry. The
    // edit is applied when the chunk arrives.
    if (chunk == nullptr) return waiting_of(world, at.chunk)->edits.push_back(edit);
    apply(world, *chunk, edit);
}

// Encodes and hands over the image before erasing, since `chunk` refers into the map. Pointers and
// references to this chunk or its tiles are invalid afterwards.
void unload_chunk(ChunkCoord coord, World &world) {
    auto found = world.chunks.find(coord);
    if (found == world.chunks.end()) return;
    const Chunk &chunk = found->second;
    ChunkBytes image;
    encode_chunk(chunk, image);
    disk_drop(*world.disk, chunk.x, chunk.y, image);
    world.chunks.erase(found);
    disk_commit(*world.disk);
}

void save_world(World &world) {
    std::vector<ChunkCoord> coords;
    for (const auto &[coord, chunk] : world.chunks) coords.push_back(coord);
    for (const WaitingChunk &w : world.waiting) coords.push_back(w.coord);
    if (world_start_answered(world)) return save_world_now(world, coords);
    // A second call before the answer replaces the first list, so one save runs, with the newer
    // coordinates.
    world.save_world_waiting = true;
    world.save_world_chunks = std::move(coords);
}

namespace {

// The quit report: "Unsaved changes lost at quit: PATH (REASON), ..."; true when nothing is.
bool report_lost(const std::vector<LostChunk> &lost) {
    if (lost.empty()) return true;
    std::string line = "Unsaved changes lost at quit: ";
    for (std::size_t i = 0; i < lost.size(); ++i)
        line += (i > 0 ? ", " : "") + lost[i].path + " (" + lost[i].reason + ")";
    post_message("%s\n", line.c_str());
    return false;
}

// A tile was set on the chunk while it was on its way: quitting waits for it.
bool has_tree(const WaitingChunk &w) {
    // Queued save requests have `set` false and do not count: without a set tile there is nothing
    // to lose.
    return std::any_of(w.edits.begin(), w.edits.end(), [](const WaitingEdit &e) { return e.set; });
}

// Chunks on their way with a tile set on them: what quitting must wait for.
std::size_t edits_waiting(const World &world) {
    return static_cast<std::size_t>(
        std::count_if(world.waiting.begin(), world.waiting.end(), has_tree));
}

// Nothing more is asked for: a chunk on its way that nothing was set on loses nothing.
void let_go_of_reads(World &world) {
    // Each entry dropped also has its read withdrawn from the disk layer; entries with a set tile
    // stay in their order.
    std::erase_if(world.waiting, [&](const WaitingChunk &w) {
        if (has_tree(w)) return false;
        disk_forget_read(*world.disk, w.coord);
        return true;
    });
}

}  // namespace

void finish_waiting_edits(World &world) {
    let_go_of_reads(world);
    // Ends because each arrive takes the front entry off the list; load_chunk is used so that no
    // round comes back empty-handed.
    while (!world.waiting.empty()) {
        const ChunkCoord c = world.waiting.front().coord;
        arrive(world, c, load_chunk(c.x, c.y, world), false);
    }
}

// The waiting edits go first, since their saves must reach the disk layer before it is finished.
bool finish_world(World &world) {
    finish_waiting_edits(world);
    return report_lost(disk_finish(*world.disk));
}

void begin_finish_world(World &world) {
    // A repeated call changes nothing, whether the finish has begun or still waits for chunks.
    if (world.finish.begun || world.finish_waits_for_loads) return;
    world.save_world_waiting = false;  // every chunk it would save is saved already
    let_go_of_reads(world);
    if (!world.waiting.empty()) {
        // The disk cannot be finished yet: these chunks have still to be read, changed and saved.
        // finish_world_poll begins the finish once the list is empty.
        world.finish_waits_for_loads = true;
        return;
    }
    world.finish = disk_begin_finish(*world.disk);
}

// Meant to be called repeatedly until it returns true. The call that sees the last chunk arrive
// also begins the disk's finish and polls it once.
bool finish_world_poll(World &world) {
    if (world.finish_waits_for_loads) {
        disk_new_frame(*world.disk);
        world_advance(world);
        if (!world.waiting.empty()) return false;
        world.finish_waits_for_loads = false;
        world.finish = disk_begin_finish(*world.disk);
    }
    disk_finish_poll(*world.disk, world.finish);
    return world.finish.done;
}

bool end_finish_world(World &world) { return report_lost(disk_end_finish(*world.disk)); }

bool abandon_world(World &world) {
    std::vector<LostChunk> lost = disk_abandon(*world.disk);
    // These edits exist only in the waiting list and have not been saved, so they are added to the
    // disk layer's own losses.
    for (const WaitingChunk &w : world.waiting) {
        if (!has_tree(w)) continue;
        lost.push_back({chunk_path(world.data_path, w.coord.x, w.coord.y),
                        "waiting for its chunk file to be read"});
    }
    // Sorted by path so that losses from both sources make one ordered report.
    std::sort(lost.begin(), lost.end(),
              [](const LostChunk &a, const LostChunk &b) { return a.path < b.path; });
    return report_lost(lost);
}

std::size_t world_saves_waiting(const World &world) {
    // A waiting chunk counts once however many tiles were set on it: three edits on one chunk add
    // 1.
    return disk_not_durable(*world.disk) + edits_waiting(world);
}
