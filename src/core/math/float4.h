// Four floats worked on at once through the compiler's vector extension.
// Each lane is an ordinary single-precision operation, so a computation done
// lane by lane in the same order gives the same bits as the scalar code.
#pragma once

#include <string.h>

typedef float float4 __attribute__((vector_size(16)));
typedef int int4 __attribute__((vector_size(16)));

inline float4 load4(const float* p)
{
    float4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, float4 v) { memcpy(p, &v, sizeof v); }

// The first three lanes only.
inline void store3(float* p, float4 v) { memcpy(p, &v, 3 * sizeof(float)); }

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
