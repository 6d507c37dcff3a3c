// The world on disk when the file system says no: files that cannot be read are never
// replaced, a full disk still keeps what is planted, other failures leave the old file alone,
// saves are durable in the right order, one game holds a world, and unsaved changes are
// retried, bounded in memory and reported at quit.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "fault_fs.h"
#include "game/game.h"
#include "player/player.h"
#include "player/streaming.h"
#include "test_support.h"
#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/disk/disk.h"
#include "world/disk/disk_testing.h"
#include "world/disk/fs_seam.h"
#include "world/generator.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

using faults::Call;
using test::Bytes;

// A whole file at chunk (0, 0) whose every tile differs from the generator's.
Bytes planted_file() {
    Chunk chunk = generate_chunk(0, 0);
    for (int lx = 0; lx < CHUNK_SIZE; ++lx)
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) chunk.tiles[lx][ly] = tree_tile;
    return test::encoded(chunk);
}

// The messages under test embed the errno text, so building the expectation with strerror keeps it
// the same for whichever errno a parameterised case brings.
std::string reason(int err) { return std::strerror(err); }

// "open_EACCES"
std::string case_name(const testing::TestParamInfo<std::pair<Call, int>> &info) {
    // Googletest wants parameter names that are unique within a suite and made of letters, digits
    // and underscores. strerrorname_np, a glibc extension, gives the symbol itself, where strerror
    // would give words with spaces. The same call and errno pair may therefore be listed once per
    // suite.
    return std::string(faults::call_name(info.param.first)) + "_" +
           strerrorname_np(info.param.second);
}

// Takes tile coordinates and gives the position in world units: tile 32 becomes x = 32 *
// TILE_SIZE. The streaming tests below move between tiles 31 and 32 to cross a chunk border.
Player player_at(std::int64_t tx, std::int64_t ty) {
    Player p{};
    p.pos = {static_cast<float>(tx * TILE_SIZE), static_cast<float>(ty * TILE_SIZE)};
    p.camera.zoom = 3;
    return p;
}

// Gives each test its own world, made after the base class has set up and unlocked before the base
// class tears down. Tests usually load a chunk first and arm a fault second, so that the fault
// meets the save under test and not the first load.
class DiskFaults : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        w = make_world();
    }
    void TearDown() override {
        // Two tests unlock w themselves. One of them leaves w as it is, so there disk_unlock runs
        // a second time on the same disk and has to accept that.
        disk_unlock(*w.disk);
        TempDirTest::TearDown();
    }

    // Every save's temporary file fails to open with `err`.
    static void fail_saves(int err) { faults::fail(Call::OPEN, ".tmp", err); }

    World w;
    // As a member it is built before SetUp and destroyed after TearDown, so it is present both
    // when the world is made and when it is unlocked.
    faults::FaultFs fault_fs;
};

// ---- files that cannot be read now

class UnreadableFile : public DiskFaults,
                       public testing::WithParamInterface<std::pair<Call, int>> {};

// Follows one unreadable file through load, change, save, unload, reload and quit, with the fault
// in force until the end. The file must come out untouched, while the change lives in memory and
// is reported as lost.
TEST_P(UnreadableFile, IsNeverMovedOrWrittenAndItsChangesAreNamedAtQuit) {
    const auto [call, err] = GetParam();
    const std::string path = test::chunk_file(0, 0);
    test::write_bytes(path, planted_file());
    // A save replaces a file by renaming a new one over it, which could leave equal bytes under
    // the name. The inode number tells that apart from a file that was left alone.
    const ino_t before = test::inode(path);
    faults::fail(call, "/0_0.chunk", err);

    testing::internal::CaptureStderr();
    // get_chunk gives a reference into the store. Copying the chunk here keeps it as loaded, so
    // set_tile further down does not disturb the comparison with the generator.
    const Chunk loaded = get_chunk(w, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot read chunk file " + path + ": " + reason(err) +
                  "; playing the chunk without saving it\n");
    EXPECT_EQ(test::encoded(loaded), test::encoded(generate_chunk(0, 0))) << "a playable chunk";

    // The load has already told the player that the chunk will not be saved, so the change, the
    // save and the unload must add no further line.
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 3, 3);
    save_world(w);
    unload_chunk(ChunkCoord{0, 0}, w);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(w.chunks.contains(ChunkCoord{0, 0}));
    // The chunk has left the store and its file still cannot be read, so a tree at (3, 3) can come
    // from nowhere but the image the disk layer holds.
    EXPECT_EQ(get_world_tile(w, 3, 3).type, WALL) << "the disk layer kept the change";
    const DiskSummary s = disk_summary(*w.disk);
    EXPECT_EQ(s.unsaveable_chunks, 1u);
    EXPECT_EQ(s.first_reason, reason(err));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(finish_world(w));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unsaved changes lost at quit: " + path + " (" + reason(err) + ")\n");

    faults::clear_faults();
    EXPECT_EQ(test::read_bytes(path), planted_file());
    EXPECT_EQ(test::inode(path), before) << "not renamed, not replaced";
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"0_0.chunk"});
    // Counted over the whole test: neither a save taking the name nor a move to a damaged name was
    // even tried.
    EXPECT_EQ(faults::count(Call::RENAME), 0u);
}

// These errors speak of permissions, descriptor limits or the device, not of the file's contents,
// so none may be taken as a sign of damage. EMFILE is the limit of the process and ENFILE that of
// the system. FSTAT and READ fail after the open has worked.
INSTANTIATE_TEST_SUITE_P(Errors, UnreadableFile,
                         testing::Values(std::pair{Call::OPEN, EACCES},
                                         std::pair{Call::OPEN, EPERM},
                                         std::pair{Call::OPEN, EMFILE},
                                         std::pair{Call::OPEN, ENFILE}, std::pair{Call::FSTAT, EIO},
                                         std::pair{Call::READ, EIO}),
                         case_name);

TEST_F(DiskFaults, UnchangedCopyOfAnUnreadableFileIsDroppedSoAPassingErrorHeals) {
    const std::string path = test::chunk_file(0, 0);
    test::write_bytes(path, planted_file());
    // The last argument limits the fault to one matching open. The first load fails and the second
    // one reaches the file.
    faults::fail(Call::OPEN, "/0_0.chunk", EMFILE, 1);

    testing::internal::CaptureStderr();
    get_chunk(w, 0, 0);
    unload_chunk(ChunkCoord{0, 0}, w);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(w.chunks.contains(ChunkCoord{0, 0}));
    EXPECT_EQ(disk_summary(*w.disk).unsaveable_chunks, 0u);

    EXPECT_EQ(test::encoded(get_chunk(w, 0, 0)), planted_file()) << "read again, whole";
    EXPECT_TRUE(finish_world(w));
    EXPECT_EQ(test::read_bytes(path), planted_file());
}

// ---- full disk

TEST_F(DiskFaults, NoSpaceForATemporaryFileSavesInPlaceOverAWholeOldFile) {
    test::write_bytes(test::chunk_file(0, 0), planted_file());
    get_chunk(w, 0, 0);
    // Writes to the temporary file fail, but the old file is whole and its space already
    // allocated, so overwriting it in place needs no room for a second copy.
    faults::fail(Call::WRITE, ".tmp", ENOSPC);

    testing::internal::CaptureStderr();
    // Two changes make two saves, and both fall back to writing in place. The notice is expected
    // after the first and not repeated for the second.
    set_tile(w, nothing_tile, 1, 1);
    set_tile(w, nothing_tile, 2, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("No space for a temporary file in ") + test::CHUNKS_DIR +
                  "; saving chunk files in place\n")
        << "reported once";

    EXPECT_EQ(test::read_bytes(test::chunk_file(0, 0)), test::encoded(w.chunks.at({0, 0})));
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 0u);
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"0_0.chunk"})
        << "no temporary file is left";
    EXPECT_EQ(test::file_size(test::chunk_file(0, 0)), CHUNK_FILE_BYTES);
    EXPECT_GE(faults::count(Call::FSYNC, "/0_0.chunk"), 2u) << "each in-place save is fsynced";
}

// The in-place path must cope with a file longer than a chunk needs: it overwrites the first
// CHUNK_FILE_BYTES bytes and must not truncate the rest.
TEST_F(DiskFaults, InPlaceSaveKeepsTheTailOfALongerFileAndNeverShortensIt) {
    Bytes longer = planted_file();
    longer.resize(CHUNK_FILE_BYTES + 100, 0x5a);
    test::write_bytes(test::chunk_file(0, 0), longer);
    get_chunk(w, 0, 0);
    // Running out of room can show up as late as fsync, and an exhausted quota (EDQUOT) is to be
    // handled like a full disk. This case covers both at once.
    faults::fail(Call::FSYNC, ".tmp", EDQUOT);

    testing::internal::CaptureStderr();
    set_tile(w, nothing_tile, 1, 1);
    testing::internal::GetCapturedStderr();
    const Bytes file = test::read_bytes(test::chunk_file(0, 0));
    // Stops the test on a wrong size, because the next check forms an iterator CHUNK_FILE_BYTES
    // into the data and would run past the end of a shorter file.
    ASSERT_EQ(file.size(), CHUNK_FILE_BYTES + 100);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + CHUNK_FILE_BYTES),
              test::encoded(w.chunks.at({0, 0})));
}

TEST_F(DiskFaults, NoSpaceAndNoWholeOldFileIsAFailedSave) {
    // Armed before the first load, since a newly generated chunk is saved at once. There is no
    // file at the path then, so there is nothing to overwrite in place and the save has to fail.
    fail_saves(ENOSPC);
    testing::internal::CaptureStderr();
    get_chunk(w, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Cannot save chunk file " + test::chunk_file(0, 0) +
                       ": No space left on device; keeping the chunk in memory\n");
    EXPECT_TRUE(test::list_dir(test::CHUNKS_DIR).empty()) << "nothing is created in place";
}

// ---- other failures leave the old file untouched

class FailedSave : public DiskFaults, public testing::WithParamInterface<std::pair<Call, int>> {};

// Each case breaks one step of a save: opening, writing, syncing or closing the temporary file, or
// renaming it. Until the rename succeeds the old file is the one under the name, so it must keep
// its bytes, and the failed attempt must leave no temporary file.
TEST_P(FailedSave, LeavesTheOldFileAsItWasAndKeepsTheChunk) {
    const auto [call, err] = GetParam();
    const std::string path = test::chunk_file(0, 0);
    test::write_bytes(path, planted_file());
    get_chunk(w, 0, 0);
    // A rename is logged as "temporary -> final", so its path ends with the chunk's name. The
    // other calls act on the temporary file itself and are matched by its ending.
    faults::fail(call, call == Call::RENAME ? "/0_0.chunk" : ".tmp", err);

    testing::internal::CaptureStderr();
    set_tile(w, nothing_tile, 1, 1);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Cannot save chunk file " + path + ": " + reason(err) + "; keeping the chunk in memory\n");
    EXPECT_EQ(test::read_bytes(path), planted_file());
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"0_0.chunk"});
    const DiskSummary s = disk_summary(*w.disk);
    EXPECT_EQ(s.unsaved_chunks, 1u);
    EXPECT_EQ(s.first_reason, reason(err));
    // The fault is still in force, so dropping the chunk cannot get the change to disk either.
    // Forgetting the chunk here would lose the change.
    unload_chunk(ChunkCoord{0, 0}, w);
    EXPECT_EQ(disk_unsaved_chunks(*w.disk), (std::vector<ChunkCoord>{ChunkCoord{0, 0}}))
        << "its change is on no disk, so the disk layer keeps it";
    EXPECT_EQ(test::tile_bytes(get_world_tile(w, 1, 1)), test::tile_bytes(nothing_tile))
        << "and loading the chunk again gives it back";
    EXPECT_EQ(test::read_bytes(path), planted_file());
}

// ENOSPC and EDQUOT are left out on purpose of these cases, because they lead to a save in place.
// EIO from close matters too: a file system may report a delayed write error there.
INSTANTIATE_TEST_SUITE_P(Errors, FailedSave,
                         testing::Values(std::pair{Call::WRITE, EFBIG}, std::pair{Call::WRITE, EIO},
                                         std::pair{Call::OPEN, EROFS},
                                         std::pair{Call::OPEN, EACCES}, std::pair{Call::FSYNC, EIO},
                                         std::pair{Call::CLOSE, EIO},
                                         std::pair{Call::RENAME, EXDEV}),
                         case_name);

// A failed save loses nothing only when loading the chunk again would give its image back:
// from its whole file, or from the generator when there is no file. A damaged file gives
// back its whole tile records over the generated chunk, so a failed save over one is lost.
TEST_F(DiskFaults, AFailedSaveIsLostUnlessLoadingAgainGivesItsImageBack) {
    // Each case puts something at the path, loads the chunk, changes what lies at the path, then
    // drops the chunk while saves fail. `lost` says whether the disk layer must hold the image
    // afterwards.
    struct Case {
        const char *name;
        // A different column for each case (0, 2 and 4), so that no case meets a chunk or file
        // left by another.
        std::int64_t x;
        // What lies at the path when the save fails; the chunk is then dropped unchanged.
        std::function<void(const std::string &path)> before_load, after_load;
        bool lost;
    };
    // Gives a step that writes a whole file for chunk (x, 0) with one tile unlike the generator's.
    // Its image can thus be had again from the file but not from the generator. x is captured by
    // value because the step runs after this outer lambda has returned.
    const auto whole_planted = [](std::int64_t x) {
        return [x](const std::string &path) {
            Chunk chunk = generate_chunk(x, 0);
            chunk.tiles[3][3] = tree_tile;
            test::write_bytes(path, test::encoded(chunk));
        };
    };
    const auto nothing = [](const std::string &) {};
    // In the second case get_chunk generates the chunk and saves it, and the file is then deleted,
    // so generating again gives the same image. In the third the saved file is overwritten with
    // 100 bytes, too few for a chunk, so a reload could not be relied on to give the image back.
    const Case cases[] = {
        {"exactly what the file holds", 0, whole_planted(0), nothing, false},
        {"the generated image, no file", 2, nothing,
         [](const std::string &path) { ASSERT_EQ(unlink(path.c_str()), 0); }, false},
        {"the generated image over a damaged file", 4, nothing,
         [](const std::string &path) { test::write_bytes(path, Bytes(100, 7)); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::chunk_file(c.x, 0);
        c.before_load(path);
        get_chunk(w, c.x, 0);
        c.after_load(path);
        fail_saves(EIO);
        testing::internal::CaptureStderr();
        // Dropping a chunk saves it even when nothing changed since the load, which is why all
        // three cases expect the failure message, including the one whose file already holds the
        // same image.
        unload_chunk(ChunkCoord{c.x, 0}, w);
        const std::string err = testing::internal::GetCapturedStderr();
        faults::clear_faults();
        EXPECT_EQ(err, "Cannot save chunk file " + path + ": " + reason(EIO) +
                           "; keeping the chunk in memory\n");
        const std::vector<ChunkCoord> unsaved = disk_unsaved_chunks(*w.disk);
        EXPECT_EQ(unsaved.size(), c.lost ? 1u : 0u);
        if (c.lost) {
            EXPECT_EQ(disk_summary(*w.disk).first_reason, reason(EIO));
            disk_poll(*w.disk, 1.1f);  // the retry, on a disk that works again
            // The chunk has already left the store, so the retry must have written the image that
            // the disk layer held.
            EXPECT_EQ(test::read_bytes(path), test::encoded(generate_chunk(c.x, 0)));
        }
        EXPECT_TRUE(disk_unsaved_chunks(*w.disk).empty());
    }
}

// ---- durability

std::size_t index_of(Call call, const std::string &path_end, std::size_t from = 0) {
    // A call that is not found gives log.size(), which is larger than any index in the log.
    // ASSERT_LT against the size therefore checks that a call was made, and "less than the rename"
    // fails when the earlier call is missing.
    const auto &log = faults::log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].call == call && log[i].path.ends_with(path_end)) return i;
    return log.size();
}

// Checks the order that makes a replacement survive a power cut: sync the temporary file, close
// it, rename it, then sync the directory. Renaming before the data is synced could leave the
// chunk's name on a file with incomplete contents.
TEST_F(DiskFaults, SetTileIsDurableWhenItReturns) {
    get_chunk(w, 0, 0);
    // The load above generated and saved the chunk, with a rename and syncs of its own. Clearing
    // the log leaves the calls of set_tile alone to be searched.
    faults::clear_log();
    set_tile(w, tree_tile, 1, 1);

    const auto &log = faults::log();
    const std::size_t rename = index_of(Call::RENAME, "/0_0.chunk");
    ASSERT_LT(rename, log.size());
    // The logged path reads "temporary -> final", so cutting at the arrow gives the exact
    // temporary file this save used, and the checks below cannot match some other one.
    const std::string temp = log[rename].path.substr(0, log[rename].path.find(" -> "));
    EXPECT_TRUE(is_temp_file_name(temp.substr(temp.rfind('/') + 1))) << temp;
    EXPECT_LT(index_of(Call::FSYNC, temp), rename) << "the file's data first";
    EXPECT_LT(index_of(Call::CLOSE, temp), rename);
    // The search starts at the rename, because a directory sync made before it would not make the
    // new name durable.
    EXPECT_LT(index_of(Call::FSYNC, "/chunks", rename), log.size()) << "then the rename";
    EXPECT_EQ(faults::count(Call::FCHMOD), 0u) << "the bits are already right";
}

TEST_F(DiskFaults, AStreamingPassSyncsTheChunksDirectoryOnce) {
    // The first pass loads the block of nine chunks around the player, and its saves are then
    // cleared from the log.
    Player p = player_at(31, 5);
    player_update_chunks(p, w);
    faults::clear_log();
    p = player_at(32, 5);  // one column unloaded, one generated
    player_update_chunks(p, w);
    // Moving from tile 31 to 32 crosses a chunk border: three chunks are dropped and three
    // generated, and each of the six is saved through its own temporary file and rename. The
    // directory sync is shared, since one sync after the last rename covers them all.
    EXPECT_EQ(faults::count(Call::RENAME), 6u);
    EXPECT_EQ(faults::count(Call::FSYNC, "/chunks"), 1u);
    EXPECT_EQ(faults::count(Call::FSYNC, ".tmp"), 6u);
    // Six renames fill at least six log entries, so the sixth comes no earlier than five after the
    // first. With the first rename at index 10, the directory sync must be at 16 or later.
    EXPECT_GT(index_of(Call::FSYNC, "/chunks"), index_of(Call::RENAME, ".chunk") + 5)
        << "after all the pass's renames";
}

TEST_F(DiskFaults, PermissionBitsOfAnOldFileAreKeptWithoutTheMask) {
    const std::string path = test::chunk_file(0, 0);
    test::write_bytes(path, planted_file());
    // Mode 0600 differs from what a new file normally gets, so the save has to carry the bits over
    // to the temporary file before that file replaces the old one.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    get_chunk(w, 0, 0);
    set_tile(w, nothing_tile, 1, 1);
    EXPECT_EQ(test::file_mode(path), 0600u);
    // The mode given to open is reduced by the process's umask, while fchmod sets the bits
    // exactly. One call is expected: loading a whole file saves nothing, and set_tile saves once.
    EXPECT_EQ(faults::count(Call::FCHMOD), 1u);
}

TEST_F(DiskFaults, SettingADamagedFileAsideIsDurable) {
    // A file of 100 bytes is too short to be a chunk, so the load moves it to a ".damaged" name
    // and saves a new file under the old one.
    test::write_bytes(test::chunk_file(0, 0), Bytes(100, 1));
    faults::clear_log();
    testing::internal::CaptureStderr();
    get_chunk(w, 0, 0);
    testing::internal::GetCapturedStderr();
    const std::size_t aside = index_of(Call::RENAME, "/0_0.chunk.damaged");
    ASSERT_LT(aside, faults::log().size());
    // Two renames in one directory are not sure to reach the disk in order. If the second survived
    // a power cut and the first did not, the new file would have replaced the damaged one and its
    // bytes would be gone.
    EXPECT_LT(index_of(Call::FSYNC, "/chunks", aside),
              index_of(Call::RENAME, "/0_0.chunk", aside + 1))
        << "the move is durable before the new file takes the name";
}

// A new directory is an entry in its parent, so the parent is what must be synced after mkdir:
// data/worlds for the world's directory, and the world's directory for its chunks directory.
TEST_F(DiskFaults, DirectoriesMadeAreSyncedInTheirParents) {
    disk_unlock(*w.disk);
    faults::clear_log();
    testing::internal::CaptureStdout();
    World other = create_world("second_world");
    testing::internal::GetCapturedStdout();
    EXPECT_GT(index_of(Call::FSYNC, "data/worlds"), index_of(Call::MKDIR, "second_world"));
    EXPECT_GT(index_of(Call::FSYNC, "second_world"), index_of(Call::MKDIR, "second_world/chunks"));
    // TearDown knows of w alone, so a second world that took its lock is unlocked here.
    disk_unlock(*other.disk);
}

// ---- one writer per world

TEST_F(DiskFaults, SecondGameOnTheWorldExitsWithOneLineTouchingNothing) {
    faults::clear_log();
    // A flock lock belongs to the open file description and not to the process. A second open in
    // this same process is therefore refused just as another game would be, and no child process
    // is needed for this part.
    const World second = create_world("test_world");
    EXPECT_EQ(second.lock.status, LockStatus::BUSY);
    // The allowed calls look, open, lock and close. A mkdir, write, rename or unlink in the log
    // would mean the second game had touched a world it does not own.
    for (const faults::Logged &call : faults::log())
        EXPECT_TRUE(call.call == Call::STAT || call.call == Call::OPEN ||
                    call.call == Call::FLOCK || call.call == Call::CLOSE)
            << faults::call_name(call.call) << " " << call.path;
    // EXPECT_EXIT runs startup() in a child process, while the parent's w goes on holding the
    // lock. The anchors ^ and $ make the one line the whole of what it prints on stderr.
    EXPECT_EXIT(startup(), testing::ExitedWithCode(1),
                "^World data/worlds/test_world is in use by another game\n$");
}

TEST_F(DiskFaults, StrayTemporaryFilesAreClearedOnlyUnderTheLock) {
    // Gives up the fixture's own lock first. Otherwise create_world below would find the world
    // busy and would not get as far as clearing files.
    disk_unlock(*w.disk);
    // Two forms of stray name are planted, a plain one and one that carries a number, here 99999.
    // Both must be recognised when the directory is cleared.
    const std::string old_form = std::string(test::CHUNKS_DIR) + "/.0_0.chunk.tmp";
    const std::string other_pid = std::string(test::CHUNKS_DIR) + "/" + temp_file_name(0, 0, 99999);
    test::write_bytes(old_form, Bytes(3, 1));
    test::write_bytes(other_pid, Bytes(3, 2));

    // ENOLCK means that no lock could be had at all, not that someone else holds it, so the status
    // is FAILED and not BUSY. The files must stay, since another game might be writing them at
    // that moment.
    faults::fail(Call::FLOCK, "test_world/chunks", ENOLCK);
    w = create_world("test_world");
    EXPECT_EQ(w.lock.status, LockStatus::FAILED);
    EXPECT_TRUE(test::exists(old_form));
    EXPECT_TRUE(test::exists(other_pid));
    // Without the lock another game may be saving: the game does not play on.
    EXPECT_EXIT(startup(), testing::ExitedWithCode(1),
                "^Cannot lock world data/worlds/test_world: No locks available\n$");

    faults::clear_faults();
    w = create_world("test_world");
    EXPECT_FALSE(test::exists(old_form));
    EXPECT_FALSE(test::exists(other_pid));
}

// ---- unsaved changes

TEST_F(DiskFaults, MemoryStaysBoundedWhileSavesFail) {
    fail_saves(EACCES);
    testing::internal::CaptureStderr();
    Player p = player_at(0, 5);
    std::size_t planted = 0;
    for (std::int64_t column = 0; column < 60; ++column) {
        // Steps of 8 tiles, so that streaming runs as it would on a walk and the block moves on
        // column by column.
        for (std::int64_t tx = column * CHUNK_SIZE; tx < (column + 1) * CHUNK_SIZE; tx += 8) {
            p = player_at(tx, 5);
            player_update_chunks(p, w);
        }
        if (column % 20 == 0) {  // a real change in three chunks
            // Happens at columns 0, 20 and 40, so planted ends at 3. The tile lies in the chunk
            // where the player stands, which is loaded at that moment.
            set_tile(w, tree_tile, column * CHUNK_SIZE + 3, 3);
            ++planted;
        }
        // The bound is the nine chunks of the block plus one for each chunk with a real change. At
        // column 25, for example, two changes have been planted, so at most 11 chunks may be in
        // memory.
        EXPECT_LE(w.chunks.size() + disk_unsaved_chunks(*w.disk).size(), 9u + planted)
            << "column " << column;
    }
    testing::internal::GetCapturedStderr();
    // The walk ends in column 59, far from columns 0, 20 and 40, so the three changed chunks have
    // left the store and are found among the held ones instead.
    EXPECT_EQ(w.chunks.size(), 9u) << "the block, in the store";
    EXPECT_EQ(disk_unsaved_chunks(*w.disk).size(), planted) << "the planted chunks, held";
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, planted)
        << "chunks with nothing to lose count not";
}

TEST_F(DiskFaults, QuitWithUnsavedChangesNamesThemOnOneLine) {
    get_chunk(w, 0, 0);
    get_chunk(w, -1, 0);
    fail_saves(EACCES);
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 1, 1);
    // Tile -1 belongs to chunk -1, because tile coordinates are rounded down to chunks; plain
    // integer division would give chunk 0.
    set_tile(w, tree_tile, -1, 1);
    get_chunk(w, 5, 5);  // generated, its save failing: nothing to lose
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 2u);
    EXPECT_FALSE(finish_world(w));
    const std::string err = testing::internal::GetCapturedStderr();
    // The failed saves have printed their own lines before this. Searching from the end for
    // "Unsaved" picks out the line printed at quit.
    const std::string last = err.substr(err.rfind("Unsaved"));
    // Chunk (-1, 0) is named before (0, 0) although it was changed later, so the list does not
    // follow the order of the changes. Chunk (5, 5) must not appear.
    EXPECT_EQ(last, "Unsaved changes lost at quit: " + test::chunk_file(-1, 0) +
                        " (Permission denied), " + test::chunk_file(0, 0) +
                        " (Permission denied)\n");
}

TEST_F(DiskFaults, QuitWithEverythingSavedSaysNothing) {
    set_tile(w, tree_tile, 1, 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(finish_world(w));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DiskFaults, RetriesHealOnceTheErrorStops) {
    get_chunk(w, 0, 0);
    get_chunk(w, 1, 0);
    fail_saves(EACCES);
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 1, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 1u);
    EXPECT_EQ(disk_summary(*w.disk).first_reason, "Permission denied");

    faults::clear_faults();
    // disk_poll is given the seconds since the last call and adds them up. After 0.5 there is no
    // retry yet; the 0.6 that follows brings the sum to 1.1, which is past the second. Neither
    // step would be enough by itself.
    disk_poll(*w.disk, 0.5f);
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 1u) << "not before a second has passed";
    disk_poll(*w.disk, 0.6f);
    const DiskSummary s = disk_summary(*w.disk);
    EXPECT_EQ(s.unsaved_chunks, 0u);
    EXPECT_EQ(s.first_reason, "");
    // Reads the record from the file, since a count of zero unsaved chunks would not prove that
    // the tile reached the disk.
    EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 1, 1),
              test::tile_bytes(tree_tile));
}

TEST_F(DiskFaults, SetTileRetriesOtherUnsavedChunks) {
    get_chunk(w, 0, 0);
    get_chunk(w, 1, 0);
    fail_saves(EIO);
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 1, 1);
    testing::internal::GetCapturedStderr();
    faults::clear_faults();
    // This tile is in chunk (1, 0), while the waiting change is in (0, 0). No disk_poll is called,
    // so the retry has to come from set_tile itself.
    set_tile(w, tree_tile, CHUNK_SIZE + 1, 1);
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 0u);
    EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 1, 1),
              test::tile_bytes(tree_tile));
}

TEST_F(DiskFaults, TickIsANoOpWhileEverythingIsSaved) {
    faults::clear_log();
    // 100 steps of 0.1 add up to about ten seconds, well past the retry interval, so an empty log
    // shows that passing time alone causes no file system call.
    for (int i = 0; i < 100; ++i) disk_poll(*w.disk, 0.1f);
    EXPECT_TRUE(faults::log().empty());
}

// ---- odd disks: nothing lost without a word, nothing written outside the world

TEST_F(DiskFaults, AWholeFileWhoseOpenFailsAsIfMissingIsNeverSetAside) {
    // Covers an open that reports the file as missing although it is there. Believing that would
    // mean generating the chunk and saving it over the planted file.
    struct Case {
        int err;
        int times;  // -1: every open
        bool unreadable;
    };
    // When the error comes once, the file is opened again and read whole. When ENOENT comes back
    // at each open, the file counts as unreadable and is left alone.
    const Case cases[] = {{ENOENT, 1, false}, {ENOTDIR, 1, false}, {ENOENT, -1, true}};
    const std::string path = test::chunk_file(0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << strerrorname_np(c.err) << " x" << c.times);
        test::write_bytes(path, planted_file());
        // Taken afresh in each round, because the drop that ends a round can save the chunk and so
        // put a new file under the name.
        const ino_t before = test::inode(path);
        faults::fail(Call::OPEN, "/0_0.chunk", c.err, c.times);
        testing::internal::CaptureStderr();
        const Chunk loaded = get_chunk(w, 0, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        faults::clear_faults();
        if (c.unreadable) {
            EXPECT_EQ(err, "Cannot read chunk file " + path + ": " + reason(c.err) +
                               "; playing the chunk without saving it\n");
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(test::encoded(loaded), planted_file()) << "read again, whole";
        }
        EXPECT_EQ(test::read_bytes(path), planted_file());
        EXPECT_EQ(test::inode(path), before) << "not moved, not replaced";
        EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"0_0.chunk"});
        unload_chunk(ChunkCoord{0, 0}, w);
    }
}

// The open of a linked chunk file, wrapped: the one chosen open of the link's path finds its
// target gone, renamed away by another program for the length of that call.
namespace vanishing {
// The seam as it stood before the wrapper went in. The wrapper calls through it, and the test
// restores it from here.
FsSeam below;
std::string target, away;
int (*when)(int flags) = nullptr;  // 1 for the open to wrap
// Opens still to be wrapped. The test sets it to 1 and later checks for 0, which shows that the
// intended open did take place. While it is 0 the condition in open stops there, so `when` is not
// called before a test has set it.
int left = 0;
int open(int dirfd, const char *path, int flags, mode_t mode) {
    if (left > 0 && std::string(path).ends_with("/0_0.chunk") && when(flags) == 1) {
        --left;
        if (rename(target.c_str(), away.c_str()) != 0) return -1;
        const int fd = below.open(dirfd, path, flags, mode);
        // Renaming the target back may overwrite errno, so the value from the open is kept and
        // restored. The caller must see why the open failed.
        const int err = errno;
        rename(away.c_str(), target.c_str());
        errno = err;
        return fd;
    }
    return below.open(dirfd, path, flags, mode);
}
}  // namespace vanishing

TEST_F(DiskFaults, ALinkedChunkFileWhoseTargetIsGoneForAMomentIsReadAgain) {
    struct Case {
        const char *name;
        int (*when)(int flags);
    };
    // The flags tell the opens apart. O_PATH gets a handle on the file without opening it for
    // reading. An open with neither O_PATH nor O_NOFOLLOW is the one that follows the link to
    // read. Each case makes the target vanish during one of them.
    const Case cases[] = {
        {"at the look through the link", [](int flags) { return (flags & O_PATH) ? 1 : 0; }},
        {"at the open for reading",
         [](int flags) { return (flags & (O_PATH | O_NOFOLLOW)) == 0 ? 1 : 0; }},
    };
    const std::string path = test::chunk_file(0, 0);
    // The path is absolute because a relative link target is resolved from the directory that
    // holds the link, not from the working directory.
    const std::string target = std::filesystem::absolute("kept.chunk");
    test::write_bytes(target, planted_file());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());  // the save at the last case's drop put a file in the link's place
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        // Copy first, then replace one entry: the other calls keep going through the seam as
        // before, and the wrapper does not end up calling itself.
        vanishing::below = fs;
        vanishing::target = target;
        vanishing::away = target + ".away";
        vanishing::when = c.when;
        vanishing::left = 1;
        fs.open = vanishing::open;
        testing::internal::CaptureStderr();
        const Chunk loaded = get_chunk(w, 0, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        // Restored before the checks and before the unload, whose save must run on the ordinary
        // seam.
        fs = vanishing::below;
        EXPECT_EQ(vanishing::left, 0) << "the chosen open was made";
        EXPECT_EQ(err, "");
        EXPECT_EQ(test::encoded(loaded), planted_file()) << "read again through the link, whole";
        EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"0_0.chunk"});
        struct stat st;
        // lstat looks at the link itself; stat would follow it and report the regular file behind
        // it.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is where it was";
        EXPECT_EQ(test::read_bytes(target), planted_file());
        unload_chunk(ChunkCoord{0, 0}, w);
    }
}

TEST_F(DiskFaults, AFailedDirectoryFsyncIsAFailedSaveRetriedUntilOneSucceeds) {
    get_chunk(w, 0, 0);
    // Fails one directory sync. By then the rename has been done and the file can be read under
    // its name, but the name itself is not yet sure to last, so the save must not count as done.
    faults::fail(Call::FSYNC, "/chunks", EIO, 1);
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 1, 1);  // a lone save
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot save chunk file " + test::chunk_file(0, 0) +
                  ": Input/output error; keeping the chunk in memory\n");
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 1u) << "its name may not survive a power cut";

    disk_poll(*w.disk, 1.1f);
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 0u) << "saved again, with a directory fsync";

    // At a batch's end: every save of the pass counts until the directory is synced.
    Player p = player_at(31, 5);
    // Loads and saves the first block while the disk works, so that the next pass has just its own
    // saves to fail.
    player_update_chunks(p, w);
    faults::fail(Call::FSYNC, "/chunks", EIO, 1);
    p = player_at(32, 5);
    testing::internal::CaptureStderr();
    player_update_chunks(p, w);
    testing::internal::GetCapturedStderr();
    // The pass drops three chunks and saves three generated ones, and one directory sync stands
    // for all six. When it fails, all six stay unsaved and the next retry saves them again.
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 6u);
    disk_poll(*w.disk, 1.1f);
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 0u);
    EXPECT_TRUE(finish_world(w));
}

// Each 23-byte tile record of `file` equals the one in `old` or the one in `now`.
std::string torn_records(const Bytes &file, const Bytes &old, const Bytes &now) {
    // Gives the first record that matches neither image, or an empty string when there is none, so
    // a failed EXPECT_EQ shows where the tear is. The length is checked first because the loop
    // reads records up to the full chunk size.
    if (file.size() < CHUNK_FILE_BYTES) return "the file is short";
    for (int lx = 0; lx < CHUNK_SIZE; ++lx)
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
            const Bytes r = test::tile_record(file, lx, ly);
            if (r != test::tile_record(old, lx, ly) && r != test::tile_record(now, lx, ly))
                return "record (" + std::to_string(lx) + ", " + std::to_string(ly) + ")";
        }
    return "";
}

// An in-place save writes over the one good copy, so a write that breaks off could leave half a
// record. The old bytes are then written back, and if that fails as well, the player is told that
// the file may be mixed.
TEST_F(DiskFaults, AnInPlaceWriteCutShortLeavesEveryRecordOldOrNew) {
    const std::string path = test::chunk_file(0, 0);
    for (const bool undo_fails : {false, true}) {
        SCOPED_TRACE(undo_fails ? "the undo fails too" : "the undo works");
        test::write_bytes(path, planted_file());
        // A reference into the store, not a copy. The loop below changes the tiles in memory
        // without saving, so the one save comes from set_tile and has every record to replace.
        Chunk &chunk = get_chunk(w, 0, 0);
        for (auto &column : chunk.tiles)
            for (Tile &tile : column) tile = nothing_tile;  // every record changes
        faults::fail(Call::WRITE, ".tmp", ENOSPC);
        faults::short_write("/0_0.chunk", 5000);  // ends inside record 216
        // The in-place write puts down 5000 bytes, and the write that should continue it gets EIO.
        // With a count of 1 the fault is then used up and writing the old bytes back works; with
        // -1 that fails too.
        faults::fail(Call::WRITE, "/0_0.chunk", EIO, undo_fails ? -1 : 1);
        testing::internal::CaptureStderr();
        set_tile(w, nothing_tile, 1, 1);
        const std::string err = testing::internal::GetCapturedStderr();
        faults::clear_faults();

        const Bytes file = test::read_bytes(path);
        EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 1u);
        if (!undo_fails) {
            EXPECT_EQ(file, planted_file()) << "the bytes written went back";
            EXPECT_EQ(torn_records(file, planted_file(), test::encoded(chunk)), "");
        } else {
            EXPECT_NE(
                err.find("Chunk file " + path + " may hold a mix of old and new tile records"),
                std::string::npos)
                << err;
        }
        // The unload hands the chunk over to be saved now that the faults are cleared, and
        // disk_wait lets that finish before the file is read. The reference `chunk` must not be
        // used after this point.
        unload_chunk(ChunkCoord{0, 0}, w);
        disk_wait(*w.disk);
        EXPECT_EQ(test::read_bytes(path), test::encoded(get_chunk(w, 0, 0)))
            << "saved whole once the disk works";
        // The chunk has to leave the store again, or the next round's get_chunk would find it
        // there and not read the file planted anew.
        unload_chunk(ChunkCoord{0, 0}, w);
    }
}

TEST_F(DiskFaults, AFileWithAnotherLinkIsNeverWrittenInPlace) {
    const std::string path = test::chunk_file(0, 0);
    test::write_bytes(path, planted_file());
    // A hard link shares the inode, so writing in place would change the backup as well. A normal
    // save does not, because it gives the name a new file and leaves the old inode alone.
    ASSERT_EQ(link(path.c_str(), "backup.chunk"), 0);  // a backup outside the world
    struct stat before;
    ASSERT_EQ(stat("backup.chunk", &before), 0);
    get_chunk(w, 0, 0);
    faults::fail(Call::WRITE, ".tmp", ENOSPC);
    testing::internal::CaptureStderr();
    set_tile(w, nothing_tile, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot save chunk file " + path +
                  ": the file has other links; not written in place; keeping the chunk in "
                  "memory\n");
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 1u);
    EXPECT_EQ(test::read_bytes("backup.chunk"), planted_file());
    struct stat after;
    ASSERT_EQ(stat("backup.chunk", &after), 0);
    // Equal bytes would not rule out a write of the same contents, but the modification time would
    // show one.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// A failed save normally removes its temporary file. Here the removal fails too, so the file has
// to be remembered and removed at quit, or named if that cannot be done.
TEST_F(DiskFaults, TemporaryFilesLeftByAFailedUnlinkAreRemovedAtQuitOrNamed) {
    get_chunk(w, 0, 0);
    for (const bool unlink_keeps_failing : {false, true}) {
        SCOPED_TRACE(unlink_keeps_failing ? "unlink keeps failing" : "unlink fails once");
        // The rename fails, so the save fails, and then the unlink that cleans up fails: once in
        // the first round, each time in the second. The temporary file stays behind in both.
        faults::fail(Call::RENAME, "/0_0.chunk", EXDEV, 1);
        faults::fail(Call::UNLINK, ".tmp", EIO, unlink_keeps_failing ? -1 : 1);
        testing::internal::CaptureStderr();
        set_tile(w, tree_tile, 1, 1);
        testing::internal::GetCapturedStderr();
        faults::fail(Call::RENAME, "/0_0.chunk", EXDEV, -1);  // nothing renames from here on
        ASSERT_EQ(test::list_dir(test::CHUNKS_DIR).size(), 2u) << "the temporary file is left";

        testing::internal::CaptureStderr();
        // The second round goes on using w after this call, so finish_world must leave the world
        // able to take another change and save.
        finish_world(w);
        const std::string err = testing::internal::GetCapturedStderr();
        faults::clear_faults();
        const std::vector<std::string> names = test::list_dir(test::CHUNKS_DIR);
        if (!unlink_keeps_failing) {
            EXPECT_EQ(names, std::vector<std::string>{"0_0.chunk"});
        } else {
            // At least two, not exactly two: the save tried again at quit can leave a temporary
            // file of its own when its unlink fails as well. Each one left must be named.
            EXPECT_GE(names.size(), 2u);
            for (const std::string &name : names) {
                if (name == "0_0.chunk") continue;
                const std::string temp = std::string(test::CHUNKS_DIR) + "/" + name;
                EXPECT_NE(
                    err.find("Cannot remove temporary file " + temp + ": Input/output error\n"),
                    std::string::npos)
                    << err;
                unlink(temp.c_str());
            }
        }
    }
}

TEST_F(DiskFaults, TwoWorldsWhoseChunksDirectoriesAreOneAreOneWorldToTheLock) {
    ASSERT_EQ(mkdir("data/worlds/other_world", 0755), 0);
    // The target is resolved from data/worlds/other_world, where the link lies, so it leads to
    // data/worlds/test_world/chunks. The lock is on the chunks directory, and both worlds reach
    // the same one.
    ASSERT_EQ(symlink("../test_world/chunks", "data/worlds/other_world/chunks"), 0);
    const World other = create_world("other_world");
    EXPECT_EQ(other.lock.status, LockStatus::BUSY);
    // The text names the world that was asked for, not the one that holds the lock.
    EXPECT_EQ(lock_failure_text(other.lock, other.data_path),
              "World data/worlds/other_world is in use by another game");
}

TEST_F(DiskFaults, SavesStopWhenTheWorldIsMovedAndWhatTheyHeldIsNamedAtQuit) {
    get_chunk(w, 0, 0);
    // The world goes on under a new name while w is open. A save that simply used the old path
    // would now land in the directories made below.
    ASSERT_EQ(rename(test::WORLD_DIR, "moved_world"), 0);
    ASSERT_EQ(mkdir(test::WORLD_DIR, 0755), 0);  // another world in its place
    ASSERT_EQ(mkdir(test::CHUNKS_DIR, 0755), 0);
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 1, 1);
    // This save is refused too, but the chunk can be generated again, so the count below stays at
    // one.
    get_chunk(w, 5, 5);  // generated: loses nothing
    const std::string moved = "the world's chunks directory was moved or replaced";
    EXPECT_EQ(disk_summary(*w.disk).unsaved_chunks, 1u);
    EXPECT_EQ(disk_summary(*w.disk).first_reason, moved);
    EXPECT_FALSE(finish_world(w));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("Unsaved changes lost at quit: " + test::chunk_file(0, 0) + " (" + moved + ")\n"),
        std::string::npos)
        << err;
    EXPECT_TRUE(test::list_dir(test::CHUNKS_DIR).empty()) << "nothing written in the new world";
    // The one file is from the load before the move. Neither the refused change nor chunk (5, 5)
    // was written to the moved world either.
    EXPECT_EQ(test::list_dir("moved_world/chunks"), std::vector<std::string>{"0_0.chunk"});
}

}  // namespace
