// The texts of the status line and of the unsaved-changes line.
#include "game/status.h"

#include <gtest/gtest.h>

namespace {

TEST(Status, FormatsPositionTypeAndMode) {
    struct Case {
        std::int64_t x, y;
        // An int, so that a case can hold 7 or 255, which no TileType member has. The cast in the
        // loop is well defined because the enum's underlying type is fixed at eight bits.
        int type;
        InteractMode mode;
        const char *text;
    };
    const Case cases[] = {
        {10, 10, FOLIAGE, INTERACT, "POS: [10,10] : FOLIAGE | MODE: INTERACT"},
        {-1, 5, WALL, INTERACT, "POS: [-1,5] : WALL | MODE: INTERACT"},
        {0, -33, NOTHING, ATTACK, "POS: [0,-33] : NOTHING | MODE: ATTACK"},
        {-400, -1, 7, INTERACT, "POS: [-400,-1] : %!(BAD ENUM VALUE=7) | MODE: INTERACT"},
        {1, 2, 255, INTERACT, "POS: [1,2] : %!(BAD ENUM VALUE=255) | MODE: INTERACT"},
    };
    // Values without a member must show up in the text as their number, so an odd byte from a
    // chunk file still gives a readable status line.
    for (const Case &c : cases)
        EXPECT_EQ(status_text(c.x, c.y, static_cast<TileType>(c.type), c.mode), c.text);
}

// Covers the singular for exactly one chunk, and an empty reason, which drops the parentheses as
// well as the text.
TEST(Status, UnsavedLineCountsChunksAndGivesTheReason) {
    struct Case {
        std::size_t chunks;
        const char *reason;
        const char *text;
    };
    const Case cases[] = {
        {1, "Permission denied", "Not saved: 1 chunk (Permission denied)"},
        {2, "No space left on device", "Not saved: 2 chunks (No space left on device)"},
        {11, "File too large", "Not saved: 11 chunks (File too large)"},
        {3, "", "Not saved: 3 chunks"},
    };
    for (const Case &c : cases) EXPECT_EQ(unsaved_text(c.chunks, c.reason), c.text);
}

// Failures hide the waiting text: in the last case 1 unsaved + 1 unsaveable gives "2 chunks", and
// the 4 chunks that have waited 9 s are not mentioned. Without failures, 0.4 s of waiting stays
// silent and 1.5 s is shown.
TEST(Status, DiskLineShowsFailuresFirstThenSavesThatWaitTooLong) {
    struct Case {
        std::size_t unsaved, unsaveable, waiting;
        double waited;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, 0, 0, ""},
        {0, 0, 3, 0.4, ""},  // the writer keeps up: nothing new to see
        {0, 0, 3, 1.5, "Saving: 3 chunks waiting for the disk"},
        {0, 0, 1, 30, "Saving: 1 chunk waiting for the disk"},
        {1, 1, 4, 9, "Not saved: 2 chunks (Permission denied)"},
    };
    for (const Case &c : cases) {
        DiskSummary s;
        s.unsaved_chunks = c.unsaved;
        s.unsaveable_chunks = c.unsaveable;
        // The reason is set only when some chunk has failed, so the cases without failures run
        // with an empty one.
        s.first_reason = c.unsaved + c.unsaveable > 0 ? "Permission denied" : "";
        s.waiting_chunks = c.waiting;
        s.waited_seconds = c.waited;
        EXPECT_EQ(disk_status_text(s), c.text) << c.waiting << " waiting " << c.waited << " s";
    }
}

}  // namespace
