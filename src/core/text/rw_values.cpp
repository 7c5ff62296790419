// Typed property values: the text form of each property type, and the
// one-call reads and writes of a named property. The model instance, skinned
// instance and texture forms live with their types.

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/math/mathutil.h"
#include "core/math/vector.h"
#include "core/text/reader_writer.h"
#include "core/text/text_depot.h"

namespace {

// Text holds angles in degrees and CEulerAngles holds radians, so the Euler reader multiplies by
// the first factor and the writer by the second.
const float kDegreesToRadians = 0.0174533f;
const float kRadiansToDegrees = 57.29578f;

// The value text: the first line of the value stream.
struct SValueText {
    char text[kRWLineBufferSize];
};

bool isFiniteFloat(float f)
{
    return isfinite(f);
}

} // namespace

// Prints value with the given number of decimals, then strips the idle ending: with 2 decimals,
// 2.5 goes from "2.50" to "2.5" and 3 from "3.00" to "3". buf is also the return value, so a call
// can stand as a printf argument.
char* formatFloat(char* buf, float value, int decimals)
{
    // 64 bytes hold any float with up to 20 decimals ("%.20f" of 3.4e38 is 60).
    if (decimals < 0)
        decimals = 0;
    if (decimals > 20)
        decimals = 20;
    snprintf(buf, 64, "%.*f", decimals, (double)value);
    // Zeros are stripped only behind a decimal point: with 0 decimals, "100" has none and must
    // stay whole.
    if (strchr(buf, '.')) {
        int n = (int)strlen(buf);
        while (n > 0 && buf[n - 1] == '0')
            buf[--n] = 0;
        if (n > 0 && buf[n - 1] == '.')
            buf[--n] = 0;
    }
    // A small negative such as -0.001 rounds to "-0.00", which the stripping leaves as "-0".
    if (strcmp(buf, "-0") == 0)
        strcpy(buf, "0");
    return buf;
}

// Takes one line without its '\n', dropping every '\r'; the other readers here all get their text
// through it. maxLen leaves out the terminator, so buf needs maxLen + 1 bytes. On failure buf is
// untouched.
int CRWBase::readText_cstring(CInStream& in, char* buf, int maxLen, String& err)
{
    // A stream already at its end is an empty value and succeeds, whereas an empty line is an
    // error below. readText_String then stores "", while the numeric readers fail for want of
    // digits.
    if (in.eof() > 0) {
        buf[0] = 0;
        return 1;
    }
    char line[kRWLineBufferSize + 1];
    int n = 0;
    bool overflow = false;
    int c;
    // Reading goes on to the end of the line even when the text no longer fits, so the stream is
    // not left in the middle of a value.
    while ((c = in.getChar()) >= 0 && c != '\n') {
        if (c == '\r')
            continue;
        if (n < kRWLineBufferSize - 1)
            line[n++] = (char)c;
        else
            overflow = true;
    }
    line[n] = 0;
    // A -2 from getChar fails the read even after characters have arrived. Another negative just
    // ends the line, so "12" without a newline is accepted.
    if (c == -2 || (n == 0 && !overflow)) {
        err = "Failed to read from input stream";
        return 0;
    }
    if (overflow) {
        err.printf("Input value is too long. %d characters allowed", (int)kRWLineBufferSize);
        return 0;
    }
    if (n > maxLen) {
        err.printf("Input value is too long. %d characters allowed", maxLen);
        return 0;
    }
    memcpy(buf, line, n + 1);
    return 1;
}

int CRWBase::writeText_cstring(COutStream& out, const char* text, String& err)
{
    if (!text) {
        err = "NULL string";
        return 0;
    }
    // The text is passed as an argument, not as the format, so a '%' in it is written as it is.
    out.printf("%s", text);
    return 1;
}

int CRWBase::readText_int(CInStream& in, int* value, String& err)
{
    SValueText v;
    if (!readText_cstring(in, v.text, kRWLineBufferSize - 1, err))
        return 0;
    // As "%d" reads it (blanks, a sign, digits; what follows is ignored),
    // but a value outside an int is refused rather than cut to 32 bits.
    char* end;
    // strtoll does not clear errno on success, so an ERANGE left from earlier would make a good
    // number look out of range.
    errno = 0;
    const long long parsed = strtoll(v.text, &end, 10);
    // end stays at v.text when there are no digits. The int limits are needed because 3000000000
    // fits a long long and raises no ERANGE.
    if (end == v.text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        err = "Failed to parse input string";
        return 0;
    }
    *value = (int)parsed;
    return 1;
}

int CRWBase::writeText_int(COutStream& out, const int* value, String& err)
{
    out.printf("%d", *value);
    return 1;
}

int CRWBase::readText_unsigned(CInStream& in, unsigned* value, String& err)
{
    SValueText v;
    if (!readText_cstring(in, v.text, kRWLineBufferSize - 1, err))
        return 0;
    if (sscanf(v.text, "%u", value) != 1) {
        err = "Failed to parse input string";
        return 0;
    }
    return 1;
}

int CRWBase::writeText_unsigned(COutStream& out, const unsigned* value, String& err)
{
    if (!value) {
        err = "NULL string";
        return 0;
    }
    out.printf("%u", *value);
    return 1;
}

int CRWBase::readText_float(CInStream& in, float* value, String& err)
{
    SValueText v;
    if (!readText_cstring(in, v.text, kRWLineBufferSize - 1, err))
        return 0;
    if (sscanf(v.text, "%f", value) != 1) {
        err = "Failed to read from input stream";
        return 0;
    }
    return 1;
}

int CRWBase::writeText_float(COutStream& out, const float* value, String& err)
{
    if (!value) {
        err = "NULL string";
        return 0;
    }
    char buf[64];
    // Two decimals are kept, so 1.2345 is written as "1.23" and reads back as 1.23.
    out.printf("%s", formatFloat(buf, *value, 2));
    return 1;
}

// The text has to be a number: "1" and "7" give true, "0" and "-1" give false, and "true" is a
// parse error that leaves *value unchanged.
int CRWBase::readText_bool(CInStream& in, bool* value, String& err)
{
    int i;
    if (!readText_int(in, &i, err))
        return 0;
    *value = i > 0;
    return 1;
}

int CRWBase::writeText_bool(COutStream& out, const bool* value, String& err)
{
    out.printf("%d", *value ? 1 : 0);
    return 1;
}

int CRWBase::readText_String(CInStream& in, String* value, String& err)
{
    SValueText v;
    if (!readText_cstring(in, v.text, kRWLineBufferSize - 1, err))
        return 0;
    *value = v.text;
    return 1;
}

int CRWBase::writeText_String(COutStream& out, const String* value, String& err)
{
    return writeText_cstring(out, value ? (const char*)*value : nullptr, err);
}

int CRWBase::readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& err)
{
    SValueText v;
    if (!readText_cstring(in, v.text, kRWLineBufferSize - 1, err))
        return 0;
    value->importTextForTag(FastString(v.text));
    return 1;
}

int CRWBase::writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& err)
{
    if (!value)
        return writeText_cstring(out, nullptr, err);
    FastString tag = value->getTag();
    return writeText_cstring(out, tag, err);
}

int CRWBase::readText_CVector(CInStream& in, CVector* value, String& err)
{
    SValueText v;
    if (!readText_cstring(in, v.text, kRWLineBufferSize - 1, err))
        return 0;
    // Components are stored as they are parsed, so "1, 2" sets x and y and then fails for want of
    // a third. A comma must follow its number directly; blanks after it are optional.
    if (sscanf(v.text, "%f, %f, %f", &value->x, &value->y, &value->z) != 3) {
        err = "Failed to read from input stream";
        return 0;
    }
    // "%f" also accepts "inf" and "nan", so a vector that parsed can still be refused.
    if (!isFiniteFloat(value->x) || !isFiniteFloat(value->y) || !isFiniteFloat(value->z)) {
        err = "Invalid vector";
        return 0;
    }
    return 1;
}

// One component that is not finite replaces the whole written vector with kZeroVector; the
// caller's value stays as it is. err is set but the result is still 1, so the result alone does
// not reveal the replacement.
int CRWBase::writeText_CVector(COutStream& out, const CVector* value, String& err)
{
    CVector v = *value;
    if (!isFiniteFloat(v.x) || !isFiniteFloat(v.y) || !isFiniteFloat(v.z)) {
        err = "Invalid vector - slammed to zero";
        v = kZeroVector;
    }
    char x[64], y[64], z[64];
    out.printf("%s, %s, %s", formatFloat(x, v.x, 2), formatFloat(y, v.y, 2), formatFloat(z, v.z, 2));
    return 1;
}

int CRWBase::readText_CEulerAngles(CInStream& in, CEulerAngles* value, bool wrap, String& err)
{
    SValueText v;
    if (!readText_cstring(in, v.text, kRWLineBufferSize - 1, err))
        return 0;
    // Parsing into locals leaves *value unchanged when the text does not give three numbers.
    float heading, pitch, bank;
    if (sscanf(v.text, "%f, %f, %f", &heading, &pitch, &bank) != 3) {
        err = "Failed to read from input stream";
        return 0;
    }
    value->heading = heading * kDegreesToRadians;
    value->pitch = pitch * kDegreesToRadians;
    value->bank = bank * kDegreesToRadians;
    // Wrapping comes after the conversion, so wrapPi is given radians.
    if (wrap) {
        value->heading = wrapPi(value->heading);
        value->pitch = wrapPi(value->pitch);
        value->bank = wrapPi(value->bank);
    }
    if (!isFiniteFloat(value->heading) || !isFiniteFloat(value->pitch) || !isFiniteFloat(value->bank)) {
        err = "Invalid Euler Angles";
        return 0;
    }
    return 1;
}

int CRWBase::writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& err)
{
    CEulerAngles a = *value;
    if (!isFiniteFloat(a.heading) || !isFiniteFloat(a.pitch) || !isFiniteFloat(a.bank)) {
        err = "Invalid Euler Angles - slammed to zero";
        a = kZeroEulerAngles;
    }
    char h[64], p[64], b[64];
    // The conversion is done on the way out: a heading of 1.5707964 is written as "90".
    out.printf("%s, %s, %s", formatFloat(h, a.heading * kRadiansToDegrees, 2),
               formatFloat(p, a.pitch * kRadiansToDegrees, 2), formatFloat(b, a.bank * kRadiansToDegrees, 2));
    return 1;
}

// ---- One-call reads and writes ------------------------------------------------------

bool CReader::read_int(const char* name, int* value, String& err)
{
    // The && keeps *value unchanged when expectPropertyTag fails. this->value is the reader's
    // stream; the plain name means the parameter that hides it.
    return expectPropertyTag(name, err) && readText_int(this->value, value, err);
}

bool CReader::read_float(const char* name, float* value, String& err)
{
    return expectPropertyTag(name, err) && readText_float(this->value, value, err);
}

bool CReader::read_bool(const char* name, bool* value, String& err)
{
    return expectPropertyTag(name, err) && readText_bool(this->value, value, err);
}

bool CReader::read_cstring(const char* name, char* buf, int maxLen, String& err)
{
    return expectPropertyTag(name, err) && readText_cstring(this->value, buf, maxLen, err);
}

bool CReader::read_String(const char* name, String* value, String& err)
{
    return expectPropertyTag(name, err) && readText_String(this->value, value, err);
}

bool CReader::read_CVector(const char* name, CVector* value, String& err)
{
    return expectPropertyTag(name, err) && readText_CVector(this->value, value, err);
}

bool CReader::read_CEulerAngles(const char* name, CEulerAngles* value, bool wrap, String& err)
{
    return expectPropertyTag(name, err) && readText_CEulerAngles(this->value, value, wrap, err);
}

bool CWriter::write_int(const char* name, const int* value, String& err)
{
    // beginProperty supplies the stream for the text, or null on failure. endProperty is reached
    // only once the value has been written.
    COutStream* s = beginProperty(name, err);
    return s && writeText_int(*s, value, err) && endProperty(err);
}

bool CWriter::write_float(const char* name, const float* value, String& err)
{
    COutStream* s = beginProperty(name, err);
    return s && writeText_float(*s, value, err) && endProperty(err);
}

bool CWriter::write_bool(const char* name, const bool* value, String& err)
{
    COutStream* s = beginProperty(name, err);
    return s && writeText_bool(*s, value, err) && endProperty(err);
}

bool CWriter::write_String(const char* name, const String* value, String& err)
{
    COutStream* s = beginProperty(name, err);
    return s && writeText_String(*s, value, err) && endProperty(err);
}

bool CWriter::write_CVector(const char* name, const CVector* value, String& err)
{
    COutStream* s = beginProperty(name, err);
    // A vector replaced by zero counts as written, so the property is still ended and the call can
    // return true with err set.
    return s && writeText_CVector(*s, value, err) && endProperty(err);
}

bool CWriter::write_CEulerAngles(const char* name, const CEulerAngles* value, String& err)
{
    COutStream* s = beginProperty(name, err);
    return s && writeText_CEulerAngles(*s, value, err) && endProperty(err);
}
