// The status line's text.
#include "game/status.h"

#include <gtest/gtest.h>

namespace {

TEST(Status, FormatsPositionTypeAndMode) {
    struct Case {
        std::int64_t x, y;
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
    for (const Case &c : cases)
        EXPECT_EQ(status_text(c.x, c.y, static_cast<TileType>(c.type), c.mode), c.text);
}

}  // namespace
