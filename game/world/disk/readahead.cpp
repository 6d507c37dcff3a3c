// The reader: every read of a chunk file, on two reader threads beside the frame loop or, for
// tests, in steps the caller runs. First the reads that loads ask for, then the chunks the
// player may need next, read and decoded (or generated) before a load asks for them.
//
// The frame thread decides everything: which chunks loads wait for, which are wanted ahead
// (the area of the last hint), which of those are asked for (only a chunk whose newest image
// is its file: none the writer holds), and what is thrown away (any chunk saved since it was
// asked for, and any outside the area). The reader only takes the next chunk asked for, reads
// it without holding the lock, and posts the result into the slot it took, unless the frame
// emptied that slot meanwhile. A fixed number of slots bounds the memory.
//
// The chunks directory is watched (inotify): a chunk file made, removed, renamed or written by
// another program after its read throws the read away, and a load asks for it again. The
// layer's own renames of its temporary files are known by their names and let be, so an image
// the writer has just made durable can be kept as what the file holds.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "world/coords.h"
#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"
#include "world/paths.h"

namespace {

// The 5 x 5 chunks around the player's: the block and the ring around it; and, after a step,
// two more lines ahead in its direction, so a slow disk can get ahead of the walk.
constexpr int REACH = 2;
constexpr int AHEAD = 2;
// The area at its largest, and the reads loads wait for besides.
constexpr std::size_t SLOTS = 48;
// Reader threads: a slow disk (a network, a USB stick) answers two calls at once about as fast
// as one, so two readers keep ahead of a walk on a disk twice as slow.
constexpr int READERS = 2;

ReadAheadMode next_mode = ReadAheadMode::OFF;

enum class SlotState {
    FREE,
    READING,   // taken by the reader; `on` is not yet filled
    READY,     // `on` holds what lay at the path: for a load any verdict, else whole or missing
    DECLINED,  // read ahead, damaged or unreadable: a load reads it again and reports it
};

struct Slot {
    SlotState state = SlotState::FREE;
    ChunkCoord coord{0, 0};
    std::uint64_t ticket = 0;  // which read fills it: a read whose ticket changed is dropped
    bool for_load = false;     // a load waits for it: every verdict is handed over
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

// Whether the offset (ox, oy) from the player's chunk is in the area: the 5 x 5 (less the
// block, for RING), and after a step along one axis the lines ahead of the ring.
bool in_area(int ox, int oy, int dx, int dy, ReadAheadArea area) {
    const int reach = std::max(std::abs(ox), std::abs(oy));
    if (reach <= REACH) return reach == REACH || area == ReadAheadArea::BLOCK_AND_RING;
    if (area != ReadAheadArea::RING || (dx != 0) == (dy != 0)) return false;
    const int along = ox * dx + oy * dy;  // how far ahead
    const int across = dx != 0 ? oy : ox;
    return along > REACH && along <= REACH + AHEAD && std::abs(across) <= REACH;
}

// The chunks of an area around the player's chunk, in the order they are needed: with the
// block, the block first (the first step loads it); then the rest, by how many steps from the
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
    constexpr int FAR = REACH + AHEAD;
    for (int ox = -FAR; ox <= FAR; ++ox) {
        for (int oy = -FAR; oy <= FAR; ++oy) {
            if (!in_area(ox, oy, dx, dy, area)) continue;
            const bool block = std::max(std::abs(ox), std::abs(oy)) < REACH;
            const ChunkCoord c{centre.x + ox, centre.y + oy};
            ranked.push_back({c,
                              {block ? 0 : 1, steps_into(c, -1, 1, tx, ty),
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

// Shared by the disk and its reader threads, so a thread let go at quit never outlives it.
struct ReadAhead {
    ReadAheadMode mode = ReadAheadMode::OFF;
    std::string chunks_dir;
    ChunkGenerator generate = nullptr;  // the disk's
    long pid = 0;                       // names the layer's own temporary files

    // Under `mu`.
    std::mutex mu;
    std::condition_variable wake;     // something to read, or stop
    std::condition_variable settled;  // a read ended
    std::vector<ChunkCoord> loads;    // asked for by loads, in order, before any read ahead
    // Loads the player has left behind since they were asked for (outside the block around the
    // last hint): read after everything ahead, since each is dropped as soon as it arrives.
    std::vector<ChunkCoord> behind;
    std::vector<ChunkCoord> asked;  // to read ahead, in order; none of them has a slot
    std::array<Slot, SLOTS> slots;
    std::uint64_t tickets = 0;
    int reading = 0;  // reads under way
    bool stop = false;
    bool let_go = false;  // stopped with a read under way: the threads were not waited for
    // The watch of the chunks directory: its descriptor, and the other programs' changes seen
    // (a count, and the count at each chunk's last change).
    int watch_fd = -1;
    WatchState watch = WatchState::NOT_YET;
    std::uint64_t changes = 0;
    std::unordered_map<ChunkCoord, std::uint64_t, ChunkCoordHash> changed_at;
    std::vector<std::uint32_t> own_moves;  // cookies of the layer's own renames under way

    // The frame thread's alone.
    std::vector<ChunkCoord> wanted;  // the area of the last hint, not yet loaded
    std::vector<ChunkCoord> held;    // wanted, but the writer held their newest image when asked
    std::vector<std::pair<ChunkCoord, DiskClock::time_point>> waiting;  // loads, since when
    bool have_tile = false;
    std::int64_t tile_x = 0, tile_y = 0;  // of the last hint
    ChunkCoord centre{0, 0};
    std::vector<std::thread> threads;
    std::mutex watch_mu;  // one reader sets the watch up; another waits for it

    ~ReadAhead() {
        // With steps the caller runs; reader threads close it themselves (reader_main).
        if (watch_fd >= 0 && !let_go) fs.close(watch_fd);
    }
};

namespace {

Slot *slot_of(ReadAhead &ra, ChunkCoord c) {
    for (Slot &s : ra.slots)
        if (s.state != SlotState::FREE && s.coord == c) return &s;
    return nullptr;
}

void free_slot(Slot &s) {
    s.state = SlotState::FREE;
    s.for_load = false;
    s.on = ChunkOnDisk{};
    ++s.ticket;
}

// Under the lock: what was read or is being read of the chunk goes (a read under way is
// dropped when it ends). A load still waiting for it gets a read of its own, first.
void throw_read_locked(ReadAhead &ra, ChunkCoord c) {
    Slot *s = slot_of(ra, c);
    const bool load = in(ra.loads, c) || in(ra.behind, c) || (s != nullptr && s->for_load);
    std::erase(ra.asked, c);
    std::erase(ra.behind, c);
    if (s != nullptr) free_slot(*s);
    if (load && !in(ra.loads, c)) ra.loads.insert(ra.loads.begin(), c);
}

// A rename of one of the layer's own temporary files: ".X_Y.chunk.PID[-N].tmp".
bool own_temp_name(const ReadAhead &ra, std::string_view name) {
    if (!is_temp_file_name(name)) return false;
    const std::string pid = "." + std::to_string(ra.pid);
    const std::size_t at = name.rfind(pid);
    if (at == std::string_view::npos) return false;
    const std::string_view rest = name.substr(at + pid.size());
    return rest == ".tmp" || rest.starts_with("-");
}

// Under the lock: every read kept so far proves nothing any more.
void throw_all_locked(ReadAhead &ra) {
    for (Slot &s : ra.slots)
        if (s.state != SlotState::FREE) throw_read_locked(ra, s.coord);
}

void on_event(ReadAhead &ra, const inotify_event &e) {
    if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        // The directory itself went: what lies at its path is watched no more.
        ra.watch = WatchState::UNWATCHED;
        ++ra.changes;
        return throw_all_locked(ra);
    }
    if (e.mask & IN_Q_OVERFLOW) {
        ++ra.changes;
        return throw_all_locked(ra);
    }
    const std::string_view name = e.len > 0 ? std::string_view(e.name) : std::string_view();
    if ((e.mask & IN_MOVED_FROM) && own_temp_name(ra, name)) {
        ra.own_moves.push_back(e.cookie);
        if (ra.own_moves.size() > 64) ra.own_moves.erase(ra.own_moves.begin());
        return;
    }
    ChunkCoord c;
    if (!parse_chunk_file_name(name, c)) return;
    if (e.mask & IN_MOVED_TO) {
        const auto own = std::find(ra.own_moves.begin(), ra.own_moves.end(), e.cookie);
        if (own != ra.own_moves.end()) {
            ra.own_moves.erase(own);  // the writer's own save: its image is what the file holds
            return;
        }
    }
    ra.changed_at[c] = ++ra.changes;
    throw_read_locked(ra, c);
}

// Under the lock: takes what the watch has seen since the last time. Never waits: the watch's
// queue is the kernel's, not the disk's.
void take_changes_locked(ReadAhead &ra) {
    if (ra.watch != WatchState::WATCHING || fs.read_watch == nullptr) return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = fs.read_watch(ra.watch_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            on_event(ra, *e);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (ra.watch != WatchState::WATCHING) return;
        }
    }
}

// On the reader's side, before a read: the chunks directory is watched from now on, if it can
// be. A directory not there yet (a first run) is tried again before the next read.
void begin_watching(ReadAhead &ra) {
    const std::lock_guard watching(ra.watch_mu);
    {
        const std::lock_guard lock(ra.mu);
        if (ra.watch != WatchState::NOT_YET) return;
        if (fs.watch_dir == nullptr) {
            ra.watch = WatchState::UNWATCHED;
            return;
        }
    }
    const int fd = fs.watch_dir(AT_FDCWD, ra.chunks_dir.c_str());
    const int err = errno;
    const std::lock_guard lock(ra.mu);
    if (fd >= 0) {
        ra.watch_fd = fd;
        ra.watch = WatchState::WATCHING;
        // Reads made before, while the directory was not there yet (a first run), were not
        // watched: a file put there since would not be seen. They are made again.
        throw_all_locked(ra);
    } else if (err != ENOENT && err != ENOTDIR) {
        ra.watch = WatchState::UNWATCHED;
    }
}

bool free_slot_exists(const ReadAhead &ra) {
    return std::any_of(ra.slots.begin(), ra.slots.end(),
                       [](const Slot &s) { return s.state == SlotState::FREE; });
}

// Under the lock: whether the reader has a read to make now.
bool has_read_locked(const ReadAhead &ra) {
    return !ra.loads.empty() || !ra.behind.empty() || (!ra.asked.empty() && free_slot_exists(ra));
}

// Under the lock: a slot for the next read. A load's read may take the place of a chunk read
// ahead, which is asked for again by the next hint if still wanted.
Slot *take_slot_locked(ReadAhead &ra, bool for_load) {
    for (Slot &s : ra.slots)
        if (s.state == SlotState::FREE) return &s;
    if (!for_load) return nullptr;
    for (Slot &s : ra.slots) {
        if (s.for_load || s.state == SlotState::READING) continue;
        free_slot(s);
        return &s;
    }
    return nullptr;
}

// One read: the first chunk a load asked for, or else the first asked for ahead, into a slot.
// False when there is nothing to read.
bool read_next(ReadAhead &ra) {
    begin_watching(ra);
    ChunkCoord c{0, 0};
    Slot *slot = nullptr;
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(ra.mu);
        if (ra.stop || !has_read_locked(ra)) return false;
        // The block's loads, then what is ahead, then loads left behind.
        const bool ahead = ra.loads.empty() && !ra.asked.empty() && free_slot_exists(ra);
        const bool for_load = !ahead;
        slot = take_slot_locked(ra, for_load);
        if (slot == nullptr) return false;
        std::vector<ChunkCoord> &from = ahead ? ra.asked : !ra.loads.empty() ? ra.loads : ra.behind;
        c = from.front();
        from.erase(from.begin());
        slot->state = SlotState::READING;
        slot->coord = c;
        slot->for_load = for_load;
        ticket = ++ra.tickets;
        slot->ticket = ticket;
        ++ra.reading;
    }
    // The I/O, the decoding and the generating, with nothing locked.
    ChunkOnDisk on =
        read_chunk_with(ra.generate, join_path(ra.chunks_dir, chunk_file_name(c.x, c.y)), c.x, c.y);
    const bool usable =
        on.file.state == ChunkFileState::WHOLE || on.file.state == ChunkFileState::MISSING;
    {
        const std::lock_guard lock(ra.mu);
        --ra.reading;
        // A change the watch saw during the read drops it here; once stopped, nothing is taken
        // any more, and the read was this thread's last call.
        if (!ra.stop) take_changes_locked(ra);
        if (slot->state == SlotState::READING && slot->ticket == ticket) {
            if (usable || slot->for_load) {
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
            ra->wake.wait(lock, [&] { return ra->stop || has_read_locked(*ra); });
            if (ra->stop) break;
        }
        read_next(*ra);
    }
    // The watch goes with the readers, so the frame thread never closes it itself; but for
    // readers let go of while a read was under way (a dead disk at quit), whose last call is
    // their read's: the process's end closes it then.
    int watch_fd = -1;
    {
        const std::lock_guard lock(ra->mu);
        if (!ra->let_go) std::swap(watch_fd, ra->watch_fd);
        ra->watch = WatchState::UNWATCHED;
    }
    if (watch_fd >= 0) fs.close(watch_fd);
}

// Under the lock: what is asked for, in the order of need (also chunks asked for again).
void sort_asked_locked(ReadAhead &ra) {
    const auto rank = [&](ChunkCoord c) {
        return std::find(ra.wanted.begin(), ra.wanted.end(), c) - ra.wanted.begin();
    };
    std::stable_sort(ra.asked.begin(), ra.asked.end(),
                     [&](ChunkCoord a, ChunkCoord b) { return rank(a) < rank(b); });
}

void start_reader(WorldDisk &disk, ReadAhead &ra) {
    ra.wake.notify_one();
    if (ra.mode != ReadAheadMode::THREAD || ra.stop || !ra.threads.empty()) return;
    for (int i = 0; i < READERS; ++i) ra.threads.emplace_back(reader_main, disk.read_ahead);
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
            if (slot_of(ra, c) == nullptr && !in(ra.asked, c) && !in(ra.loads, c) &&
                !in(ra.behind, c))
                ra.asked.push_back(c);
        sort_asked_locked(ra);
    }
    start_reader(disk, ra);
}

// The frame's side, once the chunk is handed over or loaded from an image the layer holds.
void let_go_of(ReadAhead &ra, ChunkCoord c) {
    std::erase(ra.wanted, c);
    std::erase(ra.held, c);
    std::erase_if(ra.waiting, [&](const auto &w) { return w.first == c; });
}

// Under the lock: true, with the read in `out`, when the chunk's read is there for a load.
// A damaged or unreadable verdict read ahead is no answer: the load reads again.
bool take_ready_locked(ReadAhead &ra, ChunkCoord c, ChunkOnDisk &out) {
    Slot *s = slot_of(ra, c);
    if (s == nullptr) return false;
    if (s->state == SlotState::DECLINED) free_slot(*s);
    if (s->state != SlotState::READY) return false;
    out = std::move(s->on);
    free_slot(*s);
    std::erase(ra.loads, c);
    std::erase(ra.behind, c);
    return true;
}

// Under the lock: the load waits for the chunk's read, made before any read ahead.
void ask_for_load_locked(ReadAhead &ra, ChunkCoord c) {
    if (Slot *s = slot_of(ra, c); s != nullptr && s->state == SlotState::READING) {
        s->for_load = true;  // the read under way answers the load, whatever it finds
        return;
    }
    std::erase(ra.asked, c);
    std::erase(ra.behind, c);  // wanted again: in the block once more
    if (!in(ra.loads, c)) ra.loads.push_back(c);
}

bool ready_locked(ReadAhead &ra, ChunkCoord c) {
    const Slot *s = slot_of(ra, c);
    return s != nullptr && s->state == SlotState::READY;
}

}  // namespace

void set_read_ahead_mode(ReadAheadMode mode) { next_mode = mode; }

void start_read_ahead(WorldDisk &disk) {
    if (next_mode == ReadAheadMode::OFF) return;
    disk.read_ahead = std::make_shared<ReadAhead>();
    disk.read_ahead->mode = next_mode;
    disk.read_ahead->chunks_dir = disk.chunks_dir;
    disk.read_ahead->generate = disk.generate;
    disk.read_ahead->pid = static_cast<long>(::getpid());
}

void stop_read_ahead(WorldDisk &disk) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return;
    bool busy = false;
    {
        const std::lock_guard lock(ra->mu);
        ra->stop = true;
        busy = ra->reading > 0;
        ra->let_go = busy;
    }
    ra->wake.notify_all();
    ra->settled.notify_all();
    // A read under way on a slow disk is not waited for: the threads share the state they
    // touch, and each ends when its read does.
    for (std::thread &t : ra->threads) {
        if (!t.joinable()) continue;
        if (busy)
            t.detach();
        else
            t.join();
    }
}

void forget_read_ahead(WorldDisk &disk, ChunkCoord coord) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return;
    {
        const std::lock_guard lock(ra->mu);
        throw_read_locked(*ra, coord);
    }
    // Read again once the save is through, if still wanted.
    if (in(ra->wanted, coord) && !in(ra->held, coord)) ra->held.push_back(coord);
}

void refresh_read_ahead(WorldDisk &disk) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return;
    {
        const std::lock_guard lock(ra->mu);
        take_changes_locked(*ra);
    }
    if (ra->held.empty()) return;
    std::vector<ChunkCoord> again;
    again.swap(ra->held);
    ask(disk, *ra, again);
}

std::uint64_t read_ahead_watch_seq(WorldDisk &disk) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return 0;
    const std::lock_guard lock(ra->mu);
    return ra->changes;
}

void read_ahead_written(WorldDisk &disk, ChunkCoord coord, const ChunkBytes &image,
                        std::uint64_t watch_seq) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr || !in(ra->wanted, coord)) return;
    {
        const std::lock_guard lock(ra->mu);
        take_changes_locked(*ra);
        if (ra->stop || slot_of(*ra, coord) != nullptr || in(ra->loads, coord) ||
            in(ra->behind, coord))
            return;
        // Another program changed the file since: it may not hold the image.
        const auto changed = ra->changed_at.find(coord);
        if (changed != ra->changed_at.end() && changed->second > watch_seq) return;
        Slot *slot = take_slot_locked(*ra, false);
        if (slot == nullptr) return;
        ChunkOnDisk &on = slot->on;
        on.file = {ChunkFileState::WHOLE, CHUNK_FILE_BYTES, "", 0, false};
        on.chunk = decode_chunk(image);
        on.held = {on.chunk.x, on.chunk.y};
        on.chunk.x = coord.x;
        on.chunk.y = coord.y;
        slot->state = SlotState::READY;
        slot->coord = coord;
        ++slot->ticket;
        std::erase(ra->asked, coord);
    }
    std::erase(ra->held, coord);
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
    ra->have_tile = true;
    ra->tile_x = tile_x;
    ra->tile_y = tile_y;
    ra->centre = centre;
    ra->wanted = area_order(tile_x, tile_y, dx, dy, area);
    std::erase_if(ra->held, [&](ChunkCoord c) { return !in(ra->wanted, c); });
    {
        // What lies outside the new area is let go, but for reads loads wait for; the
        // asked-for list follows the new order.
        const std::lock_guard lock(ra->mu);
        for (Slot &s : ra->slots) {
            if (s.state == SlotState::FREE || s.for_load || in(ra->wanted, s.coord)) continue;
            free_slot(s);
        }
        ra->asked.clear();
        if (area == ReadAheadArea::RING) {
            const auto left_behind = [&](ChunkCoord c) {
                return std::abs(c.x - centre.x) > 1 || std::abs(c.y - centre.y) > 1;
            };
            for (const ChunkCoord c : ra->loads)
                if (left_behind(c)) ra->behind.push_back(c);
            std::erase_if(ra->loads, left_behind);
        }
    }
    ask(disk, *ra, ra->wanted);
}

namespace {

// A load found the chunk's file (whole, damaged or unreadable): its save is no first save.
void note_file(WorldDisk &disk, ChunkCoord coord, const ChunkOnDisk &on) {
    if (on.file.state != ChunkFileState::MISSING) disk.files_seen.insert(coord);
}

}  // namespace

bool disk_fetch(WorldDisk &disk, ChunkCoord coord, ChunkOnDisk &out) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) {
        out = read_chunk_at(disk, chunk_path_of(disk, coord), coord.x, coord.y);
        note_file(disk, coord, out);
        return true;
    }
    std::unique_lock lock(ra->mu);
    take_changes_locked(*ra);
    bool ready = take_ready_locked(*ra, coord, out);
    if (!ready) {
        ask_for_load_locked(*ra, coord);
        lock.unlock();
        start_reader(disk, *ra);
        lock.lock();
        if (ra->mode == ReadAheadMode::THREAD)
            wait_in_budget(disk, ra->settled, lock,
                           [&] { return ra->stop || ready_locked(*ra, coord); });
        take_changes_locked(*ra);
        ready = take_ready_locked(*ra, coord, out);
    }
    lock.unlock();
    if (ready) {
        note_file(disk, coord, out);
        let_go_of(*ra, coord);
    } else if (std::none_of(ra->waiting.begin(), ra->waiting.end(),
                            [&](const auto &w) { return w.first == coord; })) {
        ra->waiting.emplace_back(coord, disk_now());
    }
    return ready;
}

ChunkOnDisk disk_fetch_wait(WorldDisk &disk, ChunkCoord coord) {
    ChunkOnDisk out;
    if (disk_fetch(disk, coord, out)) return out;
    ReadAhead &ra = *disk.read_ahead;
    if (ra.mode == ReadAheadMode::THREAD) {
        std::unique_lock lock(ra.mu);
        ra.settled.wait(lock, [&] { return ra.stop || ready_locked(ra, coord); });
        lock.unlock();
        if (disk_fetch(disk, coord, out)) return out;
    }
    // No reader thread to wait for (steps the caller runs, or quit): read here, as with
    // read-ahead off, and drop whatever read of it is under way.
    disk_forget_read(disk, coord);
    out = read_chunk_at(disk, chunk_path_of(disk, coord), coord.x, coord.y);
    note_file(disk, coord, out);
    return out;
}

void disk_forget_read(WorldDisk &disk, ChunkCoord coord) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return;
    {
        const std::lock_guard lock(ra->mu);
        std::erase(ra->loads, coord);
        std::erase(ra->behind, coord);
        std::erase(ra->asked, coord);
        if (Slot *s = slot_of(*ra, coord)) free_slot(*s);
    }
    let_go_of(*ra, coord);
}

WatchState disk_watch_state(const WorldDisk &disk) {
    ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr) return WatchState::UNWATCHED;
    const std::lock_guard lock(ra->mu);
    return ra->watch;
}

void read_ahead_summary(const WorldDisk &disk, DiskSummary &summary) {
    const ReadAhead *ra = disk.read_ahead.get();
    if (ra == nullptr || ra->waiting.empty()) return;
    summary.reading_chunks = ra->waiting.size();
    DiskClock::time_point oldest = DiskClock::time_point::max();
    for (const auto &[c, since] : ra->waiting) oldest = std::min(oldest, since);
    summary.read_waited_seconds = std::chrono::duration<double>(disk_now() - oldest).count();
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
    ra->settled.wait(lock, [&] { return ra->stop || (!has_read_locked(*ra) && ra->reading == 0); });
}
