// Small graphics types shared by the OS, VI and GX stand-ins.
#pragma once

#include "console/types.h"

struct GXColor {
    u8 r, g, b, a;
};

struct GXColorS10 {
    s16 r, g, b, a;   // TEV register values, -1024..1023
};

typedef u8 GXBool;
#define GX_TRUE  ((GXBool)1)
#define GX_FALSE ((GXBool)0)
#define GX_ENABLE  ((GXBool)1)
#define GX_DISABLE ((GXBool)0)

// Matrices as the console's libraries keep them: row by row, column-vector
// form (a point is transformed as M · p), the translation in the last column.
typedef f32 Mtx[3][4];
typedef f32 Mtx44[4][4];
typedef f32 Mtx23[2][3];
typedef f32 (*MtxPtr)[4];

struct Vec {
    f32 x, y, z;
};
typedef Vec* VecPtr;
