// The transform operations that work four lanes at a time give the bits of
// the plain formulas, element by element in the same order (signs of zero
// included), and the square root the bits of the double-precision one.

#include <string.h>

#include <vector>

#include "core/math/float4.h"
#include "core/math/mathutil.h"
#include "core/math/xform.h"
#include "support/test_support.h"

namespace {

// The plain formulas, one element at a time.
CXForm plainProduct(const CXForm& a, const CXForm& b)
{
    const float* m = b.e;
    CXForm out;
    for (int i = 0; i < 4; i++) {
        float a0 = a.e[4 * i], a1 = a.e[4 * i + 1], a2 = a.e[4 * i + 2];
        for (int j = 0; j < 3; j++)
            out.e[4 * i + j] = a0 * m[j] + a1 * m[4 + j] + a2 * m[8 + j];
    }
    for (int j = 0; j < 3; j++)
        out.e[12 + j] += m[12 + j];
    out.e[3] = out.e[7] = out.e[11] = 0.0f;
    out.e[15] = 1.0f;
    return out;
}

void plainAffineBlock(float* out, const float* m, float r)
{
    out[0] = (m[5] * m[10] - m[9] * m[6]) * r;
    out[1] = -(m[1] * m[10] - m[9] * m[2]) * r;
    out[2] = (m[1] * m[6] - m[5] * m[2]) * r;
    out[4] = -(m[4] * m[10] - m[8] * m[6]) * r;
    out[5] = (m[0] * m[10] - m[8] * m[2]) * r;
    out[6] = -(m[0] * m[6] - m[4] * m[2]) * r;
    out[8] = (m[4] * m[9] - m[8] * m[5]) * r;
    out[9] = -(m[0] * m[9] - m[8] * m[1]) * r;
    out[10] = (m[0] * m[5] - m[4] * m[1]) * r;
    for (int c = 0; c < 3; c++)
        out[12 + c] = -(m[12] * out[c] + m[13] * out[4 + c] + m[14] * out[8 + c]);
}

CXForm plainInverse(const CXForm& a)
{
    const float* e = a.e;
    float det = e[0] * (e[5] * e[10] - e[9] * e[6]) - e[4] * (e[1] * e[10] - e[9] * e[2]) +
                e[8] * (e[1] * e[6] - e[5] * e[2]);
    CXForm out;
    plainAffineBlock(out.e, e, 1.0f / det);
    out.e[3] = out.e[7] = out.e[11] = 0.0f;
    out.e[15] = 1.0f;
    return out;
}

CVector plainPoint(const CVector& p, const CXForm& x)
{
    return CVector(p.x * x.e[0] + p.y * x.e[4] + p.z * x.e[8] + x.e[12],
                   p.x * x.e[1] + p.y * x.e[5] + p.z * x.e[9] + x.e[13],
                   p.x * x.e[2] + p.y * x.e[6] + p.z * x.e[10] + x.e[14]);
}

bool sameBits(const void* a, const void* b, size_t n)
{
    return memcmp(a, b, n) == 0;
}

// Rotations, scales, shears, exact zeros (whose cofactors are signed zeros)
// and elements of very different sizes; the fourth column holds leftovers.
std::vector<CXForm> transforms()
{
    std::vector<CXForm> out;
    CXForm x = kXFormIdentity;
    out.push_back(x);
    x.setupScale(-2.5f);
    out.push_back(x);
    x.setupRotY(0.7f);
    x.setTrans(CVector(-0.0f, 3.0f, 1e-20f));
    out.push_back(x);
    u32 seed = 77;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int i = 0; i < 2000; i++) {
        for (int k = 0; k < 16; k++) {
            u32 r = next();
            float v = (float)(int)(r >> 8 & 0xffff) / 4096.0f - 8.0f;
            if (r % 7 == 0)
                v = 0.0f;
            else if (r % 11 == 0)
                v *= 1e-19f;
            else if (r % 13 == 0)
                v *= 3e17f;
            x.e[k] = v;
        }
        CEulerAngles a((float)(next() % 3000) * 0.001f - 1.5f, (float)(next() % 6000) * 0.001f - 3.0f, 0.25f);
        if (i % 3 == 0) {
            x.setupLocalToParent(CVector(1.0f, -2.0f, 3.0f), a);
            x.e[i % 11] *= 3.0f;
        }
        out.push_back(x);
    }
    return out;
}

} // namespace

TEST(VectorLanes, TransformProductsInversesAndPointsKeepThePlainBits)
{
    std::vector<CXForm> xs = transforms();
    for (size_t i = 0; i + 1 < xs.size(); i++) {
        SCOPED_TRACE(i);
        const CXForm& a = xs[i];
        const CXForm& b = xs[i + 1];
        CXForm fast = a * b;
        CXForm plain = plainProduct(a, b);
        ASSERT_TRUE(sameBits(fast.e, plain.e, sizeof fast.e));

        CVector p(b.e[0], -b.e[5], b.e[10] * 7.0f);
        CVector fastPoint = p * a;
        CVector plainPoint_ = plainPoint(p, a);
        ASSERT_TRUE(sameBits(&fastPoint, &plainPoint_, sizeof fastPoint));

        float* e = xs[i].e;
        float det = e[0] * (e[5] * e[10] - e[9] * e[6]) - e[4] * (e[1] * e[10] - e[9] * e[2]) +
                    e[8] * (e[1] * e[6] - e[5] * e[2]);
        if (det != 0.0f) {
            CXForm fastInverse = inverse(a);
            CXForm plainInverse_ = plainInverse(a);
            ASSERT_TRUE(sameBits(fastInverse.e, plainInverse_.e, sizeof fastInverse.e));
        }
        // The block alone leaves the fourth column as it was.
        float fastBlock[16], plainBlock[16];
        for (int k = 0; k < 16; k++)
            fastBlock[k] = plainBlock[k] = (float)k + 0.5f;
        invertAffineBlock(fastBlock, a.e, 0.375f);
        plainAffineBlock(plainBlock, a.e, 0.375f);
        ASSERT_TRUE(sameBits(fastBlock, plainBlock, sizeof fastBlock));
    }
}

TEST(VectorLanes, SquareRootIsTheRoundedDoubleRoot)
{
    // Every 4093rd bit pattern (zeros, subnormals, normals, infinities and
    // NaNs of both signs among them) and the edges of each class.
    std::vector<u32> patterns = { 0x00000000u, 0x80000000u, 0x00000001u, 0x007fffffu, 0x00800000u, 0x3f800000u,
                                  0x7f7fffffu, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xbf800000u };
    for (u64 u = 0; u < 1ull << 32; u += 4093)
        patterns.push_back((u32)u);
    for (u32 bits : patterns) {
        float v;
        memcpy(&v, &bits, 4);
        float fast = mathSqrt(v);
        float plain = (float)sqrt((double)v);
        ASSERT_TRUE(sameBits(&fast, &plain, 4)) << std::hex << bits;
    }
}

TEST(VectorLanes, ThreeLanesGoAndComeBackWithTheirBitsAndNothingElse)
{
    // Zeros of both signs, a subnormal, an infinity and a NaN with a
    // payload: stored from lanes and read back, each keeps its bits, the
    // float after the three is left as it was and the fourth lane reads 0.
    const u32 patterns[][3] = {
        { 0x80000000u, 0x00000000u, 0x3f800000u },
        { 0x00000001u, 0xff800000u, 0x7fc12345u },
        { 0xbdcccccdu, 0x7f7fffffu, 0x80800000u },
    };
    for (const auto& p : patterns) {
        float in[3];
        memcpy(in, p, sizeof in);
        const float4 lanes = load3(in);
        float out[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        const float guard = -12.5f;
        out[3] = guard;
        store3(out, lanes);
        EXPECT_TRUE(sameBits(out, in, sizeof in)) << std::hex << p[0];
        EXPECT_TRUE(sameBits(&out[3], &guard, sizeof guard)) << std::hex << p[0];
        const float fourth = lanes[3];
        const u32 zero = 0;
        EXPECT_TRUE(sameBits(&fourth, &zero, sizeof zero)) << std::hex << p[0];
    }
}
