// Which names in a chunks directory are chunk files, damaged files the game set aside, or
// temporary files of a save.
#include <gtest/gtest.h>
#include <unistd.h>

#include "entries.h"
#include "world/paths.h"

namespace {

// Runs each name in the table through classify_name and compares the kind it returns; for chunk
// names it also compares the coordinate written to the second argument with what
// parse_chunk_file_name reads from the same name.
TEST(ClassifyName, KnowsTheGamesOwnNamesAndNothingElse) {
    struct Case {
        std::string name;
        NameKind kind;
    };
    // Near misses pin down the numbers: ".damaged.1" and ".damaged.999" count as damaged files,
    // but an empty suffix or "01" does not, and a leading zero also rules out "042" and
    // "01_1.chunk".
    const std::vector<Case> cases = {
        {chunk_file_name(12, 12), NameKind::CHUNK},
        {chunk_file_name(-1, 0), NameKind::CHUNK},
        {temp_file_name(3, -4, static_cast<long>(getpid())), NameKind::TEMP},
        {temp_file_name(3, -4, 4242, 2), NameKind::TEMP},
        {".3_-4.chunk.4242.tmp", NameKind::TEMP},
        {".3_-4.chunk.4242-1.tmp", NameKind::TEMP},
        {".3_-4.chunk.tmp", NameKind::TEMP},  // the form of older saves
        {".3_-4.chunk.042.tmp", NameKind::OTHER},
        {".3_-4.chunk.4242-.tmp", NameKind::OTHER},
        {".3_-4.chunk.x.tmp", NameKind::OTHER},
        {"3_-4.chunk.4242.tmp", NameKind::OTHER},
        {".x_-4.chunk.4242.tmp", NameKind::OTHER},
        {chunk_file_name(1, 1) + ".damaged", NameKind::DAMAGED},
        {chunk_file_name(-1, 0) + ".damaged.1", NameKind::DAMAGED},
        {chunk_file_name(0, -3) + ".damaged.999", NameKind::DAMAGED},
        {"1_1.chunk.damaged.", NameKind::OTHER},
        {"1_1.chunk.damaged.01", NameKind::OTHER},
        {"1_1.chunk.damaged.x", NameKind::OTHER},
        {"1_1.chunk.damagedx", NameKind::OTHER},
        {"1_1.chunk.bak", NameKind::OTHER},
        {"x_1.chunk.damaged", NameKind::OTHER},
        {"01_1.chunk", NameKind::OTHER},
        {"1_1.chunk.chunk", NameKind::OTHER},
        {"notes.txt", NameKind::OTHER},
        {".chunk", NameKind::OTHER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No case uses 99, 99, so a chunk name whose coordinate was never filled in fails the
        // comparison below.
        ChunkCoord coord{99, 99};
        EXPECT_EQ(classify_name(c.name, coord), c.kind);
        if (c.kind == NameKind::CHUNK) {
            ChunkCoord expected;
            // Stops the whole test on failure, since expected would hold nothing worth comparing.
            ASSERT_TRUE(parse_chunk_file_name(c.name, expected));
            EXPECT_EQ(coord, expected);
        }
    }
}

}  // namespace
