// Feeds outside bytes to the block and property text reader: the bytes are
// walked as a level text (blocks entered, skipped and closed, every value
// converted by the typed readers), and then written as one property value,
// which must either be refused by the writer or read back unchanged.

#include <stdlib.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/math/vector.h"
#include "core/text/reader_writer.h"
#include "fuzz_support.h"

namespace {

// The conversion results are ignored, since a value that is no number or vector is ordinary input
// here; the readers only have to cope with it.
void convertValue(CInStream& value)
{
    DynamicString err;
    int i;
    float f;
    CVector v;
    CEulerAngles a;
    char text[65];
    CRWBase::readText_int(value, &i, err);
    // Each reader moves the stream on, so it is rewound for the next one to see the whole value.
    value.seek(0, 0);
    CRWBase::readText_float(value, &f, err);
    value.seek(0, 0);
    CRWBase::readText_CVector(value, &v, err);
    value.seek(0, 0);
    CRWBase::readText_CEulerAngles(value, &a, true, err);
    value.seek(0, 0);
    CRWBase::readText_cstring(value, text, 64, err);
}

void walk(const u8* data, size_t size, bool skipBlocks)
{
    CInStreamMemory in(data, (int)size);
    CReader r(in);
    DynamicString err, tag;
    // The cap ends the walk even if a reader call reports success without moving on.
    for (int steps = 0; steps < 100000; steps++) {
        int kind = r.peek(tag, err);
        bool ok;
        if (kind == eRWTagBlockStart) {
            // When blocks are skipped they are not entered, so only properties outside them reach
            // convertValue.
            ok = skipBlocks ? r.skip(err) : r.beginBlock(nullptr, err);
        } else if (kind == eRWTagBlockEnd) {
            ok = r.endBlock(err);
        } else if (kind == eRWTagProperty) {
            CInStream* value = r.beginProperty(err);
            ok = value != nullptr;
            if (value) {
                convertValue(*value);
                ok = r.endProperty(err);
            }
        } else {
            break;
        }
        if (!ok)
            break;
    }
}

void roundTrip(const u8* data, size_t size)
{
    COutStreamMemory out;
    DynamicString err;
    bool written;
    {
        // The inner scope destroys the writer before the buffer is read back.
        CWriter w(out);
        written = w.beginBlock("block", err);
        COutStream* s = w.beginProperty("value", err);
        if (s && size)
            s->write(data, (int)size);
        // The && chain stops at the first failure, so without a stream neither end call is made.
        written = written && s && w.endProperty(err) && w.endBlock(err);
    }
    if (!written)
        return;
    CInStreamMemory in(out.getBuffer(), out.getSize());
    CReader r(in);
    if (!r.beginBlock("block", err))
        abort();
    CInStream* value = r.beginProperty(err);
    if (!value)
        abort();
    size_t n = 0;
    for (int c = value->getChar(); c >= 0; c = value->getChar(), n++) {
        // The length test comes first and guards data[n]. For input "ab", a third character read
        // back aborts at n = 2, while a lone "a" leaves n = 1 and fails the check after the loop.
        if (n >= size || data[n] != (u8)c)
            abort();
    }
    if (n != size || !r.endProperty(err) || !r.endBlock(err))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    walk(data, size, false);
    walk(data, size, true);
    roundTrip(data, size);
    return 0;
}
