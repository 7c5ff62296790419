// The texture environment of a draw worked out once, when its set-up is
// made: each stage's sources numbered, its combine and the draw's chain
// or texel copy recognised, the registers' starting values and the
// constant colour's stages run. Built for every host only: the set-up is
// the same for both copies of the pixel stages.

#include "console/gx_pixel_blend.h"

using namespace GX_PIXEL_NAMESPACE;

namespace {

// Whether a draw's stages are a chain of modulations (kChain*), and the
// source of the rasterised colour its first stage reads and the stages that
// add their texel weighting their constant colour (bit i: stage i).
// Every input is checked as the stages name it: a chain's sums are the
// modulations' own only where each stage multiplies the unswapped texel by
// the colour the chain carries (or adds its constant colour times the
// texel to it), with no bias, scale, or term besides.
int chainOf(const SGXDrawSetup& s, u8& ras, u8& adds)
{
    adds = 0;
    if (s.stages < 1 || s.stages > 3 || !s.outBytes)
        return kChainNone;
    const SGXTevStageSetup& first = s.stage[0];
    const int lit = first.colorSrc[2][0];
    if (lit != kSrcRas && lit != kSrcRas + 4)
        return kChainNone;
    u8 added = 0;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (!st.textured || st.indirect || !st.texSwapPlain || st.colorUnread || !st.colorBytes)
            return kChainNone;
        const int carried = i == 0 ? lit : kSrcReg + s.stage[i - 1].colorOut * 4;
        bool modulates = st.colorKind == kCombineModulate, adding = i > 0 && st.colorKind == kCombinePlain;
        for (int k = 0; k < 3; k++) {
            modulates = modulates && st.colorSrc[1][k] == kSrcTex + k && st.colorSrc[2][k] == carried + k;
            adding = adding && st.colorSrc[0][k] == kSrcZero && st.colorSrc[1][k] == kSrcKonst + i * 4 + k &&
                     st.colorSrc[2][k] == kSrcTex + k && st.colorSrc[3][k] == carried + k;
        }
        if (!modulates && !adding)
            return kChainNone;
        added |= (u8)(adding ? 1 << i : 0);
    }
    const SGXTevStageSetup& end = s.stage[s.stages - 1];
    if (end.colorOut != GX_TEVPREV || end.alphaOut != GX_TEVPREV)
        return kChainNone;
    // The last texel's alpha, the earlier stages' unread.
    bool texelAlpha = end.alphaKind == kCombineCopy && end.alphaSrc[3] == kSrcTex + 3;
    for (int i = 0; i < s.stages - 1; i++)
        texelAlpha = texelAlpha && s.stage[i].alphaUnread;
    // The first texel's alpha times the rasterised one, copied on.
    bool litAlpha = first.alphaKind == kCombineModulate && first.alphaBytes && first.alphaSrc[1] == kSrcTex + 3 &&
                    first.alphaSrc[2] == lit + 3;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        litAlpha = litAlpha && st.alphaOut == GX_TEVPREV &&
                   (i == 0 || (st.alphaKind == kCombineCopy && st.alphaBytes && st.alphaSrc[3] == kSrcReg + 3));
    }
    if (!texelAlpha && !litAlpha)
        return kChainNone;
    ras = (u8)lit;
    adds = added;
    return texelAlpha ? kChainAlphaTexel : kChainAlphaLit;
}

// Whether a draw's one stage passes its texel through (kUnlit*), and the
// alpha byte when that is a constant. The stage copies the unswapped
// texel's colour and its alpha or a byte that stays the same over the
// draw, into the previous colour and alpha, with no term besides.
int unlitOf(const SGXDrawSetup& s, u8& alpha)
{
    if (s.stages != 1 || !s.outBytes)
        return kUnlitNone;
    const SGXTevStageSetup& st = s.stage[0];
    if (!st.textured || st.indirect || !st.texSwapPlain || st.colorKind != kCombineCopy ||
        st.alphaKind != kCombineCopy || st.colorOut != GX_TEVPREV || st.alphaOut != GX_TEVPREV)
        return kUnlitNone;
    for (int k = 0; k < 3; k++)
        if (st.colorSrc[3][k] != kSrcTex + k)
            return kUnlitNone;
    const int a = st.alphaSrc[3];
    if (a == kSrcTex + 3)
        return kUnlitAlphaTexel;
    s32 value;
    switch (a) {
    case kSrcZero: value = 0; break;
    case kSrcOne:  value = 255; break;
    case kSrcHalf: value = 128; break;
    default:
        if (a < kSrcKonst || a >= kSrcKonst + 4)
            return kUnlitNone;
        value = st.konst[a - kSrcKonst];
        break;
    }
    if (value < 0 || value > 255)
        return kUnlitNone;
    alpha = (u8)value;
    return kUnlitAlphaConstant;
}

}  // namespace

void gxCompileTevSources(SGXTevStageSetup& st, int stage)
{
    // An untextured stage's texel is white; a stage without a rasterised
    // channel reads zero.
    int tex = st.textured ? kSrcTex : -1;
    auto ras = [&](int k) { return st.chan >= 0 ? kSrcRas + st.chan * 4 + st.rasSwap[k] : kSrcZero; };
    for (int k = 0; k < 4; k++) {
        u8* c = st.colorSrc[k];
        u8 sel = st.colorIn[k];
        auto three = [&](int first) { c[0] = (u8)first; c[1] = (u8)(first + 1); c[2] = (u8)(first + 2); };
        auto one = [&](int source) { c[0] = c[1] = c[2] = (u8)source; };
        if (sel <= GX_CC_A2) {
            int reg = sel / 2;
            if (sel & 1)
                one(kSrcReg + reg * 4 + 3);
            else
                three(kSrcReg + reg * 4);
        } else {
            switch (sel) {
            case GX_CC_TEXC:  if (tex < 0) one(kSrcOne); else three(tex); break;
            case GX_CC_TEXA:  one(tex < 0 ? kSrcOne : tex + 3); break;
            case GX_CC_RASC:  c[0] = (u8)ras(0); c[1] = (u8)ras(1); c[2] = (u8)ras(2); break;
            case GX_CC_RASA:  one(ras(3)); break;
            case GX_CC_ONE:   one(kSrcOne); break;
            case GX_CC_HALF:  one(kSrcHalf); break;
            case GX_CC_KONST: three(kSrcKonst + stage * 4); break;
            default:          one(kSrcZero); break;
            }
        }
        int a;
        switch (st.alphaIn[k]) {
        case GX_CA_APREV: a = kSrcReg + 3; break;
        case GX_CA_A0:    a = kSrcReg + 7; break;
        case GX_CA_A1:    a = kSrcReg + 11; break;
        case GX_CA_A2:    a = kSrcReg + 15; break;
        case GX_CA_TEXA:  a = tex < 0 ? kSrcOne : tex + 3; break;
        case GX_CA_RASA:  a = ras(3); break;
        case GX_CA_KONST: a = kSrcKonst + stage * 4 + 3; break;
        default:          a = kSrcZero; break;
        }
        st.alphaSrc[k] = (u8)a;
    }
    // ((0 << 8) + 0·c + 128) >> 8 is 0 whatever c is.
    st.colorLerpZero = 1;
    for (int k = 0; k < 3; k++)
        st.colorLerpZero &= st.colorSrc[0][k] == kSrcZero && st.colorSrc[1][k] == kSrcZero;
    st.alphaLerpZero = st.alphaSrc[0] == kSrcZero && st.alphaSrc[1] == kSrcZero;
    // a and d zero: the sum is the product b·c of two bytes, within both
    // clamps.
    bool colorModulates = true;
    for (int k = 0; k < 3; k++)
        colorModulates &= st.colorSrc[0][k] == kSrcZero && st.colorSrc[3][k] == kSrcZero;
    const bool alphaModulates = st.alphaSrc[0] == kSrcZero && st.alphaSrc[3] == kSrcZero;
    auto kind = [](u8 op, u8 bias, u8 scale, u8 clamp, bool lerpZero, bool modulates) {
        if (op > GX_TEV_SUB)
            return kCombineCompare;
        if (op == GX_TEV_ADD && bias == GX_TB_ZERO && scale == GX_CS_SCALE_1 && modulates && !lerpZero)
            return kCombineModulate;
        if (op == GX_TEV_ADD && bias == GX_TB_ZERO && scale == GX_CS_SCALE_1 && clamp)
            return lerpZero ? kCombineCopy : kCombinePlain;
        return kCombineAny;
    };
    st.colorKind = (u8)kind(st.colorOp, st.colorBias, st.colorScale, st.colorClamp, st.colorLerpZero, colorModulates);
    st.alphaKind = (u8)kind(st.alphaOp, st.alphaBias, st.alphaScale, st.alphaClamp, st.alphaLerpZero, alphaModulates);
    // A byte modulated by 255 is itself ((b·32767 + 2^14) >> 15 is b for b
    // up to 2^14): such a modulation is a copy of b. Only sources that are
    // bytes whatever the registers hold: the texel, the rasterised colours,
    // the fixed numbers and this stage's constants within a byte.
    auto full = [&](int source) {
        return source == kSrcOne || (source >= kSrcKonst + stage * 4 && source < kSrcKonst + stage * 4 + 4 &&
                                     st.konst[source - kSrcKonst - stage * 4] == 255);
    };
    auto byte = [&](int source) {
        if (source >= kSrcKonst + stage * 4 && source < kSrcKonst + stage * 4 + 4) {
            const s32 v = st.konst[source - kSrcKonst - stage * 4];
            return v >= 0 && v <= 255;
        }
        return source >= kSrcTex && source < kSrcKonst;
    };
    bool colorCopies = st.colorKind == kCombineModulate;
    for (int k = 0; k < 3; k++)
        colorCopies = colorCopies && full(st.colorSrc[2][k]) && byte(st.colorSrc[1][k]);
    if (colorCopies) {
        for (int k = 0; k < 3; k++)
            st.colorSrc[3][k] = st.colorSrc[1][k];
        st.colorKind = kCombineCopy;
    }
    if (st.alphaKind == kCombineModulate && full(st.alphaSrc[2]) && byte(st.alphaSrc[1])) {
        st.alphaSrc[3] = st.alphaSrc[1];
        st.alphaKind = kCombineCopy;
    }
    st.texSwapPlain = st.texSwap[0] == 0 && st.texSwap[1] == 1 && st.texSwap[2] == 2 && st.texSwap[3] == 3;
}

void gxCompileSampling(SGXDrawSetup& s)
{
    for (int i = 0; i < s.stages; i++) {
        SGXTevStageSetup& st = s.stage[i];
        const SGXSampler& sampler = s.samplers[st.map];
        // No level of detail can change a sample and no bias moves it off
        // the top level (sampleStage would find every lane at the top).
        bool top = st.textured && !st.indirect && st.coord >= 0 && !st.lodMatters && sampler.levels &&
                   sampler.lodBias == 0;
        if (!top) {
            st.topSampling = kTopNone;
            continue;
        }
        switch (wrapKindOf(sampler)) {
        case kWrapClamp: st.topSampling = kTopClamp; break;
        case kWrapPow2:  st.topSampling = kTopPow2; break;
        default:         st.topSampling = kTopAny; break;
        }
    }
}

void gxCompileTevRegisters(SGXDrawSetup& s)
{
    // Register slots read before a stage writes them keep their first values.
    u32 written = 0, read = 0;
    auto reads = [&](int source) {
        if (source < kSrcReg + 16 && !(written & (1u << source)))
            read |= 1u << source;
    };
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        for (int k = 0; k < 4; k++) {
            for (int c = 0; c < 3; c++)
                reads(st.colorSrc[k][c]);
            reads(st.alphaSrc[k]);
        }
        written |= 7u << (st.colorOut * 4);
        written |= 8u << (st.alphaOut * 4);
    }
    for (int k = 0; k < 4; k++)
        reads(kSrcReg + k);
    s.regsRead = read;
    // The rasterised components the stages' combiners take in: a
    // component no combiner reads is not interpolated. A combiner reads
    // only some of its inputs: d alone where the lerp adds nothing, b and
    // c where it modulates.
    u32 ras = 0;
    auto rasRead = [&](int source) {
        if (source >= kSrcRas && source < kSrcRas + 8)
            ras |= 1u << (source - kSrcRas);
    };
    auto combinerReads = [&](u8 kind, bool lerpZero, int input) {
        switch (kind) {
        case kCombineCopy:     return input == 3;
        case kCombineModulate: return input == 1 || input == 2;
        case kCombineAny:      return !lerpZero || input == 3;
        default:               return true;
        }
    };
    // Which sources hold bytes, stage by stage: texels, rasterised colours
    // and the constants always do; a register does where its first value
    // is one, and after a stage that clamps to 0..255 writes it.
    bool bytes[kSources];
    for (int i = 0; i < kSources; i++)
        bytes[i] = true;
    for (int slot = 0; slot < 16; slot++)
        bytes[kSrcReg + slot] = s.tevRegs[slot / 4][slot % 4] >= 0 && s.tevRegs[slot / 4][slot % 4] <= 255;
    for (int i = 0; i < s.stages; i++) {
        for (int k = 0; k < 4; k++)
            bytes[kSrcKonst + i * 4 + k] = s.stage[i].konst[k] >= 0 && s.stage[i].konst[k] <= 255;
    }
    auto clampsToBytes = [](u8 kind, u8 clamp) {
        return kind == kCombineCopy || kind == kCombinePlain || kind == kCombineModulate ||
               (kind == kCombineAny && clamp);
    };
    for (int i = 0; i < s.stages; i++) {
        SGXTevStageSetup& st = s.stage[i];
        st.colorBytes = st.alphaBytes = 1;
        for (int k = 0; k < 4; k++) {
            if (combinerReads(st.colorKind, st.colorLerpZero, k)) {
                for (int c = 0; c < 3; c++) {
                    rasRead(st.colorSrc[k][c]);
                    st.colorBytes &= bytes[st.colorSrc[k][c]];
                }
            }
            if (combinerReads(st.alphaKind, st.alphaLerpZero, k)) {
                rasRead(st.alphaSrc[k]);
                st.alphaBytes &= bytes[st.alphaSrc[k]];
            }
        }
        for (int c = 0; c < 3; c++)
            bytes[kSrcReg + st.colorOut * 4 + c] = clampsToBytes(st.colorKind, st.colorClamp);
        bytes[kSrcReg + st.alphaOut * 4 + 3] = clampsToBytes(st.alphaKind, st.alphaClamp);
    }
    s.rasRead = (u8)ras;
    s.outBytes = bytes[kSrcReg] && bytes[kSrcReg + 1] && bytes[kSrcReg + 2] && bytes[kSrcReg + 3];
    // From the last stage back, the register slots read before they are
    // written again: the pixel reads the previous colour and alpha. A
    // result no one reads is not worked out (its slots are written again
    // before any read, or never read).
    u32 live = 15;
    for (int i = s.stages - 1; i >= 0; i--) {
        SGXTevStageSetup& st = s.stage[i];
        const u32 colorSlots = 7u << (st.colorOut * 4), alphaSlot = 8u << (st.alphaOut * 4);
        st.colorUnread = !(live & colorSlots);
        st.alphaUnread = !(live & alphaSlot);
        live &= ~(colorSlots | alphaSlot);
        auto readSlot = [&](int source) {
            if (source < kSrcReg + 16)
                live |= 1u << source;
        };
        for (int k = 0; k < 4; k++) {
            if (!st.colorUnread && combinerReads(st.colorKind, st.colorLerpZero, k))
                for (int c = 0; c < 3; c++)
                    readSlot(st.colorSrc[k][c]);
            if (!st.alphaUnread && combinerReads(st.alphaKind, st.alphaLerpZero, k))
                readSlot(st.alphaSrc[k]);
        }
    }
    s.chain = (u8)chainOf(s, s.chainRas, s.chainAdds);
    s.unlitAlpha = 0;
    s.unlit = (u8)unlitOf(s, s.unlitAlpha);
}

void gxConstantTev(SGXDrawSetup& s)
{
    SQuad q;
    memset(&q, 0, sizeof q);
    setUpConstantSources(s, q);
    v4i color[4];
    runTev<-1>(s, q, splati(-1), color);
    for (int k = 0; k < 4; k++)
        s.constant[k] = color[k][0];
    s.constantPasses = alphaPassesLanes(s, splati(s.constant[3]))[0] != 0;
}
