// The console's graphics processor library (GX), as the platform's graphics
// back end calls it. On the host every call records its state exactly as it
// was set (console/gx_state.h reads it back) and drawing is rasterised in
// software into the embedded frame buffer (EFB). GXCopyDisp turns the EFB
// into the picture of an external frame buffer (XFB) that VI shows;
// GXCopyTex copies a region into texture memory.
//
// Byte order: all memory GX reads on its own (texture images and palettes,
// vertex arrays, display lists) is in the console's big-endian order, as the
// data files carry it. Host code that builds such memory stores its 16- and
// 32-bit values with gxStoreBE16 / gxStoreBE32 / gxStoreBEf32. Values passed
// as arguments (GXPosition3f32, matrices, colours) are ordinary host values.
//
// Host records (GXTexObj, GXTlutObj, GXLightObj, GXFifoObj) are bigger than
// the console's: allocate them with sizeof.
#pragma once

#include "console/byte_order.h"
#include "console/gx_types.h"
#include "console/types.h"

// ---- Enumerations -------------------------------------------------------------

enum GXAttr {
    GX_VA_PNMTXIDX = 0,
    GX_VA_TEX0MTXIDX, GX_VA_TEX1MTXIDX, GX_VA_TEX2MTXIDX, GX_VA_TEX3MTXIDX,
    GX_VA_TEX4MTXIDX, GX_VA_TEX5MTXIDX, GX_VA_TEX6MTXIDX, GX_VA_TEX7MTXIDX,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13, GX_VA_TEX1, GX_VA_TEX2, GX_VA_TEX3, GX_VA_TEX4, GX_VA_TEX5, GX_VA_TEX6, GX_VA_TEX7,
    GX_POS_MTX_ARRAY = 21, GX_NRM_MTX_ARRAY, GX_TEX_MTX_ARRAY, GX_LIGHT_ARRAY,
    GX_VA_NBT = 25,          // normal, binormal and tangent
    GX_VA_MAX_ATTR = 26,
    GX_VA_NULL = 0xFF,       // ends a descriptor list
};

enum GXAttrType {
    GX_NONE = 0,
    GX_DIRECT = 1,
    GX_INDEX8 = 2,
    GX_INDEX16 = 3,
};

enum GXCompCnt {
    GX_POS_XY = 0, GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0, GX_NRM_NBT = 1, GX_NRM_NBT3 = 2,
    GX_CLR_RGB = 0, GX_CLR_RGBA = 1,
    GX_TEX_S = 0, GX_TEX_ST = 1,
};

enum GXCompType {
    GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4,
    GX_RGB565 = 0, GX_RGB8 = 1, GX_RGBX8 = 2, GX_RGBA4 = 3, GX_RGBA6 = 4, GX_RGBA8 = 5,
};

enum GXVtxFmt {
    GX_VTXFMT0 = 0, GX_VTXFMT1, GX_VTXFMT2, GX_VTXFMT3,
    GX_VTXFMT4, GX_VTXFMT5, GX_VTXFMT6, GX_VTXFMT7,
    GX_MAX_VTXFMT = 8,
};

enum GXPrimitive {
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8,
};

// Display-list command bytes besides the primitives (a primitive byte is the
// GXPrimitive ORed with the vertex format).
enum {
    GX_CMD_NOP = 0x00,
    GX_CMD_LOAD_CP_REG = 0x08,
    GX_CMD_LOAD_XF_REG = 0x10,
    GX_CMD_LOAD_INDX_A = 0x20,
    GX_CMD_LOAD_INDX_B = 0x28,
    GX_CMD_LOAD_INDX_C = 0x30,
    GX_CMD_LOAD_INDX_D = 0x38,
    GX_CMD_CALL_DL = 0x40,
    GX_CMD_INVL_VC = 0x48,
    GX_CMD_LOAD_BP_REG = 0x61,
};

// Position-and-normal matrix slots (row indices into matrix memory).
enum GXPosNrmMtx {
    GX_PNMTX0 = 0, GX_PNMTX1 = 3, GX_PNMTX2 = 6, GX_PNMTX3 = 9, GX_PNMTX4 = 12,
    GX_PNMTX5 = 15, GX_PNMTX6 = 18, GX_PNMTX7 = 21, GX_PNMTX8 = 24, GX_PNMTX9 = 27,
};

enum GXTexMtx {
    GX_TEXMTX0 = 30, GX_TEXMTX1 = 33, GX_TEXMTX2 = 36, GX_TEXMTX3 = 39, GX_TEXMTX4 = 42,
    GX_TEXMTX5 = 45, GX_TEXMTX6 = 48, GX_TEXMTX7 = 51, GX_TEXMTX8 = 54, GX_TEXMTX9 = 57,
    GX_IDENTITY = 60,
};

enum GXPTTexMtx {
    GX_PTTEXMTX0 = 64,   // step 3 up to GX_PTTEXMTX19 = 121
    GX_PTIDENTITY = 125,
};

enum GXTexMtxType { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };

enum GXProjectionType { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

enum GXTexCoordID {
    GX_TEXCOORD0 = 0, GX_TEXCOORD1, GX_TEXCOORD2, GX_TEXCOORD3,
    GX_TEXCOORD4, GX_TEXCOORD5, GX_TEXCOORD6, GX_TEXCOORD7,
    GX_MAX_TEXCOORD = 8,
    GX_TEXCOORD_NULL = 0xFF,
};

enum GXTexGenType {
    GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1,
    GX_TG_BUMP0 = 2, GX_TG_BUMP1, GX_TG_BUMP2, GX_TG_BUMP3,
    GX_TG_BUMP4, GX_TG_BUMP5, GX_TG_BUMP6, GX_TG_BUMP7,
    GX_TG_SRTG = 10,
};

enum GXTexGenSrc {
    GX_TG_POS = 0, GX_TG_NRM, GX_TG_BINRM, GX_TG_TANGENT,
    GX_TG_TEX0 = 4, GX_TG_TEX1, GX_TG_TEX2, GX_TG_TEX3, GX_TG_TEX4, GX_TG_TEX5, GX_TG_TEX6, GX_TG_TEX7,
    GX_TG_TEXCOORD0 = 12, GX_TG_TEXCOORD1, GX_TG_TEXCOORD2, GX_TG_TEXCOORD3,
    GX_TG_TEXCOORD4, GX_TG_TEXCOORD5, GX_TG_TEXCOORD6,
    GX_TG_COLOR0 = 19, GX_TG_COLOR1 = 20,
};

enum GXTexMapID {
    GX_TEXMAP0 = 0, GX_TEXMAP1, GX_TEXMAP2, GX_TEXMAP3,
    GX_TEXMAP4, GX_TEXMAP5, GX_TEXMAP6, GX_TEXMAP7,
    GX_MAX_TEXMAP = 8,
    GX_TEXMAP_NULL = 0xFF,
    GX_TEX_DISABLE = 0x100,
};

enum GXChannelID {
    GX_COLOR0 = 0, GX_COLOR1 = 1, GX_ALPHA0 = 2, GX_ALPHA1 = 3,
    GX_COLOR0A0 = 4, GX_COLOR1A1 = 5,
    GX_COLOR_ZERO = 6, GX_ALPHA_BUMP = 7, GX_ALPHA_BUMPN = 8,
    GX_COLOR_NULL = 0xFF,
};

enum GXColorSrc { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GXAttnFn { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };

enum GXLightID {
    GX_LIGHT0 = 0x01, GX_LIGHT1 = 0x02, GX_LIGHT2 = 0x04, GX_LIGHT3 = 0x08,
    GX_LIGHT4 = 0x10, GX_LIGHT5 = 0x20, GX_LIGHT6 = 0x40, GX_LIGHT7 = 0x80,
    GX_MAX_LIGHT = 0x100,
    GX_LIGHT_NULL = 0,
};

enum GXSpotFn { GX_SP_OFF = 0, GX_SP_FLAT, GX_SP_COS, GX_SP_COS2, GX_SP_SHARP, GX_SP_RING1, GX_SP_RING2 };
enum GXDistAttnFn { GX_DA_OFF = 0, GX_DA_GENTLE, GX_DA_MEDIUM, GX_DA_STEEP };

// ---- Textures ---------------------------------------------------------------

enum GXTexFmt {
    GX_TF_I4 = 0x0, GX_TF_I8 = 0x1, GX_TF_IA4 = 0x2, GX_TF_IA8 = 0x3,
    GX_TF_RGB565 = 0x4, GX_TF_RGB5A3 = 0x5, GX_TF_RGBA8 = 0x6,
    GX_TF_CMPR = 0xE,
    // Copy-only formats (GXSetTexCopyDst): depth read back as texels.
    GX_TF_Z8 = 0x11, GX_TF_Z16 = 0x13, GX_TF_Z24X8 = 0x16,
    GX_CTF_R4 = 0x20, GX_CTF_RA4 = 0x22, GX_CTF_RA8 = 0x23, GX_CTF_A8 = 0x27,
    GX_CTF_R8 = 0x28, GX_CTF_G8 = 0x29, GX_CTF_B8 = 0x2A, GX_CTF_RG8 = 0x2B, GX_CTF_GB8 = 0x2C,
};

enum GXCITexFmt { GX_TF_C4 = 0x8, GX_TF_C8 = 0x9, GX_TF_C14X2 = 0xA };

enum GXTexWrapMode { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };

enum GXTexFilter {
    GX_NEAR = 0, GX_LINEAR = 1,
    GX_NEAR_MIP_NEAR = 2, GX_LIN_MIP_NEAR = 3, GX_NEAR_MIP_LIN = 4, GX_LIN_MIP_LIN = 5,
};

enum GXAnisotropy { GX_ANISO_1 = 0, GX_ANISO_2 = 1, GX_ANISO_4 = 2 };

enum GXTlutFmt { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };

enum GXTlut {
    GX_TLUT0 = 0, GX_TLUT1, GX_TLUT2, GX_TLUT3, GX_TLUT4, GX_TLUT5, GX_TLUT6, GX_TLUT7,
    GX_TLUT8, GX_TLUT9, GX_TLUT10, GX_TLUT11, GX_TLUT12, GX_TLUT13, GX_TLUT14, GX_TLUT15,
    GX_BIGTLUT0 = 16, GX_BIGTLUT1, GX_BIGTLUT2, GX_BIGTLUT3,
    GX_MAX_TLUT = 20,
};

// A texture object: what GXInitTexObj* recorded; GXLoadTexObj copies it into
// a texture map. The image is read through the pointer at draw time.
struct GXTexObj {
    const void* image;
    u16 width, height;
    u32 format;          // GXTexFmt or GXCITexFmt
    u8  wrapS, wrapT;    // GXTexWrapMode
    u8  mipmap;          // GXBool
    u8  minFilter, magFilter;   // GXTexFilter
    f32 minLod, maxLod, lodBias;
    u8  biasClamp, edgeLod, anisotropy;
    u32 tlut;            // GXTlut of a colour-indexed texture
    u32 userData;
};

struct GXTlutObj {
    const void* data;    // big-endian 16-bit entries
    u32 format;          // GXTlutFmt
    u16 entries;
};

// ---- Lights -------------------------------------------------------------------

struct GXLightObj {
    GXColor color;
    f32 pos[3];          // eye space
    f32 dir[3];          // eye space; for GX_AF_SPEC the half-angle direction
    f32 a[3];            // angle attenuation coefficients
    f32 k[3];            // distance attenuation coefficients
};

// ---- TEV ----------------------------------------------------------------------

enum GXTevStageID {
    GX_TEVSTAGE0 = 0, GX_TEVSTAGE1, GX_TEVSTAGE2, GX_TEVSTAGE3,
    GX_TEVSTAGE4, GX_TEVSTAGE5, GX_TEVSTAGE6, GX_TEVSTAGE7,
    GX_TEVSTAGE8, GX_TEVSTAGE9, GX_TEVSTAGE10, GX_TEVSTAGE11,
    GX_TEVSTAGE12, GX_TEVSTAGE13, GX_TEVSTAGE14, GX_TEVSTAGE15,
    GX_MAX_TEVSTAGE = 16,
};

enum GXTevMode { GX_MODULATE = 0, GX_DECAL, GX_BLEND, GX_REPLACE, GX_PASSCLR };

enum GXTevColorArg {
    GX_CC_CPREV = 0, GX_CC_APREV, GX_CC_C0, GX_CC_A0, GX_CC_C1, GX_CC_A1, GX_CC_C2, GX_CC_A2,
    GX_CC_TEXC, GX_CC_TEXA, GX_CC_RASC, GX_CC_RASA, GX_CC_ONE, GX_CC_HALF, GX_CC_KONST, GX_CC_ZERO,
};

enum GXTevAlphaArg {
    GX_CA_APREV = 0, GX_CA_A0, GX_CA_A1, GX_CA_A2, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO,
};

enum GXTevOp {
    GX_TEV_ADD = 0, GX_TEV_SUB = 1,
    GX_TEV_COMP_R8_GT = 8, GX_TEV_COMP_R8_EQ, GX_TEV_COMP_GR16_GT, GX_TEV_COMP_GR16_EQ,
    GX_TEV_COMP_BGR24_GT, GX_TEV_COMP_BGR24_EQ, GX_TEV_COMP_RGB8_GT, GX_TEV_COMP_RGB8_EQ,
    GX_TEV_COMP_A8_GT = GX_TEV_COMP_RGB8_GT, GX_TEV_COMP_A8_EQ = GX_TEV_COMP_RGB8_EQ,
};

enum GXTevBias { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };
enum GXTevScale { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3 };
enum GXTevRegID { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3 };

enum GXTevKColorID { GX_KCOLOR0 = 0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3, GX_MAX_KCOLOR };

enum GXTevKColorSel {
    GX_TEV_KCSEL_8_8 = 0x00, GX_TEV_KCSEL_7_8, GX_TEV_KCSEL_6_8, GX_TEV_KCSEL_5_8,
    GX_TEV_KCSEL_4_8, GX_TEV_KCSEL_3_8, GX_TEV_KCSEL_2_8, GX_TEV_KCSEL_1_8,
    GX_TEV_KCSEL_1 = 0x00, GX_TEV_KCSEL_3_4 = 0x02, GX_TEV_KCSEL_1_2 = 0x04, GX_TEV_KCSEL_1_4 = 0x06,
    GX_TEV_KCSEL_K0 = 0x0C, GX_TEV_KCSEL_K1, GX_TEV_KCSEL_K2, GX_TEV_KCSEL_K3,
    GX_TEV_KCSEL_K0_R = 0x10, GX_TEV_KCSEL_K1_R, GX_TEV_KCSEL_K2_R, GX_TEV_KCSEL_K3_R,
    GX_TEV_KCSEL_K0_G = 0x14, GX_TEV_KCSEL_K1_G, GX_TEV_KCSEL_K2_G, GX_TEV_KCSEL_K3_G,
    GX_TEV_KCSEL_K0_B = 0x18, GX_TEV_KCSEL_K1_B, GX_TEV_KCSEL_K2_B, GX_TEV_KCSEL_K3_B,
    GX_TEV_KCSEL_K0_A = 0x1C, GX_TEV_KCSEL_K1_A, GX_TEV_KCSEL_K2_A, GX_TEV_KCSEL_K3_A,
};

enum GXTevKAlphaSel {
    GX_TEV_KASEL_8_8 = 0x00, GX_TEV_KASEL_7_8, GX_TEV_KASEL_6_8, GX_TEV_KASEL_5_8,
    GX_TEV_KASEL_4_8, GX_TEV_KASEL_3_8, GX_TEV_KASEL_2_8, GX_TEV_KASEL_1_8,
    GX_TEV_KASEL_1 = 0x00, GX_TEV_KASEL_3_4 = 0x02, GX_TEV_KASEL_1_2 = 0x04, GX_TEV_KASEL_1_4 = 0x06,
    GX_TEV_KASEL_K0_R = 0x10, GX_TEV_KASEL_K1_R, GX_TEV_KASEL_K2_R, GX_TEV_KASEL_K3_R,
    GX_TEV_KASEL_K0_G = 0x14, GX_TEV_KASEL_K1_G, GX_TEV_KASEL_K2_G, GX_TEV_KASEL_K3_G,
    GX_TEV_KASEL_K0_B = 0x18, GX_TEV_KASEL_K1_B, GX_TEV_KASEL_K2_B, GX_TEV_KASEL_K3_B,
    GX_TEV_KASEL_K0_A = 0x1C, GX_TEV_KASEL_K1_A, GX_TEV_KASEL_K2_A, GX_TEV_KASEL_K3_A,
};

enum GXTevSwapSel { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3, GX_MAX_TEVSWAP };
enum GXTevColorChan { GX_CH_RED = 0, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA };

// Indirect texturing.
enum GXIndTexStageID { GX_INDTEXSTAGE0 = 0, GX_INDTEXSTAGE1, GX_INDTEXSTAGE2, GX_INDTEXSTAGE3, GX_MAX_INDTEXSTAGE };
enum GXIndTexFormat { GX_ITF_8 = 0, GX_ITF_5, GX_ITF_4, GX_ITF_3 };
enum GXIndTexBiasSel { GX_ITB_NONE = 0, GX_ITB_S, GX_ITB_T, GX_ITB_ST, GX_ITB_U, GX_ITB_SU, GX_ITB_TU, GX_ITB_STU };
enum GXIndTexMtxID {
    GX_ITM_OFF = 0, GX_ITM_0 = 1, GX_ITM_1 = 2, GX_ITM_2 = 3,
    GX_ITM_S0 = 5, GX_ITM_S1, GX_ITM_S2, GX_ITM_T0 = 9, GX_ITM_T1, GX_ITM_T2,
};
enum GXIndTexWrap { GX_ITW_OFF = 0, GX_ITW_256, GX_ITW_128, GX_ITW_64, GX_ITW_32, GX_ITW_16, GX_ITW_0 };
enum GXIndTexAlphaSel { GX_ITBA_OFF = 0, GX_ITBA_S, GX_ITBA_T, GX_ITBA_U };
enum GXIndTexScale {
    GX_ITS_1 = 0, GX_ITS_2, GX_ITS_4, GX_ITS_8, GX_ITS_16, GX_ITS_32, GX_ITS_64, GX_ITS_128, GX_ITS_256,
};

// ---- Pixel engine -------------------------------------------------------------

enum GXCompare {
    GX_NEVER = 0, GX_LESS, GX_EQUAL, GX_LEQUAL, GX_GREATER, GX_NEQUAL, GX_GEQUAL, GX_ALWAYS,
};

enum GXAlphaOp { GX_AOP_AND = 0, GX_AOP_OR, GX_AOP_XOR, GX_AOP_XNOR };

enum GXBlendMode { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };

enum GXBlendFactor {
    GX_BL_ZERO = 0, GX_BL_ONE = 1, GX_BL_SRCCLR = 2, GX_BL_INVSRCCLR = 3,
    GX_BL_SRCALPHA = 4, GX_BL_INVSRCALPHA = 5, GX_BL_DSTALPHA = 6, GX_BL_INVDSTALPHA = 7,
    // As a source factor, 2 and 3 read the destination colour.
    GX_BL_DSTCLR = GX_BL_SRCCLR, GX_BL_INVDSTCLR = GX_BL_INVSRCCLR,
};

enum GXLogicOp {
    GX_LO_CLEAR = 0, GX_LO_AND, GX_LO_REVAND, GX_LO_COPY, GX_LO_INVAND, GX_LO_NOOP, GX_LO_XOR, GX_LO_OR,
    GX_LO_NOR, GX_LO_EQUIV, GX_LO_INV, GX_LO_REVOR, GX_LO_INVCOPY, GX_LO_INVOR, GX_LO_NAND, GX_LO_SET,
};

enum GXCullMode { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };
enum GXClipMode { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };

enum GXFogType {
    GX_FOG_NONE = 0x00,
    GX_FOG_PERSP_LIN = 0x02, GX_FOG_PERSP_EXP = 0x04, GX_FOG_PERSP_EXP2 = 0x05,
    GX_FOG_PERSP_REVEXP = 0x06, GX_FOG_PERSP_REVEXP2 = 0x07,
    GX_FOG_ORTHO_LIN = 0x0A, GX_FOG_ORTHO_EXP = 0x0C, GX_FOG_ORTHO_EXP2 = 0x0D,
    GX_FOG_ORTHO_REVEXP = 0x0E, GX_FOG_ORTHO_REVEXP2 = 0x0F,
    GX_FOG_LIN = GX_FOG_PERSP_LIN,
};

enum GXPixelFmt {
    GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16, GX_PF_Z24, GX_PF_Y8, GX_PF_U8, GX_PF_V8, GX_PF_YUV420,
};

enum GXZFmt16 { GX_ZC_LINEAR = 0, GX_ZC_NEAR, GX_ZC_MID, GX_ZC_FAR };

enum GXGamma { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };

enum GXTexOffset {
    GX_TO_ZERO = 0, GX_TO_SIXTEENTH, GX_TO_EIGHTH, GX_TO_FOURTH, GX_TO_HALF, GX_TO_ONE,
};

enum GXFBClamp { GX_CLAMP_NONE = 0, GX_CLAMP_TOP = 1, GX_CLAMP_BOTTOM = 2 };

// ---- Render modes -----------------------------------------------------------

enum VITVMode {
    // (TV format << 2) | scan mode, as VIConfigure reads them.
    VI_TVMODE_NTSC_INT = 0, VI_TVMODE_NTSC_DS = 1, VI_TVMODE_NTSC_PROG = 2,
    VI_TVMODE_PAL_INT = 4, VI_TVMODE_PAL_DS = 5,
    VI_TVMODE_MPAL_INT = 8, VI_TVMODE_MPAL_DS = 9, VI_TVMODE_MPAL_PROG = 10,
    VI_TVMODE_EURGB60_INT = 20, VI_TVMODE_EURGB60_DS = 21, VI_TVMODE_EURGB60_PROG = 22,
};

enum VIXFBMode { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };

struct GXRenderModeObj {
    u32 viTVmode;              // VITVMode
    u16 fbWidth;               // frame-buffer (copy) width in pixels
    u16 efbHeight;             // embedded frame buffer height
    u16 xfbHeight;             // external frame buffer height
    u16 viXOrigin, viYOrigin;
    u16 viWidth, viHeight;
    u32 xFBmode;               // VIXFBMode
    u8  field_rendering;
    u8  aa;                    // anti-aliased (multi-sample) EFB
    u8  sample_pattern[12][2];
    u8  vfilter[7];
};

// The presets the back end chooses from by TV format and scan mode; all 640
// wide, neither field-rendered nor anti-aliased.
extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Int;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480ProgSoft;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480ProgSoft;

// ---- Vertex descriptors -----------------------------------------------------

struct GXVtxDescList {
    GXAttr attr;
    GXAttrType type;
};

struct GXVtxAttrFmtList {
    GXAttr attr;
    GXCompCnt cnt;
    GXCompType type;
    u8 frac;
};

struct GXFifoObj {
    void* base;
    u32 size;
};

typedef void (*GXBreakPtCallback)();
typedef void (*GXDrawSyncCallback)(u16 token);

// ---- Start-up and synchronisation -------------------------------------------

// Resets all state to the console's power-on defaults, clears
// the EFB, and records the FIFO (which the host does not use).
GXFifoObj* GXInit(void* fifoBase, u32 fifoSize);
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback);
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback);
void GXFlush();
void GXDrawDone();             // returns once what is queued is done with the program's memory
void GXSetDrawDone();
void GXWaitDrawDone();
void GXSetDrawSync(u16 token); // reached once what is queued before it is done with that memory
u16  GXReadDrawSync();
void GXPixModeSync();
void GXInvalidateVtxCache();
void GXInvalidateTexAll();
void GXAbortFrame();

// ---- Vertex description and submission --------------------------------------

void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxDescv(const GXVtxDescList* list);    // ends at GX_VA_NULL
void GXGetVtxDesc(GXAttr attr, GXAttrType* type);
void GXGetVtxDescv(GXVtxDescList* list);          // writes every attribute, then GX_VA_NULL
void GXSetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac);
void GXSetVtxAttrFmtv(GXVtxFmt format, const GXVtxAttrFmtList* list);
void GXGetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt* count, GXCompType* type, u8* frac);
// An indexed attribute reads element i at base + i × stride (big-endian).
// GXSetArray forgets any limit set before for the attribute.
void GXSetArray(GXAttr attr, const void* base, u8 stride);
// Host addition: the end of the memory an array may be read from (set after
// GXSetArray). With a limit every element read is checked against it and a
// primitive with an index past it is not drawn; without one, indices are
// trusted as on the console. Code that draws data from files sets it.
void gxSetArrayLimit(GXAttr attr, const void* end);

// Immediate vertices: after GXBegin, each vertex is written attribute by
// attribute in descriptor order (matrix indices, position, normal, colours,
// texture coordinates); an indexed attribute takes its index through the
// writer of its index width (GXPosition1x8 / 1x16 ...). The primitive is
// drawn when its last vertex is complete; GXEnd checks the count.
void GXBegin(GXPrimitive type, GXVtxFmt format, u16 vertexCount);
void GXEnd();

void GXMatrixIndex1u8(u8 index);
void GXMatrixIndex1x8(u8 index);

void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition3u8(u8 x, u8 y, u8 z);
void GXPosition3s8(s8 x, s8 y, s8 z);
void GXPosition3u16(u16 x, u16 y, u16 z);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition2u8(u8 x, u8 y);
void GXPosition2s8(s8 x, s8 y);
void GXPosition2u16(u16 x, u16 y);
void GXPosition2s16(s16 x, s16 y);
void GXPosition1x8(u8 index);
void GXPosition1x16(u16 index);

void GXNormal3f32(f32 x, f32 y, f32 z);
void GXNormal3s16(s16 x, s16 y, s16 z);
void GXNormal3s8(s8 x, s8 y, s8 z);
void GXNormal1x8(u8 index);
void GXNormal1x16(u16 index);

void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor3u8(u8 r, u8 g, u8 b);
void GXColor1u32(u32 rgba);    // 0xRRGGBBAA
void GXColor1u16(u16 packed);  // RGB565 or RGBA4 by the format
void GXColor3f32(f32 r, f32 g, f32 b);
void GXColor4f32(f32 r, f32 g, f32 b, f32 a);
void GXColor1x8(u8 index);
void GXColor1x16(u16 index);

void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord2s16(s16 s, s16 t);
void GXTexCoord2u16(u16 s, u16 t);
void GXTexCoord2s8(s8 s, s8 t);
void GXTexCoord2u8(u8 s, u8 t);
void GXTexCoord1f32(f32 s);
void GXTexCoord1s16(s16 s);
void GXTexCoord1x8(u8 index);
void GXTexCoord1x16(u16 index);

// Runs a display list: primitives (with direct and indexed vertex data),
// no-ops and vertex-cache invalidations; register loads are skipped. Every
// length and index is checked against the list and the arrays: damaged data
// draws less and never reads outside them (gxCounters().badData counts the
// refusals). A primitive whose vertices have no position is refused.
void GXCallDisplayList(const void* list, u32 byteCount);

// ---- Transforms -------------------------------------------------------------

void GXLoadPosMtxImm(const Mtx m, u32 id);     // id a GXPosNrmMtx
void GXLoadNrmMtxImm(const Mtx m, u32 id);     // the 3×3 part of m
void GXLoadNrmMtxImm3x3(const f32 m[3][3], u32 id);
void GXLoadTexMtxImm(const f32 m[][4], u32 id, GXTexMtxType type);   // id a GXTexMtx or GXPTTexMtx
void GXSetCurrentMtx(u32 id);
void GXSetProjection(const Mtx44 m, GXProjectionType type);
void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ);
void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);
void GXGetScissor(u32* left, u32* top, u32* width, u32* height);
void GXSetScissorBoxOffset(s32 xOffset, s32 yOffset);
void GXSetClipMode(GXClipMode mode);
void GXSetCullMode(GXCullMode mode);
void GXGetCullMode(GXCullMode* mode);
void GXSetLineWidth(u8 width, GXTexOffset texOffset);   // width in sixths of a pixel
void GXSetPointSize(u8 size, GXTexOffset texOffset);
// Fills the render mode's display size with the overscan taken off.
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 hor, u16 ver);

// ---- Lighting and colour channels -------------------------------------------

void GXInitLightColor(GXLightObj* light, GXColor color);
void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* light, f32 nx, f32 ny, f32 nz);
void GXInitSpecularDir(GXLightObj* light, f32 nx, f32 ny, f32 nz);
void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXInitLightAttnA(GXLightObj* light, f32 a0, f32 a1, f32 a2);
void GXInitLightAttnK(GXLightObj* light, f32 k0, f32 k1, f32 k2);
void GXInitLightSpot(GXLightObj* light, f32 cutoffDegrees, GXSpotFn fn);
void GXInitLightDistAttn(GXLightObj* light, f32 refDistance, f32 refBrightness, GXDistAttnFn fn);
void GXLoadLightObjImm(const GXLightObj* light, GXLightID id);

void GXSetNumChans(u8 count);
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc,
                   u32 lightMask, GXDiffuseFn diffuseFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);

// ---- Textures -----------------------------------------------------------------

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap);
void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, GXCITexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlut);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy anisotropy);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter);
void GXInitTexObjTlut(GXTexObj* obj, u32 tlut);
void GXInitTexObjData(GXTexObj* obj, const void* image);
void GXInitTexObjUserData(GXTexObj* obj, u32 userData);
u32  GXGetTexObjUserData(const GXTexObj* obj);
const void* GXGetTexObjData(const GXTexObj* obj);
u16  GXGetTexObjWidth(const GXTexObj* obj);
u16  GXGetTexObjHeight(const GXTexObj* obj);
u32  GXGetTexObjFmt(const GXTexObj* obj);
// Loads the texture into a map: its texels are read (and decoded) from its
// image now and again after GXInvalidateTexAll, as the console's texture
// cache would; a palette is read when it is loaded with GXLoadTlut.
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map);

void GXInitTlutObj(GXTlutObj* obj, const void* lut, GXTlutFmt format, u16 entries);
void GXLoadTlut(const GXTlutObj* obj, u32 tlut);

// Bytes of a texture of this size and format in the console's tiled layout;
// with mipmap, of maxLod levels in all (the top one counted, stopping at
// 1 × 1). Each level is padded to whole tiles.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod);

void GXSetNumTexGens(u8 count);
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, u32 mtx,
                       GXBool normalize, u32 postMtx);
void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, u32 mtx);
void GXSetTexCoordScaleManually(GXTexCoordID coord, GXBool enable, u16 ss, u16 ts);

// ---- TEV ----------------------------------------------------------------------

void GXSetNumTevStages(u8 count);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID chan);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out);
void GXSetTevColor(GXTevRegID reg, GXColor color);
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green,
                           GXTevColorChan blue, GXTevColorChan alpha);

void GXSetNumIndStages(u8 count);
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map);
void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT);
void GXSetIndTexMtx(GXIndTexMtxID id, const f32 offset[2][3], s8 scaleExp);
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format,
                      GXIndTexBiasSel bias, GXIndTexMtxID matrix, GXIndTexWrap wrapS, GXIndTexWrap wrapT,
                      GXBool addPrev, GXBool unmodifiedLod, GXIndTexAlphaSel alphaSel);
void GXSetTevDirect(GXTevStageID stage);

// ---- Pixel engine -------------------------------------------------------------

void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);
void GXSetBlendMode(GXBlendMode mode, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
void GXSetZMode(GXBool enable, GXCompare func, GXBool update);
void GXSetZCompLoc(GXBool beforeTexturing);
void GXSetColorUpdate(GXBool enable);
void GXSetAlphaUpdate(GXBool enable);
void GXSetDstAlpha(GXBool enable, u8 alpha);
void GXSetDither(GXBool enable);
void GXSetPixelFmt(GXPixelFmt pixelFormat, GXZFmt16 zFormat);

// ---- Copies out of the EFB ----------------------------------------------------

void GXSetCopyClear(GXColor color, u32 z);   // z: 24-bit depth, 0xFFFFFF the farthest
void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7]);
void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetDispCopyDst(u16 width, u16 height);
f32  GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
u32  GXSetDispCopyYScale(f32 yScale);   // answers the number of XFB lines
void GXSetDispCopyGamma(GXGamma gamma);
void GXSetDispCopyFrame2Field(u32 mode);
void GXSetCopyClamp(GXFBClamp clamp);
// Copies the display source into the XFB (YUV 4:2:2, 2 bytes a pixel, rows
// padded to 16 pixels) and keeps its picture for VI; with clear, the source
// area of the EFB is cleared to the copy-clear colour and depth.
void GXCopyDisp(void* dest, GXBool clear);

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetTexCopyDst(u16 width, u16 height, u32 format, GXBool mipmapFilter);   // the box filter halves the size
void GXCopyTex(void* dest, GXBool clear);

// ---- Host byte-order helpers --------------------------------------------------
// Memory GX reads is big-endian (console/byte_order.h).

inline void gxStoreBE16(void* p, u16 v) { storeBE16(p, v); }
inline void gxStoreBE32(void* p, u32 v) { storeBE32(p, v); }
inline void gxStoreBEf32(void* p, f32 v) { storeBEf32(p, v); }
inline u16 gxLoadBE16(const void* p) { return loadBE16(p); }
inline u32 gxLoadBE32(const void* p) { return loadBE32(p); }
