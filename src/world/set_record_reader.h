// Reads the little-endian fields of a level set's records from a stream,
// remembering whether the stream ran out: a reader checks `ok` once after a
// group of fields instead of after each one. Fields read past the end are 0.
#pragma once

#include <string.h>

#include "console/types.h"
#include "core/io/woxstream.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

struct SSetRecordReader {
    CInStream& in;
    bool ok = true;

    explicit SSetRecordReader(CInStream& stream) : in(stream) {}

    bool bytes(void* out, int n)
    {
        if (ok && in.read(out, n) == n)
            return true;
        memset(out, 0, (size_t)n);
        ok = false;
        return false;
    }
    // A 4-byte value in the disc's byte order; 0 once the record has run out.
    template <class T> T scalar()
    {
        T v{};
        if (bytes(&v, sizeof v))
            FixBytes(v);
        return v;
    }
    s32 i32() { return scalar<s32>(); }
    u32 u32v() { return scalar<u32>(); }
    u16 u16v()
    {
        u8 b[2];
        bytes(b, 2);
        return (u16)(b[0] | b[1] << 8);
    }
    f32 f32v() { return scalar<f32>(); }
    CVector vector()
    {
        const float x = f32v(), y = f32v(), z = f32v();
        return CVector(x, y, z);
    }
    CBoundingBox3D box()
    {
        const CVector min = vector();
        return CBoundingBox3D(min, vector());
    }
    // A fixed-size text field into a terminated string of that size.
    void text(char* out, int size)
    {
        bytes(out, size);
        out[size - 1] = 0;
    }
};
