// The render mode presets and the overscan adjustment.

#include "console/gx.h"

// Sample pattern of a non-anti-aliased mode: every sample at the pixel centre.
#define GX_CENTRE_SAMPLES { { 6, 6 }, { 6, 6 }, { 6, 6 }, { 6, 6 }, { 6, 6 }, { 6, 6 }, \
                            { 6, 6 }, { 6, 6 }, { 6, 6 }, { 6, 6 }, { 6, 6 }, { 6, 6 } }
// Vertical filter of a frame-buffer copy: plain for progressive output,
// softened across lines (the "DF" deflicker modes) for interlaced output.
#define GX_VFILTER_NONE { 0, 0, 21, 22, 21, 0, 0 }
#define GX_VFILTER_DF   { 8, 8, 10, 12, 10, 8, 8 }

GXRenderModeObj GXNtsc480IntDf = {
    VI_TVMODE_NTSC_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_DF,
};

GXRenderModeObj GXNtsc480Int = {
    VI_TVMODE_NTSC_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_NONE,
};

GXRenderModeObj GXNtsc480Prog = {
    VI_TVMODE_NTSC_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_NONE,
};

GXRenderModeObj GXMpal480IntDf = {
    VI_TVMODE_MPAL_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_DF,
};

GXRenderModeObj GXMpal480ProgSoft = {
    VI_TVMODE_MPAL_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_DF,
};

GXRenderModeObj GXPal528IntDf = {
    VI_TVMODE_PAL_INT, 640, 528, 528, 40, 23, 640, 528, VI_XFBMODE_DF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_DF,
};

GXRenderModeObj GXEurgb60Hz480IntDf = {
    VI_TVMODE_EURGB60_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_DF,
};

GXRenderModeObj GXEurgb60Hz480ProgSoft = {
    VI_TVMODE_EURGB60_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
    GX_CENTRE_SAMPLES, GX_VFILTER_DF,
};

// Takes `hor` pixels off each side and `ver` lines off the top and bottom of
// the picture; the copied frame buffer shrinks with it.
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 hor, u16 ver)
{
    if (in != out)
        *out = *in;
    bool halfHeight = in->efbHeight < in->xfbHeight;
    out->fbWidth = (u16)(in->fbWidth - 2 * hor);
    out->efbHeight = (u16)(in->efbHeight - (halfHeight ? ver : 2 * ver));
    out->xfbHeight = (u16)(in->xfbHeight - (halfHeight ? ver : 2 * ver));
    out->viWidth = (u16)(in->viWidth - 2 * hor);
    out->viHeight = (u16)(in->viHeight - 2 * ver);
    out->viXOrigin = (u16)(in->viXOrigin + hor);
    out->viYOrigin = (u16)(in->viYOrigin + ver);
}
