// What the effects tests share: a copy of the shared generator's arithmetic
// stepped beside the engine's, so that a test can say how many draws an
// operation took and what each gave, and the reading of written records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/types.h"
#include "core/io/woxstream_memory.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev_binary.h"

struct SDrawReplica {
    explicit SDrawReplica(u32 seed) : state(seed) {}
    u32 raw()
    {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return state;
    }
    float u() { return (float)raw() * 0x1p-31f; }
    float s() { return (float)raw() * 0x1p-30f - 1.0f; }

    u32 state;
};

// The number of generator steps that lead from one state to another, or -1
// when more than limit would be needed.
inline int drawsBetween(u32 from, u32 to, int limit = 1000)
{
    SDrawReplica r(from);
    for (int n = 0; n <= limit; n++) {
        if (r.state == to)
            return n;
        r.raw();
    }
    return -1;
}

// The reason the effect readers gave for refusing what read() read, or ""
// when they took it.
template <typename F>
std::string refusalOf(F&& read)
{
    clearVizarovevLoadRefusal();
    read();
    const std::string reason = getVizarovevLoadRefusal();
    clearVizarovevLoadRefusal();
    return reason;
}

// A stream over written records; it keeps its own copy of the bytes.
class CRecordStream : public CInStreamMemory {
public:
    explicit CRecordStream(const std::string& bytes) : copy(bytes) { open(copy.data(), (int)copy.size()); }
    int left() { return (int)copy.size() - tell(); }

private:
    std::string copy;
};

// An effect of one frame and nothing else.
const char kPlainEffect[] = "<frames>\n<Placement>\ntype = effect\n</Placement>\n</frames>\n";

// The effect file of a readable source; the test fails when it does not build.
inline std::string effectFile(const std::string& source)
{
    std::vector<u8> file;
    std::string error;
    EXPECT_TRUE(buildEffectFile(source, file, error)) << error;
    return std::string(file.begin(), file.end());
}
