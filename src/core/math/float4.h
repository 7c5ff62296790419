// Four floats worked on at once through the compiler's vector extension.
// Each lane is an ordinary single-precision operation, so a computation done
// lane by lane in the same order gives the same bits as the scalar code.
#pragma once

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

typedef float float4 __attribute__((vector_size(16)));
typedef int int4 __attribute__((vector_size(16)));

inline float4 load4(const float* p)
{
    float4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, float4 v) { memcpy(p, &v, sizeof v); }

// v in every lane, bits kept (a negative zero or a NaN's payload too).
inline float4 splat4(float v) { return (float4){ v, v, v, v }; }

// Three floats into the first three lanes; the fourth is 0.
inline float4 load3(const float* p)
{
#if defined(__SSE2__)
    // Two loads joined in registers: a copy through memory would stall the
    // whole-vector read behind the narrower writes.
    return (float4)_mm_movelh_ps(_mm_castpd_ps(_mm_load_sd((const double*)p)), _mm_load_ss(p + 2));
#else
    float4 v = {};
    memcpy(&v, p, 3 * sizeof(float));
    return v;
#endif
}

// The first three lanes: eight bytes and then four, as load3 reads them
// back (a read spanning two narrower writes still on their way to memory
// waits for both), each from the register.
inline void store3(float* p, float4 v)
{
#if defined(__SSE2__)
    _mm_storel_pi((__m64*)p, (__m128)v);
    _mm_store_ss(p + 2, _mm_movehl_ps((__m128)v, (__m128)v));
#else
    memcpy(p, &v, 3 * sizeof(float));
#endif
}

// v with its fourth lane replaced: w is 0.0f or 1.0f. (Writing the lane in
// memory after a whole-vector store would stall the next whole-vector load.)
inline float4 withLane3(float4 v, float w)
{
    int4 bits = (int4)v & (int4){ -1, -1, -1, 0 };
    return (float4)(bits | (int4){ 0, 0, 0, w == 1.0f ? 0x3f800000 : 0 });
}

// Lane by lane: a where the mask lane is set (all ones), else b.
inline float4 select4(int4 mask, float4 a, float4 b)
{
    return (float4)(((int4)a & mask) | ((int4)b & ~mask));
}

// Lane by lane a < b ? a : b, and a > b ? a : b: b where either is a NaN
// or both are zeros (the processor's own minimum and maximum).
inline float4 min4(float4 a, float4 b)
{
#if defined(__SSE2__)
    return (float4)_mm_min_ps((__m128)a, (__m128)b);
#else
    return select4(a < b, a, b);
#endif
}

inline float4 max4(float4 a, float4 b)
{
#if defined(__SSE2__)
    return (float4)_mm_max_ps((__m128)a, (__m128)b);
#else
    return select4(a > b, a, b);
#endif
}

// One bit a lane, lane 0 the lowest, set where the mask lane is set.
inline int bits4(int4 mask)
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps((float4)mask);
#else
    return (mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8);
#endif
}

// Rows a, b, c, d turned into columns x, y, z, w: column k holds lane k of
// each row, a's in lane 0, b's in lane 1 and so on. Turning the columns back
// into rows is the same call.
inline void transpose4(float4 a, float4 b, float4 c, float4 d, float4& x, float4& y, float4& z, float4& w)
{
    const float4 abLow = __builtin_shufflevector(a, b, 0, 4, 1, 5), cdLow = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const float4 abHigh = __builtin_shufflevector(a, b, 2, 6, 3, 7), cdHigh = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    x = __builtin_shufflevector(abLow, cdLow, 0, 1, 4, 5);
    y = __builtin_shufflevector(abLow, cdLow, 2, 3, 6, 7);
    z = __builtin_shufflevector(abHigh, cdHigh, 0, 1, 4, 5);
    w = __builtin_shufflevector(abHigh, cdHigh, 2, 3, 6, 7);
}

// Rows a, b, c, d of x, y, z (fourth lanes ignored) turned into the columns
// x, y and z of the four.
inline void transpose3(float4 a, float4 b, float4 c, float4 d, float4& x, float4& y, float4& z)
{
    const float4 abXY = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const float4 cdXY = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const float4 abZ = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const float4 cdZ = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    x = __builtin_shufflevector(abXY, cdXY, 0, 1, 4, 5);
    y = __builtin_shufflevector(abXY, cdXY, 2, 3, 6, 7);
    z = __builtin_shufflevector(abZ, cdZ, 0, 1, 4, 5);
}
