/*
 * Builds the table of things that may lie at a chunk path, each with a function that creates it
 * under a given root and the outcome, message and content expected. The images derive from
 * crafted_image, which lays out a full chunk byte by byte; variants cut it, extend it or change
 * single bytes. Other cases put a directory, pipe, socket or link there, or pair a good file with
 * an injected error. The makers don't create parent directories, so the chunks directory must
 * exist before one runs.
 */
#include "hostile_cases.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "temp_dir.h"
#include "tiles/tile_kinds.h"
#include "world/chunk_file.h"

namespace hostile {

namespace {

// Stores the value lowest byte first, whatever the machine's own byte order. The unsigned cast
// makes the shifts well defined for negatives: -2 is written as FE followed by seven FF bytes.
void put_i64(std::string &s, std::size_t at, std::int64_t v) {
    for (int i = 0; i < 8; ++i)
        s[at + i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
}

void must(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string at(const std::string &root, const std::string &rel) { return root + "/" + rel; }

void file(const std::string &root, const std::string &bytes) { write_file(at(root, PATH), bytes); }

// The target is stored as given and need not exist, which the dangling and looping cases rely on.
void link_to(const std::string &root, const std::string &target) {
    must(symlink(target.c_str(), at(root, PATH).c_str()) == 0, "symlink");
}

void make_socket(const std::string &root) {
    // bind() takes a short path: make it from inside the chunks directory.
    char cwd[4096];
    must(getcwd(cwd, sizeof cwd) != nullptr, "getcwd");
    must(chdir(at(root, CHUNKS).c_str()) == 0, "chdir");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, "3_-2.chunk", sizeof addr.sun_path - 1);
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    // Closing the descriptor leaves the socket's name in the directory, and that leftover is what
    // the case needs.
    close(fd);
    // The working directory belongs to the whole process, so it is restored before the bind result
    // is checked; a failed bind would otherwise throw from inside the chunks directory.
    must(chdir(cwd) == 0, "chdir back");
    must(bound, "bind");
}

std::string short_image(std::size_t size) { return crafted_image(CX, CY).substr(0, size); }

std::string odd_bytes_image() {
    std::string s = crafted_image(CX, CY);
    // Two neighbouring records are altered, but the table expects a message for the type byte
    // alone, counting one tile.
    s[CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * 40 + 20] = 7;  // type
    s[CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * 41 + 21] = 9;  // flag_a
    return s;
}

std::string long_image() {
    std::string s = crafted_image(CX, CY);
    // Keeps the valid image at the front and fills up to 1,048,576 bytes, so the file is whole but
    // has a long tail.
    s.resize(1 << 20, '\x5a');
    return s;
}

std::string one_longer_image() { return crafted_image(CX, CY) + '\x01'; }

// The file on disk is a good one, so the injected error is the sole reason it can't be read. There
// is no content to compare, and the expected message uses strerror so that it follows the
// platform's wording.
HostileCase unreadable(const char *name, faults::Call call, int err) {
    return {name,
            [](const std::string &root) { file(root, crafted_image(CX, CY)); },
            std::nullopt,
            Outcome::UNREADABLE,
            1,
            std::string("cannot read (") + std::strerror(err) + ")",
            ASIDE,
            Injected{call, err}};
}

}  // namespace

std::string crafted_image(std::int64_t x, std::int64_t y) {
    std::string s(CHUNK_FILE_BYTES, '\0');
    put_i64(s, 0, x);
    put_i64(s, 8, y);
    for (std::size_t k = 0; k < CHUNK_SIZE * CHUNK_SIZE; ++k) {
        const std::size_t rec = CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * k;
        // The fields vary with the index so that a swapped or shifted record shows. For k = 300
        // the two numbers are 1300 and -300, and the next two bytes are 2C and 01, the low and
        // high byte of 300.
        put_i64(s, rec, static_cast<std::int64_t>(k) + 1000);
        put_i64(s, rec + 8, -static_cast<std::int64_t>(k));
        s[rec + 16] = static_cast<char>(k);
        s[rec + 17] = static_cast<char>(k >> 8);
        s[rec + 18] = 5;
        s[rec + 19] = static_cast<char>(255);
        s[rec + 20] = static_cast<char>(k % TILE_KIND_COUNT);  // every kind, none unknown
        s[rec + 21] = static_cast<char>(k % 2);
        s[rec + 22] = 1;
    }
    return s;
}

const std::vector<HostileCase> &hostile_cases() {
    using faults::Call;
    // Built once, on the first call, and shared afterwards. Rows that stop early take the
    // defaults: the usual aside name and no injected fault.
    static const std::vector<HostileCase> cases = {
        {"Empty", [](const std::string &r) { file(r, ""); }, "", Outcome::MOVED_ASIDE, 1,
         "damaged (only 0 bytes)"},
        {"HeaderOnly", [](const std::string &r) { file(r, short_image(16)); }, short_image(16),
         Outcome::MOVED_ASIDE, 1, "damaged (only 16 bytes)"},
        {"FiveRecordsAndAPart", [](const std::string &r) { file(r, short_image(16 + 23 * 5 + 7)); },
         short_image(16 + 23 * 5 + 7), Outcome::MOVED_ASIDE, 1, "damaged (only 138 bytes)"},
        {"OneByteShort", [](const std::string &r) { file(r, short_image(CHUNK_FILE_BYTES - 1)); },
         short_image(CHUNK_FILE_BYTES - 1), Outcome::MOVED_ASIDE, 1,
         "damaged (only " + std::to_string(CHUNK_FILE_BYTES - 1) + " bytes)"},
        {"OddTypeAndFlagBytes", [](const std::string &r) { file(r, odd_bytes_image()); },
         odd_bytes_image(), Outcome::KEPT, 0,
         "1 tile with a type outside 0.." + std::to_string(TILE_KIND_COUNT - 1) +
             " (first: 7 at local (1, 8))"},
        {"OneByteLonger", [](const std::string &r) { file(r, one_longer_image()); },
         one_longer_image(), Outcome::KEPT, 0, ""},
        {"OneMebibyte", [](const std::string &r) { file(r, long_image()); }, long_image(),
         Outcome::KEPT, 0, ""},
        {"CoordinatesDifferFromName", [](const std::string &r) { file(r, crafted_image(5, 7)); },
         crafted_image(5, 7), Outcome::KEPT, 1, "holds chunk (5, 7), not (3, -2) as its name says"},
        {"Directory",
         [](const std::string &r) {
             must(mkdir(at(r, PATH).c_str(), 0755) == 0, "mkdir");
             // A file inside makes the directory non-empty, so handling that works just for empty
             // directories would show up.
             write_file(at(r, PATH) + "/keep.txt", "inside");
         },
         "", Outcome::MOVED_ASIDE, 1, "damaged (not a regular file)"},
        {"Fifo",
         [](const std::string &r) { must(mkfifo(at(r, PATH).c_str(), 0644) == 0, "mkfifo"); }, "",
         Outcome::MOVED_ASIDE, 1, "damaged (not a regular file)"},
        {"Socket", make_socket, "", Outcome::MOVED_ASIDE, 1, "damaged (not a regular file)"},
        {"LinkToDevice", [](const std::string &r) { link_to(r, "/dev/zero"); }, "",
         Outcome::MOVED_ASIDE, 1, "damaged (not a regular file)"},
        // What a link names is looked at before anything behind it is opened.
        {"LinkToFifoOutsideWorld",
         [](const std::string &r) {
             must(mkfifo(at(r, OUTSIDE).c_str(), 0644) == 0, "mkfifo");
             // A link resolves from the directory that holds it: four steps up from
             // data/worlds/test_world/chunks is the root, where the outside file lies.
             link_to(r, "../../../../" + OUTSIDE);
         },
         "", Outcome::MOVED_ASIDE, 1, "damaged (not a regular file)"},
        {"LinkToDirectoryOutsideWorld",
         [](const std::string &r) {
             must(mkdir(at(r, OUTSIDE).c_str(), 0755) == 0, "mkdir");
             link_to(r, "../../../../" + OUTSIDE);
         },
         "", Outcome::MOVED_ASIDE, 1, "damaged (not a regular file)"},
        {"DanglingLink", [](const std::string &r) { link_to(r, "../../../../missing.chunk"); }, "",
         Outcome::MOVED_ASIDE, 1, "damaged (dangling link)"},
        {"LinkLoop", [](const std::string &r) { link_to(r, "3_-2.chunk"); }, "",
         Outcome::MOVED_ASIDE, 1, "damaged (link loop)"},
        {"LinkToChunkOutsideWorld",
         [](const std::string &r) {
             write_file(at(r, OUTSIDE), crafted_image(CX, CY));
             link_to(r, "../../../../" + OUTSIDE);
         },
         crafted_image(CX, CY), Outcome::KEPT, 0, ""},
        {"LinkToShortFileOutsideWorld",
         [](const std::string &r) {
             // These 14 bytes are user data outside the world; the message counts them through the
             // link.
             write_file(at(r, OUTSIDE), "precious notes");
             link_to(r, "../../../../" + OUTSIDE);
         },
         "precious notes", Outcome::MOVED_ASIDE, 1, "damaged (only 14 bytes)"},
        {"DamagedNameTaken",
         [](const std::string &r) {
             // With the first aside name taken, the case expects the file under the same name with
             // ".1" added.
             write_file(at(r, ASIDE), "an older damaged file");
             file(r, "x");
         },
         "x", Outcome::MOVED_ASIDE, 1, "damaged (only 1 byte)", ASIDE + ".1"},
        {"NoNameLeftToMoveAsideTo",
         [](const std::string &r) {
             write_file(at(r, ASIDE), "");
             // Together with the plain name this occupies 1000 names, up to ".damaged.999", which
             // is expected to leave the loader nowhere to move the file.
             for (int n = 1; n < 1000; ++n) write_file(at(r, ASIDE) + "." + std::to_string(n), "");
             file(r, short_image(100));
         },
         short_image(100), Outcome::UNWRITABLE, 1, "damaged (only 100 bytes)"},
        unreadable("OpenDenied", Call::OPEN, EACCES),
        unreadable("OpenNotPermitted", Call::OPEN, EPERM),
        unreadable("TooManyOpenFiles", Call::OPEN, EMFILE),
        unreadable("TooManyOpenFilesInSystem", Call::OPEN, ENFILE),
        unreadable("FstatFails", Call::FSTAT, EIO),
        unreadable("ReadFails", Call::READ, EIO),
    };
    return cases;
}

// GoogleTest picks this up to print a parameter; the name says more than a dump of the struct's
// bytes.
void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

}  // namespace hostile
