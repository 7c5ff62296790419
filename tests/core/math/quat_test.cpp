// Properties of quaternions: products and conversions against transforms, the
// interpolators' end points and paths.

#include <math.h>
#include <string.h>

#include <vector>

#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "support/test_support.h"

namespace {

CQuat randomRotation()
{
    CVector axis(fRand(-1, 1), fRand(-1, 1), fRand(-1, 1));
    axis.normalize();
    return quatRotAxis(fRand(-kPi, kPi), axis);
}

u32 floatBits(float f)
{
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}

float dot4(const CQuat& a, const CQuat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

// The same rotation: q or −q.
void expectSameRotation(const CQuat& got, const CQuat& want, float tol)
{
    EXPECT_NEAR(mathAbs(dot4(got, want)), 1.0f, tol)
        << got.w << " " << got.x << " " << got.y << " " << got.z << " vs " << want.w << " " << want.x << " "
        << want.y << " " << want.z;
}

void expectBlocksNear(const CXForm& a, const CXForm& b, float tol)
{
    for (int i = 0; i < 15; i++) {
        if ((i & 3) != 3) {
            EXPECT_NEAR(a.e[i], b.e[i], tol) << "element " << i;
        }
    }
}

TEST(Quaternion, ProductComposesLikeTransforms)
{
    gRandomNumber = 17;
    for (int n = 0; n < 100; n++) {
        CQuat a = randomRotation(), b = randomRotation();
        expectBlocksNear(quat2xform(a * b), quat2xform(a) * quat2xform(b), 1e-5f);
        CQuat c = a;
        c *= b;
        EXPECT_EQ(c.w, (a * b).w);
        CQuat one(1, 0, 0, 0);
        CQuat left = one * a, right = a * one;
        EXPECT_EQ(left.w, a.w); EXPECT_EQ(left.x, a.x); EXPECT_EQ(left.y, a.y); EXPECT_EQ(left.z, a.z);
        EXPECT_EQ(right.w, a.w); EXPECT_EQ(right.x, a.x); EXPECT_EQ(right.y, a.y); EXPECT_EQ(right.z, a.z);
    }
}

TEST(Quaternion, AxisRotationsHaveTheEulerSense)
{
    const float a = 0.7f;
    struct SCase {
        CVector axis;
        CEulerAngles angles;
    } cases[] = {
        { CVector(0, 1, 0), CEulerAngles(0, a, 0) },
        { CVector(1, 0, 0), CEulerAngles(a, 0, 0) },
        { CVector(0, 0, 1), CEulerAngles(0, 0, a) },
    };
    for (const SCase& c : cases) {
        CXForm x;
        x.setupLocalToParent(CVector(0, 0, 0), c.angles);
        expectBlocksNear(quat2xform(quatRotAxis(a, c.axis)), x, 1e-6f);
    }
}

TEST(Quaternion, EulerConversionsMatchTransforms)
{
    const float pitches[] = { -1.4f, -0.5f, 0.0f, 0.8f, 1.45f };
    const float turns[] = { -3.0f, -1.2f, 0.0f, 0.6f, 2.9f };
    for (float p : pitches) {
        for (float h : turns) {
            for (float b : turns) {
                CEulerAngles e(p, h, b);
                CQuat q = euler2quat_L2P(e);
                CXForm x;
                x.setupLocalToParent(CVector(0, 0, 0), e);
                expectBlocksNear(quat2xform(q), x, 1e-6f);
                expectSameRotation(xform2quat(x), q, 1e-6f);
                CEulerAngles back = quat2euler_L2P(q);
                EXPECT_NEAR(back.pitch, p, 1e-4f);
                EXPECT_NEAR(back.heading, h, 1e-4f);
                EXPECT_NEAR(back.bank, b, 1e-4f);
            }
        }
    }
}

TEST(Quaternion, MatrixRoundTripTakesEveryBranch)
{
    // Half-turn-like rotations make x, y or z the largest component; the
    // small one takes the trace branch; diagonal ties pick y over x and z
    // over both.
    struct SCase {
        CQuat q;
    } cases[] = {
        { quatRotAxis(0.3f, CVector(0.6f, 0, 0.8f)) },
        { quatRotAxis(3.0f, CVector(1, 0, 0)) },
        { quatRotAxis(3.0f, CVector(0, 1, 0)) },
        { quatRotAxis(3.0f, CVector(0, 0, 1)) },
        { CQuat(0, 0.70710678f, 0.70710678f, 0) },   // e0 = e5 above e10
        { CQuat(0, 0.70710678f, 0, 0.70710678f) },   // e0 = e10 largest
        { CQuat(0, 0, 0.70710678f, 0.70710678f) },   // e5 = e10 largest
        { CQuat(0, 0.57735027f, 0.57735027f, 0.57735027f) },
    };
    for (const SCase& c : cases) {
        CQuat back = xform2quat(quat2xform(c.q));
        expectSameRotation(back, c.q, 1e-6f);
        EXPECT_NEAR(dot4(back, back), 1.0f, 1e-6f);
    }
    gRandomNumber = 99;
    for (int n = 0; n < 500; n++) {
        CQuat q = randomRotation();
        expectSameRotation(xform2quat(quat2xform(q)), q, 1e-5f);
    }
}

TEST(Quaternion, NonUnitQuaternionStillGivesARotation)
{
    CQuat q = quatRotAxis(1.0f, CVector(0, 1, 0));
    CQuat big(q.w * 3, q.x * 3, q.y * 3, q.z * 3);
    expectBlocksNear(quat2xform(big), quat2xform(q), 1e-6f);
}

TEST(Quaternion, SlerpEndsAndPath)
{
    CQuat p = quatRotAxis(0.2f, CVector(0, 1, 0));
    CQuat q = quatRotAxis(1.4f, CVector(0, 1, 0));
    CQuat s0 = slerp(p, q, 0.0f), s1 = slerp(p, q, 1.0f);
    EXPECT_EQ(s0.w, p.w); EXPECT_EQ(s0.y, p.y);
    EXPECT_EQ(s1.w, q.w); EXPECT_EQ(s1.y, q.y);
    for (float t = 0.1f; t < 1.0f; t += 0.1f) {
        CQuat s = slerp(p, q, t);
        EXPECT_NEAR(dot4(s, s), 1.0f, 1e-6f);
        expectSameRotation(s, quatRotAxis(0.2f + 1.2f * t, CVector(0, 1, 0)), 1e-6f);
    }
    // The shorter arc: the negated end point gives the same rotations.
    CQuat negQ(-q.w, -q.x, -q.y, -q.z);
    expectSameRotation(slerp(p, negQ, 0.5f), quatRotAxis(0.8f, CVector(0, 1, 0)), 1e-6f);
    // Nearly equal ends blend linearly without dividing by a vanishing sine.
    CQuat r = slerp(p, p, 0.5f);
    EXPECT_NEAR(r.w, p.w, 1e-7f);
}

// slerp's floats as the engine has always computed them: its angle and
// sines by the C library in double precision, rounded to float.
CQuat slerpByTheLibrary(const CQuat& p, const CQuat& q, float t)
{
    float c = dot4(p, q);
    CQuat q1 = c < 0.0f ? CQuat(-q.w, -q.x, -q.y, -q.z) : q;
    c = mathAbs(c);
    float k0 = 1.0f - t, k1 = t;
    if (c <= 0.99999f) {
        float s = sqrtf(1.0f - c * c);
        float omega = (float)atan2((double)s, (double)c);
        k0 = (float)sin((double)((1.0f - t) * omega)) / s;
        k1 = (float)sin((double)(t * omega)) / s;
    }
    return CQuat(k0 * p.w + k1 * q1.w, k0 * p.x + k1 * q1.x, k0 * p.y + k1 * q1.y, k0 * p.z + k1 * q1.z);
}

TEST(Quaternion, SlerpGivesTheLibrarysFloats)
{
    gRandomNumber = 41;
    auto expectSlerp = [](const CQuat& p, const CQuat& q, float t) {
        CQuat got = slerp(p, q, t), want = slerpByTheLibrary(p, q, t);
        EXPECT_EQ(got.w, want.w) << t;
        EXPECT_EQ(got.x, want.x) << t;
        EXPECT_EQ(got.y, want.y) << t;
        EXPECT_EQ(got.z, want.z) << t;
    };
    const float ts[] = { 1e-30f, 1e-9f, 0.3f, 0.5f, 0.9999999f };
    for (int i = 0; i < 3000; i++) {
        CQuat p = randomRotation(), q = randomRotation();
        expectSlerp(p, q, ts[i % 5]);
        expectSlerp(p, q, fRand(0.01f, 0.99f));
    }
    // Arcs from nearly none (at the linear blend's edge) to a half turn,
    // where the dot product is 0.
    for (float angle : { 2e-3f, 9e-3f, 0.05f, 0.2f, 1.0f, 2.0f, 3.0f, 3.1415925f, kPi }) {
        CQuat p = quatRotAxis(0.4f, CVector(0, 1, 0)), q = p * quatRotAxis(angle, CVector(0.6f, 0, 0.8f));
        expectSlerp(p, q, 0.25f);
        expectSlerp(q, p, 0.75f);
    }
}

// Slerps in batches give each pair exactly slerp's floats, by either build's
// lanes, in every lane and for the padded last few: random pairs at random
// fractions, the ends and beyond them, fractions so small that a sine leaves
// the short kernel, arcs at the linear blend's edge and a half turn, and a
// pair that is not a number.
TEST(Quaternion, SlerpEachGivesSlerpsFloats)
{
    gRandomNumber = 29;
    const float nan = nanf("");
    std::vector<CQuat> p, q;
    std::vector<float> t;
    const float fractions[] = { 0.0f, 1.0f, -0.5f, 1.5f, 1e-30f, 1e-9f, 0.5f, 0.9999999f, nan };
    for (int i = 0; i < 400; i++) {
        p.push_back(randomRotation());
        q.push_back(randomRotation());
        t.push_back(i % 3 == 0 ? fractions[(i / 3) % 9] : fRand(0.01f, 0.99f));
    }
    for (float angle : { 1e-4f, 2e-3f, 9e-3f, 0.05f, 1.0f, 3.1415925f, kPi }) {
        p.push_back(quatRotAxis(0.4f, CVector(0, 1, 0)));
        q.push_back(p.back() * quatRotAxis(angle, CVector(0.6f, 0, 0.8f)));
        t.push_back(0.25f);
    }
    p.push_back(CQuat(nan, 0, 0, 0));
    q.push_back(randomRotation());
    t.push_back(0.5f);
    for (bool baseline : { false, true }) {
        // Every count up to nine exercises the padded end; then all of them,
        // written over p itself.
        for (int n : { 1, 2, 3, 4, 5, 7, 9, (int)p.size() }) {
            for (int start : { 0, 1, 2, 3 }) {
                if (start + n > (int)p.size())
                    continue;
                std::vector<CQuat> out(p.begin() + start, p.begin() + start + n);
                (baseline ? slerpEachBaseline : slerpEach)(out.data(), out.data(), &q[start], &t[start], n);
                for (int i = 0; i < n; i++) {
                    const CQuat want = slerp(p[start + i], q[start + i], t[start + i]);
                    const float got4[4] = { out[i].w, out[i].x, out[i].y, out[i].z };
                    const float want4[4] = { want.w, want.x, want.y, want.z };
                    for (int k = 0; k < 4; k++)
                        ASSERT_EQ(floatBits(got4[k]), floatBits(want4[k]))
                            << (baseline ? "baseline " : "") << "pair " << start + i << " of " << n << " part " << k;
                }
            }
        }
    }
}

TEST(Quaternion, SquadEndsAtItsKeys)
{
    gRandomNumber = 5;
    CQuat q1 = randomRotation(), q2 = randomRotation(), s1 = randomRotation(), s2 = randomRotation();
    expectSameRotation(squad(q1, q2, s1, s2, 0.0f), q1, 1e-6f);
    expectSameRotation(squad(q1, q2, s1, s2, 1.0f), q2, 1e-6f);
}

TEST(Quaternion, IntermediatePointOfEvenKeysIsTheKey)
{
    CQuat cur = euler2quat_L2P(CEulerAngles(0.3f, -0.5f, 0.2f));
    CQuat step = quatRotAxis(0.4f, CVector(0.6f, 0.8f, 0));
    CQuat back = quatRotAxis(-0.4f, CVector(0.6f, 0.8f, 0));
    CQuat ip = squad_computeIntermediatePoint(cur * back, cur, cur * step);
    expectSameRotation(ip, cur, 1e-6f);
    // Uneven keys move the control point away from the key.
    CQuat uneven = squad_computeIntermediatePoint(cur * back, cur, cur * quatRotAxis(1.2f, CVector(0, 0, 1)));
    EXPECT_LT(mathAbs(dot4(uneven, cur)), 0.9999f);
}

TEST(Quaternion, RotateVectorIntoVector)
{
    const CVector pairs[][2] = {
        { CVector(1, 0, 0), CVector(0, 1, 0) },
        { CVector(0.6f, 0.8f, 0), CVector(0, 0.6f, -0.8f) },
        { CVector(0, 0, 1), CVector(0, 0, 1) },
        { CVector(1, 0, 0), CVector(-1, 0, 0) },
        { CVector(0, 1, 0), CVector(0, -1, 0) },
        { CVector(0.6f, 0, 0.8f), CVector(-0.6f, 0.0001f, -0.8f) },   // nearly opposite
    };
    for (const auto& p : pairs) {
        CQuat q = quatRotVectorIntoVector(p[0], p[1]);
        EXPECT_NEAR(dot4(q, q), 1.0f, 1e-5f);
        CVector moved = quat2xform(q).rotate(p[0]);
        EXPECT_NEAR(moved.x, p[1].x, 1e-3f);
        EXPECT_NEAR(moved.y, p[1].y, 1e-3f);
        EXPECT_NEAR(moved.z, p[1].z, 1e-3f);
    }
}

TEST(Quaternion, AngleAxisAndPowers)
{
    CVector axis(0, 0.6f, 0.8f);
    CQuat q = quatRotAxis(1.2f, axis);
    float angle;
    CVector got;
    q.extractAngleAndAxis(&angle, &got);
    EXPECT_NEAR(angle, 1.2f, 1e-6f);
    EXPECT_NEAR(got.y, 0.6f, 1e-6f);
    q.extractAngleAndAxis(nullptr, &got);
    q.extractAngleAndAxis(&angle, nullptr);
    CQuat half = quatPow(q, 0.5f);
    expectSameRotation(half * half, q, 1e-6f);
    expectSameRotation(quatPow(q, 1.0f), q, 1e-6f);
    // An angle beyond π comes back the short way round.
    quatRotAxis(4.0f, axis).extractAngleAndAxis(&angle, &got);
    EXPECT_NEAR(angle, 4.0f - k2Pi, 1e-5f);
}

TEST(Quaternion, TweenBlendsRotationScaleAndTranslation)
{
    CXForm a, b;
    a.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0, 0.2f, 0));
    b.setupLocalToParent(CVector(10, -4, 2), CEulerAngles(0, 1.0f, 0));
    for (int c = 0; c < 3; c++)
        b.e[c] *= 3;   // row 0 three times as long
    CXForm t = xformTween(a, b, 0.25f);
    CXForm want;
    want.setupLocalToParent(CVector(2.5f, -1, 0.5f), CEulerAngles(0, 0.4f, 0));
    for (int c = 0; c < 3; c++)
        want.e[c] *= 1.5f;
    expectBlocksNear(t, want, 1e-5f);
    EXPECT_TRUE(xformTween(a, b, -1) == a);
    EXPECT_TRUE(xformTween(a, b, 1) == b);
}

TEST(Quaternion, TweenFromAZeroScaleStaysFinite)
{
    CXForm a, b;
    a.setupScale(0);
    b.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 0.5f, 0));
    CXForm t = xformTween(a, b, 0.5f);
    CXForm want = b;
    for (int i = 0; i < 15; i++)
        want.e[i] *= 0.5f;
    expectBlocksNear(t, want, 1e-6f);
    CXForm both = xformTween(a, a, 0.5f);
    for (int i = 0; i < 15; i++)
        EXPECT_TRUE(isfinite(both.e[i]) || (i & 3) == 3) << i;
}

} // namespace
