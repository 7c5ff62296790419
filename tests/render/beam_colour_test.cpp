/*
 * Checks packed-colour arithmetic channel by channel, first blending with lerpARGB from a table,
 * then adding and subtracting with modifyARGB.
 */
#include <gtest/gtest.h>

#include "render/scene/beam.h"

namespace {

TEST(BeamColour, LerpAndModify)
{
    struct SCase {
        u32 a, b;
        // Not held to 0..1: at 2.0 a channel going from 0x10 to 0x20 reaches 0x10 + 2 * 0x10 =
        // 0x30.
        float t;
        u32 expected;
        const char* what;
    } lerps[] = {
        { 0xFF000000, 0x00FFFFFF, 0.5f, 0x7F7F7F7F, "halfway truncates 127.5 to 127 in every channel" },
        { 0xFF000000, 0x00FFFFFF, 0.0f, 0xFF000000, "t 0 is the first colour" },
        { 0xFF000000, 0x00FFFFFF, 1.0f, 0x00FFFFFF, "t 1 is the second colour" },
        { 0x10204080, 0x20408000, 2.0f, 0x3060C000, "beyond 1 extrapolates, clamped at 0" },
        { 0x10204080, 0xF0F0F0F0, 3.0f, 0xFFFFFFFF, "beyond 255 clamps" },
        { 0x80808080, 0x00000000, -1.0f, 0xFFFFFFFF, "below 0 extrapolates the other way" },
        { 0x01020304, 0x00000000, 0.5f, 0x00010102, "truncation is toward zero" },
    };
    for (const SCase& c : lerps)
        EXPECT_EQ(lerpARGB(c.a, c.b, c.t), c.expected) << c.what;

    // True adds, 0x80 + 0x50 = 0xD0; false subtracts, and 0x10 - 0x20 stops at 0 without borrowing
    // from the next channel.
    EXPECT_EQ(modifyARGB(0xFF808080, 0x00505050, true), 0xFFD0D0D0u);
    EXPECT_EQ(modifyARGB(0x10101010, 0x77202020, false), 0u);
    EXPECT_EQ(modifyARGB(0xF0F0F0F0, 0x20202020, true), 0xFFFFFFFFu);
}

} // namespace
