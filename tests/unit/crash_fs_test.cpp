// The in-memory file system: POSIX answers through the seam, and what a power cut leaves.
#include "crash_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "world/chunk_file.h"
#include "world/disk/fs_seam.h"

namespace {

using Bytes = std::vector<unsigned char>;
using crash_fs::CrashFs;

// Byte i is seed + 7 * i modulo 256, so pattern(3, 1) is 1, 8, 15. Two different seeds differ at
// every index, which lets a test tell old bytes from new ones on any stretch of a file.
Bytes pattern(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

// Writes a whole file through the seam, optionally fsyncing it.
void write_through_seam(const char *path, const Bytes &bytes, int flags, bool sync) {
    // The caller's flags decide what happens to an existing file: O_TRUNC empties it first, while
    // 0 overwrites it in place and needs it to exist.
    const int fd = fs.open(AT_FDCWD, path, O_WRONLY | flags, 0644);
    // A failed ASSERT returns from this helper only; the calling test goes on and fails at the
    // end.
    ASSERT_GE(fd, 0) << path;
    // A short write counts as a failure here, so a caller may rely on the whole pattern being in
    // the file.
    ASSERT_EQ(fs.write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The fsync covers the file's bytes, not its name in the directory; that takes sync_dir on the
    // parent.
    if (sync) {
        ASSERT_EQ(fs.fsync(fd), 0);
    }
    ASSERT_EQ(fs.close(fd), 0);
}

// Makes the names in a directory durable, along with the creations, renames and removals done in
// it so far. The bytes of the files it lists need their own fsync.
void sync_dir(const char *path) {
    const int fd = fs.open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(fs.fsync(fd), 0);
    ASSERT_EQ(fs.close(fd), 0);
}

// Gives each test its own empty disk and has the calls through fs act on it.
class CrashFsTest : public ::testing::Test {
  protected:
    CrashFs disk = crash_fs::empty_fs();
    // Declared after disk because it is built from it: members are constructed in order and
    // destroyed in reverse, so the disk outlives its installation.
    crash_fs::Installed installed{disk};
};

// One failing call: its label for messages, the call itself, kept as a function so that it runs
// only after errno is reset, and the errno expected with the result -1.
struct ErrnoCase {
    const char *what;
    std::function<int()> call;
    int err;
};

TEST_F(CrashFsTest, FailingCallsGiveThePosixErrno) {
    // All the cases share this tree. The calls under test must fail without changing it, or later
    // rows would meet another state: "full" must keep its file, "empty" must stay an empty
    // directory, and "loop" is a link to itself.
    crash_fs::put_file(disk, "dir/file", pattern(10, 1));
    crash_fs::put_file(disk, "full/inner", pattern(1, 1));
    crash_fs::put_dir(disk, "empty");
    crash_fs::put_symlink(disk, "link", "dir/file");
    crash_fs::put_symlink(disk, "loop", "loop");
    struct stat st {};
    std::vector<std::string> names;
    const std::vector<ErrnoCase> cases = {
        {"open missing", [] { return fs.open(AT_FDCWD, "nothing", O_RDONLY, 0); }, ENOENT},
        {"create in missing dir",
         [] { return fs.open(AT_FDCWD, "no/file", O_WRONLY | O_CREAT, 0644); }, ENOENT},
        {"exclusive create of existing",
         [] { return fs.open(AT_FDCWD, "dir/file", O_WRONLY | O_CREAT | O_EXCL, 0644); }, EEXIST},
        {"path through a file", [] { return fs.open(AT_FDCWD, "dir/file/x", O_RDONLY, 0); },
         ENOTDIR},
        {"directory opened for writing", [] { return fs.open(AT_FDCWD, "dir", O_WRONLY, 0); },
         EISDIR},
        {"O_DIRECTORY on a file",
         [] { return fs.open(AT_FDCWD, "dir/file", O_RDONLY | O_DIRECTORY, 0); }, ENOTDIR},
        {"O_NOFOLLOW on a link", [] { return fs.open(AT_FDCWD, "link", O_RDONLY | O_NOFOLLOW, 0); },
         ELOOP},
        {"link loop", [] { return fs.open(AT_FDCWD, "loop", O_RDONLY, 0); }, ELOOP},
        {"close of a closed fd", [] { return fs.close(42); }, EBADF},
        {"write to a read-only fd",
         [] {
             // The open must succeed here; the write comes last, so it supplies both the errno and
             // the last entry of the call log.
             const int fd = fs.open(AT_FDCWD, "dir/file", O_RDONLY, 0);
             return static_cast<int>(fs.write(fd, "x", 1));
         },
         EBADF},
        {"stat missing", [&] { return fs.stat(AT_FDCWD, "nothing", &st, 0); }, ENOENT},
        {"mkdir existing", [] { return fs.mkdir(AT_FDCWD, "dir", 0755); }, EEXIST},
        {"mkdir over a dangling link", [] { return fs.mkdir(AT_FDCWD, "loop", 0755); }, EEXIST},
        {"unlink a directory", [] { return fs.unlink(AT_FDCWD, "dir"); }, EISDIR},
        {"unlink missing", [] { return fs.unlink(AT_FDCWD, "nothing"); }, ENOENT},
        {"rename missing", [] { return fs.rename(AT_FDCWD, "nothing", "x", false); }, ENOENT},
        {"rename noreplace onto existing",
         [] { return fs.rename(AT_FDCWD, "link", "dir/file", true); }, EEXIST},
        {"rename dir onto non-empty dir",
         [] { return fs.rename(AT_FDCWD, "empty", "full", false); }, ENOTEMPTY},
        {"rename file onto dir", [] { return fs.rename(AT_FDCWD, "dir/file", "empty", false); },
         EISDIR},
        {"rename dir into itself", [] { return fs.rename(AT_FDCWD, "dir", "dir/sub", false); },
         EINVAL},
        {"list a file", [&] { return fs.list_dir(AT_FDCWD, "dir/file", names); }, ENOTDIR},
    };
    for (const ErrnoCase &c : cases) {
        // Cleared so that an errno left by the case before cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
        // The disk logs failed calls too, with the same error as the caller sees.
        EXPECT_EQ(disk.calls.back().err, c.err) << c.what;
    }
}

TEST_F(CrashFsTest, FilesDirectoriesAndLinksBehaveAsOnDisk) {
    // The umask 022 takes the write bits of group and others away, so 0777 becomes the 0755
    // checked below.
    ASSERT_EQ(fs.mkdir(AT_FDCWD, "d", 0777), 0);
    write_through_seam("d/f", pattern(100, 3), O_CREAT | O_TRUNC, false);
    // The target "f" is resolved from the directory that holds the link, so d/l leads to d/f and
    // not to an f at the root.
    crash_fs::put_symlink(disk, "d/l", "f");
    struct stat st {};
    // With flags 0 the link is followed, so type, size and mode are those of d/f;
    // AT_SYMLINK_NOFOLLOW below describes the link itself.
    ASSERT_EQ(fs.stat(AT_FDCWD, "d/l", &st, 0), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0644 less the umask 022
    ASSERT_EQ(fs.stat(AT_FDCWD, "d/l", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(fs.stat(AT_FDCWD, "d", &st, 0), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // Reading through the link, in two parts.
    const int fd = fs.open(AT_FDCWD, "d/l", O_RDONLY, 0);
    unsigned char buf[80];
    EXPECT_EQ(fs.read(fd, buf, sizeof buf), 80);
    // The descriptor keeps its offset: of the 100 bytes 80 are gone, so this read is short with
    // 20, and the next returns 0 for end of file.
    EXPECT_EQ(fs.read(fd, buf, sizeof buf), 20);
    EXPECT_EQ(fs.read(fd, buf, sizeof buf), 0);
    fs.close(fd);

    // O_TRUNC empties, rename replaces, unlink removes.
    write_through_seam("d/g", pattern(5, 9), O_CREAT | O_TRUNC, false);
    // The target exists and is replaced, since noreplace is false; the name d/g goes away with the
    // same call.
    ASSERT_EQ(fs.rename(AT_FDCWD, "d/g", "d/f", false), 0);
    EXPECT_EQ(crash_fs::contents(disk, "d/f"), pattern(5, 9));
    // Unlinking a link removes the link and leaves its target, so f is the one name left in the
    // listing.
    ASSERT_EQ(fs.unlink(AT_FDCWD, "d/l"), 0);
    std::vector<std::string> names;
    // The leading "./" and the trailing slash must not change which directory is meant, and the
    // listing leaves out "." and "..".
    ASSERT_EQ(fs.list_dir(AT_FDCWD, "./d/", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"f"});
}

TEST_F(CrashFsTest, PermissionsAreCheckedOnlyWhenAsked) {
    crash_fs::put_file(disk, "d/secret", pattern(10, 1), 0);
    crash_fs::put_dir(disk, "ro", 0555);
    EXPECT_GE(fs.open(AT_FDCWD, "d/secret", O_RDONLY, 0), 0);  // as root
    // From here on the mode bits count. Before this the open of a file with mode 0 succeeds, as it
    // does for root.
    disk.check_permissions = true;
    EXPECT_EQ(fs.open(AT_FDCWD, "d/secret", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EACCES);
    // Creating a file needs write permission on its directory, and 0555 has no write bits.
    EXPECT_EQ(fs.open(AT_FDCWD, "ro/new", O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EACCES);
    // A rename changes the directories, so the refusal comes from ro; the mode of the file being
    // moved plays no part.
    EXPECT_EQ(fs.rename(AT_FDCWD, "d/secret", "ro/secret", false), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(CrashFsTest, APathRelativeToADirectoryDescriptorFollowsTheDirectoryWhereverItGoes) {
    crash_fs::put_file(disk, "world/chunks/a", pattern(3, 1));
    // The descriptor stands for the directory itself and not for the path it was opened by; the
    // rest of the test depends on that.
    const int dir = fs.open(AT_FDCWD, "world/chunks", O_RDONLY | O_DIRECTORY, 0);
    ASSERT_GE(dir, 0);
    // The open directory is now moved/chunks. The next line puts a different directory at the old
    // path, so a lookup by path would reach the wrong file.
    ASSERT_EQ(crash_fs::move_path(disk, "world", "moved"), 0);
    crash_fs::put_file(disk, "world/chunks/a", pattern(3, 9));  // another world in its place

    const int fd = fs.open(dir, "b", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fs.close(fd), 0);
    // Replaces the 3-byte a of the moved directory with the empty b, which is why the size below
    // is 0; the a in the new world/chunks has 3 bytes.
    ASSERT_EQ(fs.rename(dir, "b", "a", false), 0);
    struct stat st;
    EXPECT_EQ(fs.stat(dir, "a", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(fs.unlink(dir, "a"), 0);
    ASSERT_EQ(fs.fsync(dir), 0);
    // Both names are gone from the moved directory: b by the rename and a by the unlink.
    EXPECT_EQ(crash_fs::names(disk, "moved/chunks"), std::vector<std::string>{});
    EXPECT_EQ(crash_fs::contents(disk, "world/chunks/a"), pattern(3, 9)) << "never touched";
    std::vector<std::string> names;
    ASSERT_EQ(fs.list_dir(dir, ".", names), 0);
    EXPECT_TRUE(names.empty());
    // A relative path needs an open directory descriptor, and 999 is none.
    EXPECT_EQ(fs.open(999, "a", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EBADF);
    fs.close(dir);
}

TEST_F(CrashFsTest, LocksConflictBetweenOpenFileDescriptions) {
    crash_fs::put_dir(disk, "w");
    const int a = fs.open(AT_FDCWD, "w", O_RDONLY | O_DIRECTORY, 0);
    // A second open makes a second open file description, so a and b compete for the lock although
    // one process holds both.
    const int b = fs.open(AT_FDCWD, "w", O_RDONLY | O_DIRECTORY, 0);
    EXPECT_EQ(fs.flock(a, LOCK_EX | LOCK_NB), 0);
    // LOCK_NB turns the wait for a held lock into EWOULDBLOCK; without it a conflicting call would
    // be one that waits.
    EXPECT_EQ(fs.flock(b, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    // An exclusive lock keeps out shared locks as well.
    EXPECT_EQ(fs.flock(b, LOCK_SH | LOCK_NB), -1);
    fs.close(a);  // closing the last descriptor releases the lock
    EXPECT_EQ(fs.flock(b, LOCK_EX | LOCK_NB), 0);
}

TEST_F(CrashFsTest, AFullDiskWritesWhatFitsThenFailsWithNoSpace) {
    // The capacity counts the bytes of all files together: 1000 less the 400 of "old" leaves 600
    // for "new".
    disk.capacity = 1000;
    crash_fs::put_file(disk, "old", pattern(400, 1));
    const int fd = fs.open(AT_FDCWD, "new", O_WRONLY | O_CREAT, 0644);
    const Bytes bytes = pattern(1000, 2);
    // A partial write is a success that returns its count. The error comes only with the next
    // call, when not a single byte fits, so callers have to compare the count with what they asked
    // for.
    EXPECT_EQ(fs.write(fd, bytes.data(), bytes.size()), 600);
    EXPECT_EQ(fs.write(fd, bytes.data(), bytes.size()), -1);
    EXPECT_EQ(errno, ENOSPC);
    fs.close(fd);
    // Overwriting in place needs no new space.
    const int old = fs.open(AT_FDCWD, "old", O_WRONLY, 0);
    // The file was opened without O_TRUNC and already owns these 400 bytes, so the write succeeds
    // on a full disk.
    EXPECT_EQ(fs.write(old, bytes.data(), 400), 400);
    fs.close(old);
}

TEST_F(CrashFsTest, InjectedErrorsAndTheCutStopCallsBeforeTheyAct) {
    // Selects by operation and name, so the mkdir of "a" goes through and the one of "b" fails.
    disk.inject = crash_fs::fail_op(crash_fs::Op::MKDIR, "b", EROFS);
    EXPECT_EQ(fs.mkdir(AT_FDCWD, "a", 0755), 0);
    EXPECT_EQ(fs.mkdir(AT_FDCWD, "b", 0755), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(crash_fs::find(disk, "b"), nullptr);
    // Calls are numbered from 1 over the life of the disk, failed ones included: "a" was 1, "b"
    // was 2, so "c" is call 3.
    disk.inject = crash_fs::fail_call(3, EIO);
    EXPECT_EQ(fs.mkdir(AT_FDCWD, "c", 0755), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(disk.calls.size(), 3u);

    // Removed so that only the cut decides what happens to the next calls.
    disk.inject = nullptr;
    disk.cut_at = 5;
    EXPECT_EQ(fs.mkdir(AT_FDCWD, "d", 0755), 0);  // call 4
    // The cut is an exception and not an error code, so it unwinds the code under test at call 5
    // instead of letting it handle a failure.
    EXPECT_THROW(fs.mkdir(AT_FDCWD, "e", 0755), crash_fs::Cut);
    EXPECT_EQ(crash_fs::find(disk, "e"), nullptr);
    // After the cut nothing acts any more.
    EXPECT_EQ(fs.mkdir(AT_FDCWD, "f", 0755), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(crash_fs::find(disk, "f"), nullptr);
    // Neither the call that was cut nor the one after it is logged, so the count stays at the four
    // calls that came before.
    EXPECT_EQ(disk.calls.size(), 4u);
}

TEST_F(CrashFsTest, WhatWasFsyncedSurvivesAndNothingElse) {
    ASSERT_EQ(fs.mkdir(AT_FDCWD, "d", 0755), 0);
    // The name "d" lives in the root, so the root has to be synced for anything inside d to
    // survive.
    sync_dir(".");
    write_through_seam("d/kept", pattern(9000, 1), O_CREAT, true);
    write_through_seam("d/lost", pattern(9000, 2), O_CREAT, false);
    // Makes the names "kept" and "lost" durable. The bytes of "lost" stay unsynced, which is the
    // difference between the two files below.
    sync_dir("d");
    write_through_seam("d/unnamed", pattern(10, 3), O_CREAT, true);  // its name never synced

    // crash returns a separate disk and leaves this one as it was, so one state can be tried with
    // several outcomes. keep_nothing drops everything that was not synced.
    const CrashFs worst = crash_fs::crash(disk, crash_fs::keep_nothing());
    EXPECT_EQ(crash_fs::contents(worst, "d/kept"), pattern(9000, 1));
    // A durable name with unsynced bytes leaves an empty file, not a missing one.
    EXPECT_EQ(crash_fs::contents(worst, "d/lost"), Bytes{});
    // "unnamed" is absent although its bytes were fsynced: it was created after the last sync of
    // d.
    EXPECT_EQ(crash_fs::names(worst, "d"), (std::vector<std::string>{"kept", "lost"}));

    const CrashFs best = crash_fs::crash(disk, crash_fs::keep_everything());
    EXPECT_EQ(crash_fs::contents(best, "d/lost"), pattern(9000, 2));
    EXPECT_EQ(crash_fs::contents(best, "d/unnamed"), pattern(10, 3));

    // A directory whose own name was never synced takes all it holds with it.
    ASSERT_EQ(fs.mkdir(AT_FDCWD, "e", 0755), 0);
    write_through_seam("e/f", pattern(10, 4), O_CREAT, true);
    // Syncs the names inside e, but not the name "e" in the root, so the worst case loses e
    // together with its synced file.
    sync_dir("e");
    EXPECT_EQ(crash_fs::find(crash_fs::crash(disk, crash_fs::keep_nothing()), "e/f"), nullptr);
}

TEST_F(CrashFsTest, AnUnsyncedRenameMayBeUndone) {
    crash_fs::put_file(disk, "d/file", pattern(50, 1));
    // The bytes and the name of tmp are durable before the rename, so each outcome below shows a
    // complete file, either the old or the new one.
    write_through_seam("d/tmp", pattern(50, 2), O_CREAT, true);
    sync_dir("d");
    ASSERT_EQ(fs.rename(AT_FDCWD, "d/tmp", "d/file", false), 0);

    // Without a sync after the rename both names return with their own contents, as if it had not
    // happened.
    const CrashFs undone = crash_fs::crash(disk, crash_fs::keep_nothing());
    EXPECT_EQ(crash_fs::contents(undone, "d/file"), pattern(50, 1));
    EXPECT_EQ(crash_fs::contents(undone, "d/tmp"), pattern(50, 2));
    const CrashFs done = crash_fs::crash(disk, crash_fs::keep_everything());
    EXPECT_EQ(crash_fs::contents(done, "d/file"), pattern(50, 2));
    EXPECT_EQ(crash_fs::find(done, "d/tmp"), nullptr);

    // Once the directory is synced, no outcome undoes it.
    sync_dir("d");
    // After the sync the random choices have nothing left to decide about this rename, so all
    // twenty seeds must show the new bytes.
    for (std::uint32_t seed = 0; seed < 20; ++seed)
        EXPECT_EQ(
            crash_fs::contents(crash_fs::crash(disk, crash_fs::random_choices(seed)), "d/file"),
            pattern(50, 2));
}

TEST_F(CrashFsTest, ARenameBetweenDirectoriesIsKeptByBothOrNeither) {
    crash_fs::put_file(disk, "a/f", pattern(10, 1));
    crash_fs::put_dir(disk, "b");
    ASSERT_EQ(fs.mkdir(AT_FDCWD, "a/x", 0755), 0);  // before the rename in a, after nothing in b
    ASSERT_EQ(fs.rename(AT_FDCWD, "a/f", "b/f", false), 0);
    std::set<std::pair<bool, bool>> seen;
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        const CrashFs after = crash_fs::crash(disk, crash_fs::random_choices(seed));
        const bool in_a = crash_fs::find(after, "a/f") != nullptr;
        const bool in_b = crash_fs::find(after, "b/f") != nullptr;
        // The file must be in exactly one of the two directories: not lost from both, and not
        // present in both.
        EXPECT_NE(in_a, in_b) << "seed " << seed;
        seen.insert({in_a, in_b});
    }
    // Both possible results have to turn up, kept and undone; otherwise the check above could pass
    // on a single fixed outcome.
    EXPECT_EQ(seen.size(), 2u);
    // Syncing the target alone settles the removal from a as well, because the rename is kept by
    // both directories or by neither. Keeping it in a also keeps what a did earlier, here the
    // mkdir of a/x.
    sync_dir("b");  // durable in both directories now
    const CrashFs after = crash_fs::crash(disk, crash_fs::keep_nothing());
    EXPECT_EQ(crash_fs::find(after, "a/f"), nullptr);
    EXPECT_EQ(crash_fs::contents(after, "b/f"), pattern(10, 1));
    EXPECT_NE(crash_fs::find(after, "a/x"), nullptr);  // a's earlier operations with it
}

TEST_F(CrashFsTest, EachDirectoryKeepsAPrefixOfItsOperations) {
    crash_fs::put_dir(disk, "d");
    // The files are synced and the directory is not, so only the three creations, in this order,
    // are left to chance.
    for (const char *name : {"d/a", "d/b", "d/c"}) write_through_seam(name, {}, O_CREAT, true);
    const std::set<std::vector<std::string>> prefixes = {{}, {"a"}, {"a", "b"}, {"a", "b", "c"}};
    std::set<std::vector<std::string>> seen;
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
        const auto outcome =
            crash_fs::names(crash_fs::crash(disk, crash_fs::random_choices(seed)), "d");
        // A result such as {"b"} without "a" would mean that a later operation survived an earlier
        // one.
        EXPECT_EQ(prefixes.count(outcome), 1u) << "not a prefix";
        seen.insert(outcome);
    }
    // Equality also demands that each of the four prefixes, from none to all three, comes up among
    // the hundred seeds.
    EXPECT_EQ(seen, prefixes);
}

TEST_F(CrashFsTest, UnsyncedNewDataKeepsAPrefix) {
    crash_fs::put_dir(disk, "d");
    const Bytes bytes = pattern(CHUNK_FILE_BYTES, 5);
    write_through_seam("d/f", bytes, O_CREAT, false);
    // With the name durable the file exists after every crash, so contents below has a value to
    // dereference; only its length varies.
    sync_dir("d");
    std::set<std::size_t> lengths;
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        const Bytes got =
            *crash_fs::contents(crash_fs::crash(disk, crash_fs::random_choices(seed)), "d/f");
        // Has to come before the comparison, which would read past the end of bytes if got were
        // longer.
        ASSERT_LE(got.size(), bytes.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin())) << "not a prefix";
        lengths.insert(got.size());
    }
    // Shows that the cut falls at many different lengths and not just at nothing or everything.
    EXPECT_GT(lengths.size(), 10u);
    // Truncating a synced file and writing it again is no safer.
    crash_fs::sync_all(disk);
    // The old content was durable, yet neither it nor the new content has to survive: the worst
    // case below is an empty file.
    write_through_seam("d/f", pattern(100, 6), O_TRUNC, false);
    EXPECT_EQ(crash_fs::contents(crash_fs::crash(disk, crash_fs::keep_nothing()), "d/f"), Bytes{});
}

TEST_F(CrashFsTest, AnInPlaceOverwriteKeepsAnySubsetOfItsPages) {
    // Makes 12388 bytes: three full pages of 4096 and a fourth of 100, so the handling of a
    // partial last page is covered.
    const Bytes old_bytes = pattern(3 * 4096 + 100, 1);
    const Bytes new_bytes = pattern(3 * 4096 + 100, 2);
    crash_fs::put_file(disk, "f", old_bytes);
    // Flags 0 overwrite without truncating. Old and new have the same length, so a crash can
    // change the bytes but not the size.
    write_through_seam("f", new_bytes, 0, false);
    std::set<std::vector<bool>> seen;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        const Bytes got =
            *crash_fs::contents(crash_fs::crash(disk, crash_fs::random_choices(seed)), "f");
        ASSERT_EQ(got.size(), old_bytes.size());
        std::vector<bool> fresh_pages;
        for (std::size_t start = 0; start < got.size(); start += 4096) {
            // Clamps the last page: it starts at 12288 and ends at 12388, not at 16384.
            const std::size_t end = std::min(start + 4096, got.size());
            const bool is_new =
                std::equal(got.begin() + start, got.begin() + end, new_bytes.begin() + start);
            const bool is_old =
                std::equal(got.begin() + start, got.begin() + end, old_bytes.begin() + start);
            // A page is the smallest unit that survives. The two patterns differ at every byte, so
            // a page matches one of them, or neither if it is mixed.
            EXPECT_TRUE(is_new || is_old) << "page " << start / 4096 << " is torn";
            fresh_pages.push_back(is_new);
        }
        seen.insert(fresh_pages);
    }
    // Four pages that are each old or new give 2^4 = 16 combinations, and two hundred seeds must
    // reach them all, including a new page after an old one.
    EXPECT_EQ(seen.size(), 16u);  // every subset of the four pages
}

// What a watch of the directory queues, in order: one line per event, "MASK name [cookie]",
// the cookie shown as "=" when it is that of the event before.
std::vector<std::string> take_events(int fd) {
    std::vector<std::string> out;
    // The buffer is read through inotify_event pointers, so it needs the alignment of that type.
    alignas(inotify_event) char buf[4096];
    std::uint32_t last_cookie = 0;
    for (;;) {
        const ssize_t n = fs.read_watch(fd, buf, sizeof buf);
        if (n < 0) {
            // The queue is drained when a read fails with EAGAIN. This is an EXPECT because ASSERT
            // cannot be used in a function that returns a value.
            EXPECT_EQ(errno, EAGAIN);
            return out;
        }
        // One read may return several events of different lengths, so the offset moves by the
        // header plus the padded name each time.
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            std::string line;
            const std::pair<std::uint32_t, const char *> bits[] = {{IN_CREATE, "CREATE"},
                                                                   {IN_DELETE, "DELETE"},
                                                                   {IN_MOVED_FROM, "MOVED_FROM"},
                                                                   {IN_MOVED_TO, "MOVED_TO"},
                                                                   {IN_MODIFY, "MODIFY"},
                                                                   {IN_MOVE_SELF, "MOVE_SELF"},
                                                                   {IN_DELETE_SELF, "DELETE_SELF"},
                                                                   {IN_IGNORED, "IGNORED"},
                                                                   {IN_ISDIR, "ISDIR"}};
            // The table order fixes the spelling of combined masks: a new directory reads
            // "CREATE|ISDIR", never the other way round.
            for (const auto &[bit, name] : bits)
                if (e->mask & bit) line += std::string(line.empty() ? "" : "|") + name;
            // Events about the watched directory itself carry no name, and len is 0 for them.
            if (e->len > 0) {
                // The name is filled up with NUL bytes to a multiple of the header size, which
                // keeps the next event aligned: the name "a" takes 16 bytes.
                EXPECT_EQ(e->len % sizeof(inotify_event), 0u) << "a name not padded";
                line += std::string(" ") + e->name;
            }
            if (e->cookie != 0) line += e->cookie == last_cookie ? " =" : " cookie";
            // Updated for every event, also with 0, so "=" marks only a direct neighbour, as the
            // two halves of a rename are.
            last_cookie = e->cookie;
            out.push_back(line);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// A watch sees every change to the directory's names and its files' bytes, through the seam
// or made by another program, and the directory's own move and removal.
TEST_F(CrashFsTest, AWatchQueuesTheEventsOfItsDirectory) {
    crash_fs::put_dir(disk, "w/d");
    crash_fs::put_dir(disk, "w/elsewhere");
    crash_fs::put_file(disk, "w/elsewhere/backup", pattern(10, 1));
    // Opened after the set-up, so none of the calls above appear in the queue.
    const int fd = fs.watch_dir(AT_FDCWD, "w/d");
    ASSERT_GE(fd, 0);
    errno = 0;
    // An empty queue is reported before the size of the buffer matters, so even a null buffer of
    // size 0 gives EAGAIN and not EINVAL.
    EXPECT_EQ(fs.read_watch(fd, nullptr, 0), -1) << "nothing is queued yet";
    EXPECT_EQ(errno, EAGAIN);

    write_through_seam("w/d/a", pattern(5, 2), O_CREAT, false);
    ASSERT_EQ(fs.rename(AT_FDCWD, "w/d/a", "w/d/b", false), 0);
    // Only the target directory is watched, so a move into it shows as MOVED_TO alone, with a
    // cookie that has no partner. The move out further down gives a lone MOVED_FROM.
    ASSERT_EQ(crash_fs::move_path(disk, "w/elsewhere/backup", "w/d/c"), 0);
    ASSERT_EQ(fs.mkdir(AT_FDCWD, "w/d/sub", 0755), 0);
    ASSERT_EQ(fs.unlink(AT_FDCWD, "w/d/b"), 0);
    ASSERT_EQ(crash_fs::move_path(disk, "w/d/c", "w/elsewhere/c"), 0);
    crash_fs::put_file(disk, "w/d/e", pattern(3, 3));
    // The first put of e creates it and queues CREATE alone; the second finds it there and queues
    // MODIFY.
    crash_fs::put_file(disk, "w/d/e", pattern(3, 4));
    ASSERT_EQ(crash_fs::remove_path(disk, "w/d/e"), 0);
    EXPECT_EQ(take_events(fd),
              (std::vector<std::string>{"CREATE a", "MODIFY a", "MOVED_FROM a cookie",
                                        "MOVED_TO b =", "MOVED_TO c cookie", "CREATE|ISDIR sub",
                                        "DELETE b", "MOVED_FROM c cookie", "CREATE e", "MODIFY e",
                                        "DELETE e"}));
    EXPECT_EQ(take_events(fd), std::vector<std::string>{}) << "each event is taken once";

    // A buffer too small for the next event is refused, and the event stays queued.
    crash_fs::put_file(disk, "w/d/a_longer_name", pattern(3, 5));
    // Holds the fixed header but no name, so an event that carries a name does not fit.
    char small[sizeof(inotify_event)];
    EXPECT_EQ(fs.read_watch(fd, small, sizeof small), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(take_events(fd), std::vector<std::string>{"CREATE a_longer_name"});

    // The watch belongs to the directory and not to its path: it reports the move and goes on
    // reporting under the new name.
    ASSERT_EQ(crash_fs::move_path(disk, "w/d", "w/moved"), 0);
    EXPECT_EQ(take_events(fd), std::vector<std::string>{"MOVE_SELF"});
    ASSERT_EQ(crash_fs::remove_path(disk, "w/moved/a_longer_name"), 0);
    ASSERT_EQ(crash_fs::remove_path(disk, "w/moved/sub"), 0);
    ASSERT_EQ(crash_fs::remove_path(disk, "w/moved"), 0);
    // The removal of the directory ends the watch, so IGNORED comes last, after DELETE_SELF. The
    // descriptor stays open and still has to be closed.
    EXPECT_EQ(take_events(fd), (std::vector<std::string>{"DELETE a_longer_name", "DELETE|ISDIR sub",
                                                         "DELETE_SELF", "IGNORED"}));
    EXPECT_EQ(fs.close(fd), 0);
    EXPECT_EQ(fs.read_watch(fd, small, sizeof small), -1);
    EXPECT_EQ(errno, EBADF);

    EXPECT_EQ(fs.watch_dir(AT_FDCWD, "w/none"), -1);
    EXPECT_EQ(errno, ENOENT);
    // This is the file moved out of the watched directory earlier, so the path exists but is not a
    // directory.
    EXPECT_EQ(fs.watch_dir(AT_FDCWD, "w/elsewhere/c"), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
