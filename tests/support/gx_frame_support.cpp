/*
 * Prepares the graphics state that a test draws with: formats and rectangles first, then the
 * clear, then the camera and matrices.
 */
#include "support/gx_frame_support.h"

#include "console/mtx.h"

void beginGXFrame(int width, int height, GXColor clear)
{
    GXInit(nullptr, 0);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, (f32)width, (f32)height, 0, 1);
    GXSetScissor(0, 0, (u32)width, (u32)height);
    GXSetCopyClear(clear, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, (u16)width, (u16)height);
    GXSetDispCopyDst((u16)width, (u16)height);
    // The copy is made for its clear, so the clear colour and the source rectangle must be set
    // before it.
    GXCopyDisp(nullptr, GX_TRUE);

    Mtx44 p;
    C_MTXPerspective(p, 60, (f32)width / height, 1, 100);
    GXSetProjection(p, GX_PERSPECTIVE);
    Mtx m;
    PSMTXIdentity(m);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXLoadNrmMtxImm(m, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetCullMode(GX_CULL_NONE);
}
