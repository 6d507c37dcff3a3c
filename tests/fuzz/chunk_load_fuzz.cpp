// Arbitrary bytes as a chunk file, through the real load path. Whatever the bytes, the load
// returns the chunk it was asked for: the file's tiles when it holds a whole chunk image, and
// otherwise the generated chunk with every whole tile record copied over it, the file itself
// moved aside unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

constexpr std::int64_t CX = -7;
constexpr std::int64_t CY = 12;
const std::string PATH = "data/worlds/test_world/chunks/-7_12.chunk";
const std::string ASIDE = PATH + ".damaged";

// On stdout too: run-fuzz.sh closes the target's stderr.
[[noreturn]] void fail(const char *what) {
    std::printf("chunk_load_fuzz: %s\n", what);
    std::fflush(stdout);
    std::fprintf(stderr, "chunk_load_fuzz: %s\n", what);
    std::abort();
}

void write_all(const std::string &path, const std::uint8_t *data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot write the input file");
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) fail("cannot write the input file");
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string read_all(const std::string &path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

}  // namespace

// One scratch world for the whole run, under $TMPDIR (run-fuzz.sh points it at a tmpfs).
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/chunk_load_fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
        fail("cannot make a scratch directory");
    ensure_data_dirs();
    World first = create_world("test_world");
    disk_unlock(*first.disk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    unlink(PATH.c_str());
    unlink(ASIDE.c_str());
    write_all(PATH, data, size);

    World world = create_world("test_world");
    disk_unlock(*world.disk);
    const Chunk chunk = get_chunk(world, CX, CY);
    if (chunk.x != CX || chunk.y != CY) fail("the chunk does not carry the requested coordinates");

    ChunkBytes got;
    encode_chunk(chunk, got);
    const std::string file = read_all(PATH);
    if (size >= CHUNK_FILE_BYTES) {
        // Tiles exactly as read, byte for byte, and the file left alone.
        if (std::memcmp(got.data() + CHUNK_HEADER_BYTES, data + CHUNK_HEADER_BYTES,
                        CHUNK_FILE_BYTES - CHUNK_HEADER_BYTES) != 0)
            fail("the tiles differ from the file's");
        if (file.size() != size || std::memcmp(file.data(), data, size) != 0)
            fail("a load changed a complete chunk file");
        return 0;
    }

    ChunkBytes generated;
    encode_chunk(generate_chunk(CX, CY), generated);
    const std::size_t whole =
        size < CHUNK_HEADER_BYTES ? 0 : (size - CHUNK_HEADER_BYTES) / TILE_RECORD_BYTES;
    const std::size_t copied_end = CHUNK_HEADER_BYTES + whole * TILE_RECORD_BYTES;
    if (std::memcmp(got.data() + CHUNK_HEADER_BYTES, data + CHUNK_HEADER_BYTES,
                    copied_end - CHUNK_HEADER_BYTES) != 0 ||
        std::memcmp(got.data() + copied_end, generated.data() + copied_end,
                    CHUNK_FILE_BYTES - copied_end) != 0)
        fail("a short file's whole records were not kept over the generated chunk");
    const std::string aside = read_all(ASIDE);
    if (aside.size() != size || std::memcmp(aside.data(), data, size) != 0)
        fail("the short file was not moved aside unchanged");
    if (file.size() != CHUNK_FILE_BYTES || std::memcmp(file.data(), got.data(), got.size()) != 0)
        fail("the recovered chunk was not written to its path");
    return 0;
}
