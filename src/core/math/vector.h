// CVector and CEulerAngles, the plain values behind every position, direction
// and orientation of the engine, and the conventions they share.
//
// Axes: +Y is up; an object faces along its body +Z; body X = Y × Z. The space
// is left-handed: looking along +Z with +Y up, +X is to the right, so a
// positive heading turns to the right (clockwise seen from above).
// Euler angles apply bank about Z, then pitch about X, then heading about Y:
// a positive pitch tilts the nose down, a positive bank lifts body X toward +Y.
//
// All arithmetic is in 32-bit floats. Trigonometric and other library
// functions go through the double-precision library and are rounded to float
// (the helpers below), so results do not depend on a float library's
// accuracy. Sine, cosine and arc tangent give those same floats by a shorter
// route of their own (trig.h). A square root is exact to the last bit in
// either precision (a double's 53 bits are more than twice a float's 24 and
// 2 bits more, so rounding the double result again gives the correctly
// rounded float), so mathSqrt takes the float instruction and gives the same
// bits.
#pragma once

#include <math.h>

// The single-precision values nearest to these constants.
constexpr float kPi = 3.1415927f;
constexpr float k2Pi = 6.2831855f;
constexpr float k1Over2Pi = 0.15915494f;
constexpr float kPiOver2 = 1.5707964f;

inline float mathSqrt(float v) { return ::sqrtf(v); }
// (float)sin((double)a) and (float)cos((double)a), bit for bit.
float mathSin(float a);
float mathCos(float a);
inline float mathAsin(float v) { return (float)::asin((double)v); }
inline float mathAcos(float v) { return (float)::acos((double)v); }
// (float)atan2((double)y, (double)x), bit for bit.
float mathAtan2(float y, float x);
inline float mathExp(float v) { return (float)::exp((double)v); }
inline float mathLog(float v) { return (float)::log((double)v); }
inline float mathFloor(float v) { return (float)::floor((double)v); }
inline float mathAbs(float v) { return v < 0 ? -v : v; }

class CVector {
public:
    float x, y, z;

    CVector() = default;   // components unset
    constexpr CVector(float x, float y, float z) : x(x), y(y), z(z) {}

    void zero() { x = y = z = 0.0f; }

    CVector operator+(const CVector& v) const { return CVector(x + v.x, y + v.y, z + v.z); }
    CVector operator-(const CVector& v) const { return CVector(x - v.x, y - v.y, z - v.z); }
    CVector operator-() const { return CVector(-x, -y, -z); }
    CVector operator*(float k) const { return CVector(x * k, y * k, z * k); }
    // Multiplies by the reciprocal, so v / 3 can differ from a true division
    // in the last bit.
    CVector operator/(float k) const
    {
        float r = 1.0f / k;
        return CVector(x * r, y * r, z * r);
    }
    CVector& operator+=(const CVector& v) { x += v.x; y += v.y; z += v.z; return *this; }
    CVector& operator-=(const CVector& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    CVector& operator*=(float k) { x *= k; y *= k; z *= k; return *this; }

    // The product of two vectors is their dot product.
    float operator*(const CVector& v) const { return dotProduct(v); }
    float dotProduct(const CVector& v) const { return x * v.x + y * v.y + z * v.z; }
    CVector crossProduct(const CVector& v) const
    {
        return CVector(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }

    float lengthSq() const { return x * x + y * y + z * z; }
    float length() const { return mathSqrt(lengthSq()); }
    // A zero vector stays zero.
    void normalize()
    {
        float len = length();
        if (len > 0.0f)
            *this *= 1.0f / len;
        else
            zero();
    }
    void setLength(float len)
    {
        float cur = length();
        if (cur > 0.0f)
            *this *= len / cur;
        else
            zero();
    }

    // Exact comparison; a NaN component is never equal.
    bool operator==(const CVector& v) const { return x == v.x && y == v.y && z == v.z; }
};

inline CVector operator*(float k, const CVector& v) { return v * k; }

// Radians.
class CEulerAngles {
public:
    float pitch, heading, bank;

    CEulerAngles() = default;   // angles unset
    constexpr CEulerAngles(float pitch, float heading, float bank) : pitch(pitch), heading(heading), bank(bank) {}
};

// Filled before main by the math utilities.
extern const CVector kZeroVector;
extern const CVector vzero;
extern const CVector kMaxVector;   // 2^31 on each axis
extern const CVector kUnitVectorX;
extern const CVector kUnitVectorY;
extern const CVector kUnitVectorZ;
extern const CEulerAngles kZeroEulerAngles;
