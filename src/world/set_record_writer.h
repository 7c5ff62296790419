// Writes the little-endian fields of a level set's records in order: the
// writers of the set's rooms, doorways, lights, probes, BSP and navigation
// block share it, as their readers share set_record_reader.h.
#pragma once

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

struct SSetRecordWriter {
    std::vector<u8> out;

    void u8v(u8 v) { out.push_back(v); }
    void u16v(u16 v)
    {
        out.push_back((u8)v);
        out.push_back((u8)(v >> 8));
    }
    void u32v(u32 v)
    {
        for (int i = 0; i < 4; i++)
            out.push_back((u8)(v >> (8 * i)));
    }
    void i32(s32 v) { u32v((u32)v); }
    void f32v(f32 v)
    {
        u32 bits;
        memcpy(&bits, &v, 4);
        u32v(bits);
    }
    void vector(const CVector& v)
    {
        f32v(v.x);
        f32v(v.y);
        f32v(v.z);
    }
    void box(const CBoundingBox3D& b)
    {
        vector(b.min);
        vector(b.max);
    }
    // A terminated text in a field of that size (longer texts are cut).
    void text(const std::string& s, size_t size)
    {
        const size_t n = std::min(s.size(), size - 1);
        out.insert(out.end(), s.begin(), s.begin() + (long)n);
        out.insert(out.end(), size - n, 0);
    }
    void bytes(const std::vector<u8>& b) { out.insert(out.end(), b.begin(), b.end()); }
    template <typename T>
    void list(const std::vector<T>& values)
    {
        i32((s32)values.size());
        for (T v : values)
            i32((s32)v);
    }
};
