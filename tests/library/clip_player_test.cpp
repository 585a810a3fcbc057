/*
 * Checks how an image orientation tag maps to the turn in degrees that shows a clip upright, as
 * one table of tags and exact results.
 */
#include <gtest/gtest.h>

#include "ui/library/clip_player.h"

namespace velvane::recordings {
namespace {

struct TurnCase {
    const char* orientation;
    // Empty when the tag names no plain turn, kept apart from a turn of 0.
    std::optional<int> turn;
};

TEST(UprightTurn, FromTheImageOrientationTag) {
    const TurnCase cases[] = {
        {"rotate-0", 0},
        {"rotate-90", 90},
        {"rotate-180", 180},
        {"rotate-270", 270},
        // Mirrored pictures are shown as stored, as is anything else.
        {"flip-rotate-0", std::nullopt},
        {"flip-rotate-90", std::nullopt},
        {"rotate-45", std::nullopt},
        {"", std::nullopt},
        {"ROTATE-90", std::nullopt},
    };
    for (const TurnCase& c : cases) EXPECT_EQ(uprightTurn(c.orientation), c.turn) << '"' << c.orientation << '"';
}

}  // namespace
}  // namespace velvane::recordings
