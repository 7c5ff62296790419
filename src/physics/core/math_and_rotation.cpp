/*
 * Numeric helpers that work in place on plain float arrays and keep no state apart from the
 * infinity bytes, which are put into host order during static initialisation. The four quaternion
 * products share one product routine and one conjugation routine, so they differ just in which
 * operand is conjugated first. The Cholesky part is layered: the inverse factors a copy of the
 * matrix and then runs the solver once per column. The solver accepts a factor and not the
 * original matrix, so factoring has to succeed first.
 */
#include "physics/core/math_and_rotation.h"

#include <alloca.h>
#include <math.h>
#include <string.h>

#include "core/io/woxstream.h"

void Normalize3(float* a)
{
    // Scaling by the largest magnitude keeps the squared ratios between 0 and 1, so the sum under
    // the root lies between 1 and 3 and can neither vanish nor overflow. For (3, 0, 4) z is
    // largest: the ratios are 0.75 and 0, l is 1 / sqrt(1.5625) = 0.8, and the result is (0.6, 0,
    // 0.8).
    const float ax = fabsf(a[0]);
    const float ay = fabsf(a[1]);
    const float az = fabsf(a[2]);
    // The largest component; ties favour x over y and z, and y over z.
    int largest;
    if (ay > ax)
        largest = az > ay ? 2 : 1;
    else
        largest = az > ax ? 2 : 0;
    if (largest == 0) {
        // x is the largest magnitude here, so a zero x means the whole vector is zero.
        if (ax <= 0.0f) {
            a[0] = 1.0f;
            a[1] = 0.0f;
            a[2] = 0.0f;
            return;
        }
        const float y = a[1] / ax;
        const float z = a[2] / ax;
        const float l = 1.0f / sqrtf(y * y + z * z + 1.0f);
        // The scaled largest component is exactly 1 in magnitude, so l is its normalised size and
        // just the sign has to be taken from the input.
        a[0] = copysignf(l, a[0]);
        a[1] = y * l;
        a[2] = z * l;
    } else if (largest == 1) {
        const float x = a[0] / ay;
        const float z = a[2] / ay;
        const float l = 1.0f / sqrtf(x * x + z * z + 1.0f);
        a[0] = x * l;
        a[1] = copysignf(l, a[1]);
        a[2] = z * l;
    } else {
        const float x = a[0] / az;
        const float y = a[1] / az;
        const float l = 1.0f / sqrtf(x * x + y * y + 1.0f);
        a[0] = x * l;
        a[1] = y * l;
        a[2] = copysignf(l, a[2]);
    }
}

void Normalize4(float* a)
{
    const float s = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
    // There is no scaling here as in Normalize3: a quaternion so small that its squares underflow
    // to 0 also becomes the identity.
    if (s > 0.0f) {
        const float l = 1.0f / sqrtf(s);
        for (int i = 0; i < 4; i++)
            a[i] *= l;
    } else {
        a[0] = 1.0f;
        a[1] = a[2] = a[3] = 0.0f;
    }
}

void phRSetIdentity(float* R)
{
    memset(R, 0, 12 * sizeof(float));
    R[0] = R[5] = R[10] = 1.0f;
}

void phRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz)
{
    // Gram-Schmidt: a is normalised, its share is removed from b, and c = a x b completes the
    // frame. With a = (2, 0, 0) and b = (1, 1, 0), k is 1, b becomes (0, 1, 0) and c is (0, 0, 1).
    // A nearly parallel pair loses precision in the subtraction, so a second pass starts from the
    // first one's output; if that fails the test too, R ends as the identity.
    for (int pass = 0; pass < 2; pass++) {
        float l = sqrtf(ax * ax + ay * ay + az * az);
        if (l <= 0.0f)
            return;
        ax /= l;
        ay /= l;
        az /= l;
        const float k = ax * bx + ay * by + az * bz;
        bx -= k * ax;
        by -= k * ay;
        bz -= k * az;
        l = sqrtf(bx * bx + by * by + bz * bz);
        if (l <= 0.0f)
            return;
        bx /= l;
        by /= l;
        bz /= l;
        const float cx = ay * bz - az * by;
        const float cy = az * bx - ax * bz;
        const float cz = ax * by - ay * bx;
        R[0] = ax;
        R[4] = ay;
        R[8] = az;
        R[1] = bx;
        R[5] = by;
        R[9] = bz;
        R[2] = cx;
        R[6] = cy;
        R[10] = cz;
        R[3] = R[7] = R[11] = 0.0f;
        // Twenty times the single-precision epsilon.
        if (fabsf(cx * cx + cy * cy + cz * cz - 1.0f) < 2.384185791015625e-06f)
            return;
    }
    phRSetIdentity(R);
}

// qa = p q for p = (p0, pv), q = (q0, qv): (p0 q0 - pv.qv, p0 qv + q0 pv + pv x qv).
static void quaternionProduct(float* qa, const float* p, const float* q)
{
    // The results wait in locals because qa may be p or q.
    const float w = p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3];
    const float x = p[0] * q[1] + q[0] * p[1] + p[2] * q[3] - p[3] * q[2];
    const float y = p[0] * q[2] + q[0] * p[2] + p[3] * q[1] - p[1] * q[3];
    const float z = p[0] * q[3] + q[0] * p[3] + p[1] * q[2] - p[2] * q[1];
    qa[0] = w;
    qa[1] = x;
    qa[2] = y;
    qa[3] = z;
}

static void conjugateOf(const float* q, float* out)
{
    out[0] = q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = -q[3];
}

void phQMultiply0(float* qa, const float* qb, const float* qc)
{
    quaternionProduct(qa, qb, qc);
}

void phQMultiply1(float* qa, const float* qb, const float* qc)
{
    // The conjugate goes to a local copy, which leaves the source quaternion unchanged.
    float b[4];
    conjugateOf(qb, b);
    quaternionProduct(qa, b, qc);
}

void phQMultiply2(float* qa, const float* qb, const float* qc)
{
    float c[4];
    conjugateOf(qc, c);
    quaternionProduct(qa, qb, c);
}

void phQMultiply3(float* qa, const float* qb, const float* qc)
{
    float b[4], c[4];
    conjugateOf(qb, b);
    conjugateOf(qc, c);
    quaternionProduct(qa, b, c);
}

void phQtoR(const float* q, float* R)
{
    // The formula assumes unit length; another length would give a matrix that is no rotation. A
    // quarter turn about z, with w = z = 0.7071, gives R[0] = 0, R[4] = 1 and R[1] = -1, so the x
    // axis maps to y.
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    R[0] = 1.0f - 2.0f * (y * y + z * z);
    R[1] = 2.0f * (x * y - w * z);
    R[2] = 2.0f * (x * z + w * y);
    R[4] = 2.0f * (x * y + w * z);
    R[5] = 1.0f - 2.0f * (x * x + z * z);
    R[6] = 2.0f * (y * z - w * x);
    R[8] = 2.0f * (x * z - w * y);
    R[9] = 2.0f * (y * z + w * x);
    R[10] = 1.0f - 2.0f * (x * x + y * y);
}

void phRtoQ(const float* R, float* q)
{
    // For a rotation the trace is 4w² - 1, so s below is 2w and at least 1, and dividing by it is
    // accurate. The differences across the diagonal are 4wx, 4wy and 4wz.
    const float trace = R[0] + R[5] + R[10];
    if (trace >= 0.0f) {
        const float s = sqrtf(trace + 1.0f);
        const float h = 0.5f / s;
        q[0] = 0.5f * s;
        q[1] = (R[9] - R[6]) * h;
        q[2] = (R[2] - R[8]) * h;
        q[3] = (R[4] - R[1]) * h;
        return;
    }
    // With a negative trace w may be near 0, so the division uses the largest of x, y and z, found
    // from the largest diagonal element. A half turn about x has the diagonal (1, -1, -1): s is 2,
    // q[1] is 1 and the rest are 0.
    int largest;
    if (R[5] > R[0])
        largest = R[10] > R[5] ? 2 : 1;
    else
        largest = R[10] > R[0] ? 2 : 0;
    if (largest == 0) {
        const float s = sqrtf(R[0] - (R[5] + R[10]) + 1.0f);
        const float h = 0.5f / s;
        q[1] = 0.5f * s;
        q[2] = (R[1] + R[4]) * h;
        q[3] = (R[8] + R[2]) * h;
        q[0] = (R[9] - R[6]) * h;
    } else if (largest == 1) {
        const float s = sqrtf(R[5] - (R[10] + R[0]) + 1.0f);
        const float h = 0.5f / s;
        q[2] = 0.5f * s;
        q[3] = (R[6] + R[9]) * h;
        q[1] = (R[1] + R[4]) * h;
        q[0] = (R[2] - R[8]) * h;
    } else {
        const float s = sqrtf(R[10] - (R[0] + R[5]) + 1.0f);
        const float h = 0.5f / s;
        q[3] = 0.5f * s;
        q[1] = (R[8] + R[2]) * h;
        q[2] = (R[6] + R[9]) * h;
        q[0] = (R[4] - R[1]) * h;
    }
}

void phWtoDQ(const float* w, const float* q, float* dq)
{
    // This is half the product (0, w) q, with the angular velocity on the left because it is given
    // in world axes. Locals let dq share storage with q or w.
    const float d0 = -0.5f * (w[0] * q[1] + w[1] * q[2] + w[2] * q[3]);
    const float d1 = 0.5f * (w[0] * q[0] + w[1] * q[3] - w[2] * q[2]);
    const float d2 = 0.5f * (w[1] * q[0] + w[2] * q[1] - w[0] * q[3]);
    const float d3 = 0.5f * (w[2] * q[0] + w[0] * q[2] - w[1] * q[1]);
    dq[0] = d0;
    dq[1] = d1;
    dq[2] = d2;
    dq[3] = d3;
}

int phFactorCholesky(float* A, int n)
{
    const int stride = phMatrixStride(n);
    // Reciprocals of the finished diagonal, so that later rows multiply where they would divide.
    float* recip = (float*)alloca(n * sizeof(float));
    for (int i = 0; i < n; i++) {
        float* row = A + i * stride;
        for (int j = 0; j < i; j++) {
            const float* other = A + j * stride;
            float sum = row[j];
            for (int k = 0; k < j; k++)
                sum -= row[k] * other[k];
            row[j] = sum * recip[j];
        }
        float s = row[i];
        for (int k = 0; k < i; k++)
            s -= row[k] * row[k];
        // Tested before the root: a pivot of 0 or less proves that A is not positive definite. For
        // rows (4, 2) and (2, 5) the factor is 2, then 1, and the last pivot is 5 - 1 = 4, whose
        // root is 2.
        if (s <= 0.0f)
            return 0;
        row[i] = sqrtf(s);
        recip[i] = 1.0f / row[i];
    }
    return 1;
}

void phSolveCholesky(const float* L, float* b, int n)
{
    const int stride = phMatrixStride(n);
    float* y = (float*)alloca(n * sizeof(float));
    // Forward substitution solves L y = b, then the loop below solves Lᵀ x = y from the last row
    // up, reading L by columns. With L rows (2, 0) and (1, 2) and b = (8, 12), y is (4, 4) and x
    // is (1, 2).
    for (int i = 0; i < n; i++) {
        float sum = b[i];
        for (int k = 0; k < i; k++)
            sum -= L[i * stride + k] * y[k];
        y[i] = sum / L[i * stride + i];
    }
    for (int i = n - 1; i >= 0; i--) {
        float sum = y[i];
        for (int k = i + 1; k < n; k++)
            sum -= L[k * stride + i] * b[k];
        b[i] = sum / L[i * stride + i];
    }
}

int InvertPDMatrix(const float* A, float* Ainv, int n)
{
    const int stride = phMatrixStride(n);
    // Factoring overwrites its input, so it works on a copy; as A is not read again, Ainv may be
    // the same array.
    float* L = (float*)alloca(n * stride * sizeof(float));
    memcpy(L, A, n * stride * sizeof(float));
    if (!phFactorCholesky(L, n))
        return 0;
    memset(Ainv, 0, n * stride * sizeof(float));
    float* x = (float*)alloca(n * sizeof(float));
    // Solving for the i-th unit vector yields column i of the inverse.
    for (int i = 0; i < n; i++) {
        memset(x, 0, n * sizeof(float));
        x[i] = 1.0f;
        phSolveCholesky(L, x, n);
        for (int k = 0; k < n; k++)
            Ainv[k * stride + i] = x[k];
    }
    return 1;
}

u8 InfinityValueBytes[4] = { 0x00, 0x00, 0x80, 0x7F };

namespace {

// Puts the infinity's little-endian bytes into the host's order once, at
// start-up, before any physics runs.
struct SInfinityValueOrder {
    SInfinityValueOrder()
    {
        u32 word;
        memcpy(&word, InfinityValueBytes, sizeof word);
        FixBytes(word);
        memcpy(InfinityValueBytes, &word, sizeof word);
    }
} infinityValueOrder;

} // namespace

float getInfinityValue()
{
    // The bytes are copied, not cast, which avoids an aliasing violation. The value is right once
    // this file's static initialisation has run.
    float value;
    memcpy(&value, InfinityValueBytes, sizeof value);
    return value;
}
