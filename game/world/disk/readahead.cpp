// Read-ahead: the chunks the player may need next, read and decoded (or generated) before the
// frame asks for them, on a reader thread beside the frame loop or, for tests, in steps the
// caller runs.
//
// The frame thread decides everything: which chunks are wanted (the area of the last hint),
// which are asked for (only a chunk whose newest image is its file: none the writer holds),
// and what is thrown away (any chunk saved since it was asked for, and any outside the area).
// The reader only takes the next chunk asked for, reads it without holding the lock, and
// posts the result into the slot it took, unless the frame emptied that slot meanwhile.
// A fixed number of slots bounds the memory.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "world/coords.h"
#include "world/disk/disk_local.h"
#include "world/paths.h"

namespace {

// The 5 x 5 chunks around the player's: the block and the ring around it.
constexpr int REACH = 2;
constexpr std::size_t SLOTS = (2 * REACH + 1) * (2 * REACH + 1);

ReadAheadMode next_mode = ReadAheadMode::OFF;

enum class SlotState {
    FREE,
    READING,   // taken by the reader; `on` is not yet filled
    READY,     // `on` holds a whole file's chunk or a generated one
    DECLINED,  // damaged or unreadable: left for the frame's own load, which reports it
};

struct Slot {
    SlotState state = SlotState::FREE;
    ChunkCoord coord{0, 0};
    std::uint64_t ticket = 0;  // which read fills it: a read whose ticket changed is dropped
    ChunkOnDisk on;
};

bool in(const std::vector<ChunkCoord> &coords, ChunkCoord c) {
    return std::find(coords.begin(), coords.end(), c) != coords.end();
}

// Steps from tile (tx, ty) into the chunks `from`..`to` (inclusive) around chunk c, per axis.
std::int64_t steps_into(ChunkCoord c, int from, int to, std::int64_t tx, std::int64_t ty) {
    const auto gap = [&](std::int64_t t, std::int64_t chunk) {
        const std::int64_t first = (chunk + from) * CHUNK_SIZE;
        const std::int64_t last = (chunk + to + 1) * CHUNK_SIZE - 1;
        return t < first ? first - t : (t > last ? t - last : 0);
    };
    return gap(tx, c.x) + gap(ty, c.y);
}

// The chunks of an area around the player's chunk, in the order they are needed: with the
// block, the block first (the first step loads it); then the ring, by how many steps from the
// player's tile (tx, ty) bring a chunk into the block (a step into any chunk beside it), then
// how many bring the player into it, then ahead in the direction of the last step (dx, dy).
std::vector<ChunkCoord> area_order(std::int64_t tx, std::int64_t ty, int dx, int dy,
                                   ReadAheadArea area) {
    const ChunkCoord centre = place_of_tile(tx, ty).chunk;
    struct Ranked {
        ChunkCoord c;
        std::int64_t rank[4];
    };
    std::vector<Ranked> ranked;
    for (int ox = -REACH; ox <= REACH; ++ox) {
        for (int oy = -REACH; oy <= REACH; ++oy) {
            const bool ring = std::max(std::abs(ox), std::abs(oy)) == REACH;
            if (!ring && area == ReadAheadArea::RING) continue;
            const ChunkCoord c{centre.x + ox, centre.y + oy};
            ranked.push_back({c,
                              {ring ? 1 : 0, steps_into(c, -1, 1, tx, ty),
                               steps_into(c, 0, 0, tx, ty), -(ox * dx + oy * dy)}});
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        return std::lexicographical_compare(a.rank, a.rank + 4, b.rank, b.rank + 4);
    });
    std::vector<ChunkCoord> out;
    for (const Ranked &r : ranked) out.push_back(r.c);
    return out;
}

}  // namespace

// Shared by the disk and its reader thread, so a thread let go at quit never outlives it.
struct ReadAhead {
    ReadAheadMode mode = ReadAheadMode::OFF;
    std::string chunks_dir;
    ChunkGenerator generate = nullptr;  // the disk's

    // Under `mu`.
    std::mutex mu;
    std::condition_variable wake;     // something to read, or stop
    std::condition_variable settled;  // a read ended
    std::vector<ChunkCoord> asked;    // to read, in order; none of them has a slot
    std::array<Slot, SLOTS> slots;
    std::uint64_t tickets = 0;
    bool reading = false;
    bool stop = false;

    // The frame thread's alone.
    std::vector<ChunkCoord> wanted;  // the area of the last hint, not yet loaded
    std::vector<ChunkCoord> held;    // wanted, but the writer held their newest image when asked
    bool have_tile = false;
    std::int64_t tile_x = 0, tile_y = 0;  // of the last hint
    ChunkCoord centre{0, 0};
    std::thread thread;
};

namespace {

Slot *slot_of(ReadAhead &ra, ChunkCoord c) {
    for (Slot &s : ra.slots)
        if (s.state != SlotState::FREE && s.coord == c) return &s;
    return nullptr;
}

// Under the lock: the chunk is neither asked for nor kept; a read under way is dropped when it
// ends.
void drop_locked(ReadAhead &ra, ChunkCoord c) {
    std::erase(ra.asked, c);
    if (Slot *s = slot_of(ra, c)) {
        s->state = SlotState::FREE;
        ++s->ticket;
    }
}

// One read: the first chunk asked for, into a free slot. False when nothing is asked for.
bool read_next(ReadAhead &ra) {
    ChunkCoord c{0, 0};
    Slot *slot = nullptr;
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(ra.mu);
        if (ra.stop || ra.asked.empty()) return false;
        for (Slot &s : ra.slots)
            if (s.state == SlotState::FREE) slot = &s;
        if (slot == nullptr) return false;  // cannot happen: the area has no more chunks
        c = ra.asked.front();
        ra.asked.erase(ra.asked.begin());
        slot->state = SlotState::READING;
        slot->coord = c;
        ticket = ++ra.tickets;
        slot->ticket = ticket;
        ra.reading = true;
    }
    // The I/O, the decoding and the generating, with nothing locked.
    ChunkOnDisk on =
        read_chunk_with(ra.generate, join_path(ra.chunks_dir, chunk_file_name(c.x, c.y)), c.x, c.y);
    const bool usable =
        on.file.state == ChunkFileState::WHOLE || on.file.state == ChunkFileState::MISSING;
    {
        const std::lock_guard lock(ra.mu);
        ra.reading = false;
        if (slot->state == SlotState::READING && slot->ticket == ticket) {
            if (usable) {
                slot->on = std::move(on);
                slot->state = SlotState::READY;
            } else {
                slot->state = SlotState::DECLINED;
            }
        }
    }
    ra.settled.notify_all();
    return true;
}

void reader_main(std::shared_ptr<ReadAhead> ra) {
    for (;;) {
        {
            std::unique_lock lock(ra->mu);
            ra->wake.wait(lock, [&] { return ra->stop || !ra->asked.empty(); });
            if (ra->stop) return;
        }
        read_next(*ra);
    }
}

// Under the lock: what is asked for, in the order of need (also chunks asked for again).
void sort_asked_locked(ReadAhead &ra) {
    const auto rank = [&](ChunkCoord c) {
        return std::find(ra.wanted.begin(), ra.wanted.end(), c) - ra.wanted.begin();
    };
    std::stable_sort(ra.asked.begin(), ra.asked.end(),
                     [&](ChunkCoord a, ChunkCoord b) { return rank(a) < rank(b); });
}

// Asks for the wanted chunks that have no slot and are not asked for yet, except those whose
// newest image the writer holds: their file may be older, so they wait in `held`.
void ask(WorldDisk &disk, ReadAhead &ra, const std::vector<ChunkCoord> &coords) {
    std::vector<ChunkCoord> free_of_writer;
    ChunkBytes ignored;
    for (const ChunkCoord c : coords) {
        if (disk_held_image(disk, c, ignored)) {
            if (!in(ra.held, c)) ra.held.push_back(c);
        } else {
            free_of_writer.push_back(c);
        }
    }
    if (free_of_writer.empty()) return;
    {
        const std::lock_guard lock(ra.mu);
        for (const ChunkCoord c : free_of_writer)
            if (slot_of(ra, c) == nullptr && !in(ra.asked, c)) ra.asked.push_back(c);
        sort_asked_locked(ra);
    }
    ra.wake.notify_one();
    if (ra.mode == ReadAheadMode::THREAD && !ra.stop && !ra.thread.joinable())
        ra.thread = std::thread(reader_main, disk.read_ahead);
}

}  // namespace

void set_read_ahead_mode(ReadAheadMode mode) { next_mode = mode; }

void start_read_ahead(WorldDisk &disk) {
    if (next_mode == ReadAheadMode::OFF) return;
    disk.read_ahead = std::make_shared<ReadAhead>();
    disk.read_ahead->mode = next_mode;
    disk.read_ahead->chunks_dir = disk.chunks_dir;
    disk.read_ahead->generate = disk.generate;
}

void stop_read_ahead(WorldDisk &disk) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr || !ra->thread.joinable()) return;
    bool busy = false;
    {
        const std::lock_guard lock(ra->mu);
        ra->stop = true;
        busy = ra->reading;
    }
    ra->wake.notify_all();
    // A read under way on a slow disk is not waited for: the thread shares the state it
    // touches, and ends when its read does.
    if (busy)
        ra->thread.detach();
    else
        ra->thread.join();
}

void forget_read_ahead(WorldDisk &disk, ChunkCoord coord) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return;
    {
        const std::lock_guard lock(ra->mu);
        drop_locked(*ra, coord);
    }
    // Read again once the save is through, if still wanted.
    if (in(ra->wanted, coord) && !in(ra->held, coord)) ra->held.push_back(coord);
}

void refresh_read_ahead(WorldDisk &disk) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr || ra->held.empty()) return;
    std::vector<ChunkCoord> again;
    again.swap(ra->held);
    ask(disk, *ra, again);
}

void disk_read_ahead(WorldDisk &disk, std::int64_t tile_x, std::int64_t tile_y,
                     ReadAheadArea area) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return;
    const ChunkCoord centre = place_of_tile(tile_x, tile_y).chunk;
    const int dx =
        ra->have_tile ? static_cast<int>(std::clamp<std::int64_t>(tile_x - ra->tile_x, -1, 1)) : 0;
    const int dy =
        ra->have_tile ? static_cast<int>(std::clamp<std::int64_t>(tile_y - ra->tile_y, -1, 1)) : 0;
    const bool same_area = ra->have_tile && ra->centre == centre && area == ReadAheadArea::RING;
    ra->have_tile = true;
    ra->tile_x = tile_x;
    ra->tile_y = tile_y;
    ra->centre = centre;
    const std::vector<ChunkCoord> order = area_order(tile_x, tile_y, dx, dy, area);
    if (same_area) {
        // A step inside the chunk: the same chunks, in the order of the new place.
        std::vector<ChunkCoord> still;
        for (const ChunkCoord c : order)
            if (in(ra->wanted, c)) still.push_back(c);
        ra->wanted = std::move(still);
        const std::lock_guard lock(ra->mu);
        sort_asked_locked(*ra);
        return;
    }
    ra->wanted = order;
    std::erase_if(ra->held, [&](ChunkCoord c) { return !in(ra->wanted, c); });
    {
        // What lies outside the new area is let go; the asked-for list follows the new order.
        const std::lock_guard lock(ra->mu);
        for (Slot &s : ra->slots) {
            if (s.state == SlotState::FREE || in(ra->wanted, s.coord)) continue;
            s.state = SlotState::FREE;
            ++s.ticket;
        }
        ra->asked.clear();
    }
    ask(disk, *ra, ra->wanted);
}

bool disk_take_read_ahead(WorldDisk &disk, ChunkCoord coord, ChunkOnDisk &out) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return false;
    // Loaded now, one way or the other: wanted no more.
    std::erase(ra->wanted, coord);
    std::erase(ra->held, coord);
    const std::lock_guard lock(ra->mu);
    Slot *s = slot_of(*ra, coord);
    const bool ready = s != nullptr && s->state == SlotState::READY;
    if (ready) out = std::move(s->on);
    drop_locked(*ra, coord);
    return ready;
}

bool disk_read_ahead_step(WorldDisk &disk) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr || ra->mode != ReadAheadMode::STEPPED) return false;
    return read_next(*ra);
}

void disk_read_ahead_settle(WorldDisk &disk) {
    refresh_read_ahead(disk);
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return;
    if (ra->mode == ReadAheadMode::STEPPED) {
        while (read_next(*ra)) {
        }
        return;
    }
    std::unique_lock lock(ra->mu);
    ra->settled.wait(lock, [&] { return ra->stop || (ra->asked.empty() && !ra->reading); });
}
