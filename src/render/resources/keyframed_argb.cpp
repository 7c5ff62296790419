#include "render/resources/keyframed_argb.h"

#include <math.h>

#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/text/reader_writer.h"

namespace {

const int kTextVersion = 1;
const int kBinaryVersion = 1;

CKeyFramedARGB::SColor colorOf(const CKeyFramedARGB::SKeyFrame& k)
{
    return { k.a, k.r, k.g, k.b };
}

// Inlined: the particles' colour module asks for a colour a particle.
__attribute__((always_inline)) inline CKeyFramedARGB::SColor blend(const CKeyFramedARGB::SKeyFrame& from,
                                                                   const CKeyFramedARGB::SKeyFrame& to, float f)
{
    return { from.a * (1.0f - f) + to.a * f, from.r * (1.0f - f) + to.r * f, from.g * (1.0f - f) + to.g * f,
             from.b * (1.0f - f) + to.b * f };
}

// One 4-byte field: swapped into the host's order when all four bytes came;
// a short read leaves the bytes as they were read.
template <typename T>
bool readField(CInStream& in, T& value)
{
    if (in.read(&value, 4) != 4)
        return false;
    FixBytes(value);
    return true;
}

// Skips one line whose text is not checked (the comment and the labels).
bool skipLabel(CInStream& in)
{
    return in.skipLine(1) == 1;
}

} // namespace

CKeyFramedARGB::CKeyFramedARGB() : type(0) {}

void CKeyFramedARGB::reset()
{
    type = 0;
    keys.freeMemory();
}

bool CKeyFramedARGB::loadText(CInStream& in, String& err)
{
    int version = 0, count = 0;
    bool ok = skipLabel(in) && in.scanf("%d\n", &version) == 1;
    if (ok && version != kTextVersion) {
        err.printf("Invalid CKeyFramedARGB version number %d", version);
        return false;
    }
    ok = ok && skipLabel(in) && in.scanf("%d\n", &type) == 1;
    ok = ok && skipLabel(in) && in.scanf("%d\n", &count) == 1 && count >= 0;
    ok = ok && skipLabel(in);
    if (!ok) {
        err = "Corrupt CKeyFramedARGB";
        return false;
    }
    // The count comes from outside: keys are added as their lines are read,
    // so a count larger than the data fails on the missing lines instead of
    // allocating for them.
    keys.empty();
    for (int i = 0; i < count; i++) {
        SKeyFrame k;
        if (in.scanf("%f, %f, %f, %f, %f\n", &k.time, &k.a, &k.r, &k.g, &k.b) != 5) {
            err = "Corrupt CKeyFramedARGB";
            return false;
        }
        keys.add(k);
    }
    in.skipLine(1);   // "} Data"
    return true;
}

bool CKeyFramedARGB::loadBinary(CInStream& in)
{
    s32 version = 0, count = 0;
    readField(in, version);
    if (version != kBinaryVersion)
        GTFO("Wrong CKeyFramedARGB binary version");
    readField(in, type);
    if (!readField(in, count) || count < 0) {
        keys.empty();
        return false;
    }
    // The count comes from outside: keys are added as they are read, so a
    // count beyond the data ends at the data instead of allocating for it.
    keys.empty();
    for (int i = 0; i < count; i++) {
        SKeyFrame k;
        if (!readField(in, k.time) || !readField(in, k.a) || !readField(in, k.r) || !readField(in, k.g) ||
            !readField(in, k.b))
            return false;
        keys.add(k);
    }
    return true;
}

void CKeyFramedARGB::saveText(COutStream& out) const
{
    out.printf("// CKeyFramedARGB version\n%d\n", kTextVersion);
    out.printf("Type\n%d\n", type);
    out.printf("Count\n%d\n", keys.n());
    out.printf("Data {\n");
    for (int i = 0; i < keys.n(); i++) {
        const SKeyFrame& k = keys[i];
        out.printf("%g, %g, %g, %g, %g\n", (double)k.time, (double)k.a, (double)k.r, (double)k.g, (double)k.b);
    }
    out.printf("} Data\n");
}

CKeyFramedARGB::SColor CKeyFramedARGB::computeLoopOnce(float t) const
{
    int n = keys.n();
    if (n == 0)
        return { 0, 0, 0, 0 };
    // One key is the whole track whatever t is (not a number included).
    if (n == 1 || t <= keys[0].time)
        return colorOf(keys[0]);
    if (t > keys[n - 1].time)
        return colorOf(keys[n - 1]);
    int i = 1;
    while (i < n - 1 && keys[i].time < t)
        i++;
    float span = keys[i].time - keys[i - 1].time;
    float f = span > 0 ? (t - keys[i - 1].time) / span : 1.0f;
    return blend(keys[i - 1], keys[i], f);
}

void CKeyFramedARGB::computeLoopOnce4(const float4* times, int groups, float4 (*out)[4]) const
{
    const SKeyFrame* k = &keys[0];
    const int n = keys.n();
    // A key's time and components in every lane.
    struct SKey4 {
        float4 time, c[4];
        void set(const SKeyFrame& key)
        {
            time = splat4(key.time);
            c[0] = splat4(key.a), c[1] = splat4(key.r), c[2] = splat4(key.g), c[3] = splat4(key.b);
        }
        void take(int4 mask, const SKey4& o)
        {
            time = select4(mask, o.time, time);
            for (int i = 0; i < 4; i++)
                c[i] = select4(mask, o.c[i], c[i]);
        }
    } first, last, beforeLast;
    first.set(k[0]);
    last.set(k[n - 1]);
    const float4 one = splat4(1.0f);
    if (n == 2) {
        // One segment: every lane's search ends at it, and its span is the
        // same for all.
        const float4 span = last.time - first.time;
        for (int g = 0; g < groups; g++) {
            const float4 t = times[g];
            const float4 f = select4(span > 0.0f, (t - first.time) / span, one);
            const int4 before = t <= first.time;
            const int4 after = t > last.time;
            for (int c = 0; c < 4; c++) {
                const float4 blended = first.c[c] * (one - f) + last.c[c] * f;
                out[g][c] = select4(before, first.c[c], select4(after, last.c[c], blended));
            }
        }
        return;
    }
    beforeLast.set(k[n - 2]);
    for (int g = 0; g < groups; g++) {
        const float4 t = times[g];
        // Each lane's search stops at the first key from the second on that
        // is not before its time, or at the last: walking the segments from
        // the last one down, the first such key is the one taken last.
        SKey4 from = beforeLast, to = last;
        for (int i = n - 2; i >= 1; i--) {
            const int4 stop = ~(k[i].time < t);
            SKey4 a, b;
            a.set(k[i - 1]);
            b.set(k[i]);
            from.take(stop, a);
            to.take(stop, b);
        }
        const float4 span = to.time - from.time;
        // Lanes without a positive span divide too, and take 1 instead.
        const float4 f = select4(span > 0.0f, (t - from.time) / span, one);
        // The first key's test comes first, as in the one-time search.
        const int4 before = t <= k[0].time;
        const int4 after = t > k[n - 1].time;
        for (int c = 0; c < 4; c++) {
            const float4 blended = from.c[c] * (one - f) + to.c[c] * f;
            out[g][c] = select4(before, first.c[c], select4(after, last.c[c], blended));
        }
    }
}

CKeyFramedARGB::SColor CKeyFramedARGB::computeLoop(float t) const
{
    int n = keys.n();
    if (n == 0)
        return { 0, 0, 0, 0 };
    float length = keys[n - 1].time;
    if (!(length > 0))
        return colorOf(keys[0]);
    float tm = fmodf(t, length);
    if (tm < 0)
        tm += length;   // times before 0 wrap into the track as well
    int i = 0;
    while (i < n - 1 && keys[i].time < tm)
        i++;
    if (i == 0) {
        float f = keys[0].time != 0 ? tm / keys[0].time : 0.0f;
        return blend(keys[n - 1], keys[0], f);
    }
    float span = keys[i].time - keys[i - 1].time;
    float f = span > 0 ? (tm - keys[i - 1].time) / span : 1.0f;
    return blend(keys[i - 1], keys[i], f);
}

int CKeyFramedARGB::getMemorySizeInBytes() const
{
    return 48 + 20 * keys.allocated;
}

// ---- The track as a property value: its own text over the whole value ---------------

int readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& err)
{
    return value->loadText(in, err) ? 1 : 0;
}

int writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& err)
{
    value->saveText(out);
    return 1;
}
