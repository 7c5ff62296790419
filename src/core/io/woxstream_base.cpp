/*
 * Builds formatted reading, line reading, formatted writing and 4-byte binary reads on the virtual
 * operations of CInStream and COutStream. The scanner walks the format once, takes characters with
 * getChar and returns the one that ends a field with ungetChar, so a stream scanned this way must
 * support ungetChar; an answer of 0 counts as an error. One status carries the end of data or an
 * error from the field helpers to the main loop. The writer splits its format into plain
 * characters and single directives, formats each directive into a local buffer and moves its own
 * argument list along in step.
 */
#include "core/io/woxstream.h"

#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/text/strutil.h"

void initStreams()
{
}

// There is no module state to release, so shutting down comes to a log line.
void killStreams()
{
    debugPrint("STREAM: Shutting down stream file I/O system...\n");
}

// ---- Numbers -----------------------------------------------------------------

static inline bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// Digits are gathered in doubles, so a long run of them grows large instead of overflowing an
// integer. Reading stops at the first character that does not fit, and text without digits gives
// 0. For "-12.5e2" whole is 12, fraction 5 and scale 10, which makes -12.5, and the power 100
// turns that into -1250.
double atof_local(const char* t)
{
    double sign = 1.0;
    if (*t == '-') {
        sign = -1.0;
        t++;
    } else if (*t == '+') {
        t++;
    }
    double whole = 0.0;
    for (; isDecimalDigit(*t); t++)
        whole = whole * 10.0 + (*t - '0');
    double fraction = 0.0;
    double scale = 1.0;
    if (*t == '.') {
        for (t++; isDecimalDigit(*t); t++) {
            fraction = fraction * 10.0 + (*t - '0');
            scale *= 10.0;
        }
    }
    double value = sign * (whole + fraction / scale);
    if (*t == 'e' || *t == 'E') {
        t++;
        bool negative = false;
        if (*t == '-') {
            negative = true;
            t++;
        } else if (*t == '+') {
            t++;
        }
        double exponent = 0.0;
        for (; isDecimalDigit(*t); t++)
            exponent = exponent * 10.0 + (*t - '0');
        // The power stops growing once it is infinite, so that a long run
        // of exponent digits cannot keep the loop going.
        double power = 1.0;
        while (exponent > 0.0 && power <= DBL_MAX) {
            power *= 10.0;
            exponent -= 1.0;
        }
        // Dividing by an infinite power gives 0. The product leaves out a zero value, since 0
        // times infinity would be NaN: "0e999" stays 0.
        if (negative)
            value /= power;
        else if (value != 0.0)
            value *= power;
    }
    return value;
}

// Rounds to a float as the conversion of the decimal text would: a value
// below the midpoint between FLT_MAX and 2^128 rounds to FLT_MAX, and only
// values from that midpoint on become infinities (rather than an undefined
// conversion).
static float toFloat(double d)
{
    const double kOverflowFrom = 0x1.ffffffp127;   // FLT_MAX + half its last place
    if (d >= kOverflowFrom)
        return HUGE_VALF;
    if (d <= -kOverflowFrom)
        return -HUGE_VALF;
    if (d > FLT_MAX)
        return FLT_MAX;
    if (d < -FLT_MAX)
        return -FLT_MAX;
    return (float)d;
}

// ---- Scanning ----------------------------------------------------------------

namespace {

// Negative and unlike any digit, sign or letter, so field.c can be compared with characters
// without testing for this value first.
const int kNoChar = -1000;   // no character in hand (width used up, or the status set)

// One bit for each of the 256 byte values: c >> 3 picks the byte and c & 7 the bit, so 'A' (65) is
// bit 1 of byte 8.
struct SScanSet {
    u8 bits[32];
    void clear()             { memset(bits, 0, sizeof bits); }
    void fill()              { memset(bits, 0xFF, sizeof bits); }
    void add(int c)          { bits[(u8)c >> 3] |= (u8)(1 << (c & 7)); }
    void remove(int c)       { bits[(u8)c >> 3] &= (u8)~(1 << (c & 7)); }
    bool has(int c) const    { return (bits[(u8)c >> 3] >> (c & 7)) & 1; }
    void invert()
    {
        for (u8& b : bits)
            b = (u8)~b;
    }
};

// Parses the list after '['; answers the position of the closing bracket (or
// of the format's end).
const u8* parseScanSet(const u8* p, SScanSet& set)
{
    set.clear();
    bool negate = false;
    if (*p == '^') {
        negate = true;
        p++;
    }
    // A closing bracket in first place, also after ^, is a member of the set and not its end.
    if (*p == ']') {
        set.add(']');
        p++;
    }
    while (*p && *p != ']') {
        // A dash makes a range only between two characters: "a-f" and "f-a" both add a to f, while
        // in "a-]" the dash stands before the closing bracket and is added as itself.
        if (p[1] == '-' && p[2] && p[2] != ']') {
            int a = p[0], b = p[2];
            if (a > b) {
                int t = a; a = b; b = t;
            }
            for (int c = a; c <= b; c++)
                set.add(c);
            p += 3;
        } else {
            set.add(*p++);
        }
    }
    if (negate)
        set.invert();
    return p;
}

int digitValue(int c)
{
    c = gCharToUpperTable[(u8)c];
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Higher than any base in use, so the caller's d >= base test ends the number at this
    // character.
    return 99;
}

// One conversion's reading: characters come one at a time while the width
// lasts; the one that ends the field is put back.
struct SField {
    CInStream& in;
    // Refers to the scanner's own status, so an end of data met while fetching also ends the loop
    // over the format.
    int& status;
    long long width;
    long long taken;
    int c;

    // The first character is fetched at once, so c can be tested right after construction.
    SField(CInStream& stream, int& st, long long w) : in(stream), status(st), width(w), taken(0), c(kNoChar)
    {
        fetch();
    }
    void fetch()
    {
        c = kNoChar;
        // Nothing is read beyond the width: with width 2 and input "123", accepting 1 and 2 leaves
        // c at kNoChar and the 3 still in the stream.
        if (width <= 0 || status != 0)
            return;
        int got = in.getChar();
        if (got < 0)
            status = got;
        else
            c = got;
    }
    void accept()
    {
        taken++;
        width--;
        fetch();
    }
    void putBack()
    {
        // When the width ran out or the data ended there is no unused character in hand, and
        // nothing goes back.
        if (c != kNoChar && !in.ungetChar(c))
            status = -2;
        c = kNoChar;
    }
};

// White space before a conversion: the status of the stream, or 0 with the
// first other character put back.
int skipWhiteSpace(CInStream& in)
{
    for (;;) {
        int c = in.getChar();
        if (c < 0)
            return c;
        if (!isWhiteSpace(c))
            return in.ungetChar(c) ? 0 : -2;
    }
}

// strchr also finds the 0 that ends its list, so a letter of 0, the end of the format, is ruled
// out first.
bool isIntegerLetter(int c)  { return c && strchr("dDuUoOxXipP", c); }
bool isNumberLetter(int c)   { return c && strchr("eEfgG", c); }

} // namespace

int CInStream::scanf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vscanf(format, args);
    va_end(args);
    return n;
}

int CInStream::vscanf(const char* format, va_list args)
{
    va_list ap;
    // The copy is advanced here, which leaves the caller's list where it was.
    va_copy(ap, args);
    const u8* f = (const u8*)format;
    int status = 0;
    int stored = 0;     // values stored
    int matched = 0;    // conversions that matched at least one character
    int consumed = 0;   // characters taken, for %n

    // A conversion that matches nothing does not end this loop: the next part of the format is
    // tried on the same input. A status other than 0 or a literal that differs does end it.
    while (*f && status == 0) {
        int fc = *f;

        // A line feed skips the input through the next line feed.
        if (fc == '\n') {
            f++;
            for (;;) {
                int c = getChar();
                if (c < 0) {
                    status = c;
                    break;
                }
                if (c == '\n')
                    break;
            }
            // The skipped line counts as one character for %n, whatever its length.
            consumed++;
            continue;
        }

        // White space skips all white space of the input.
        if (isWhiteSpace(fc)) {
            // White space skipped here is not added to consumed, so %n leaves it out.
            f++;
            int c = getChar();
            if (c < 0) {
                status = c;
                continue;
            }
            while (isWhiteSpace(c))
                c = getChar();
            if (c == -1)
                continue;   // a later end of data ends the skipping quietly
            if (c < 0)
                status = c;
            else if (!ungetChar(c))
                status = -2;
            continue;
        }

        // A literal character, or %% for a percent sign.
        if (fc != '%' || f[1] == '%') {
            int c = getChar();
            if (c < 0) {
                status = c;
                break;
            }
            // The differing character goes back and scanning ends with what was stored so far:
            // "x=%d" against "y=5" gives 0 and leaves the y to be read next.
            if (c != fc) {
                if (!ungetChar(c))
                    status = -2;
                break;
            }
            consumed++;
            f += fc == '%' ? 2 : 1;
            continue;
        }

        // A conversion: modifiers in any order, then the letter.
        f++;
        bool suppress = false;
        // -1 means that no width was written. A written 0 is something else: it lets the field
        // take no characters.
        long long width = -1;
        int size = 0;
        for (;; f++) {
            if (*f == '*') {
                suppress = true;
            } else if (isDecimalDigit(*f)) {
                width = (width < 0 ? 0 : width) * 10 + (*f - '0');
                // Capped after each digit, so the next multiplication by 10 still fits a long
                // long.
                if (width > 0x7FFFFFFF)
                    width = 0x7FFFFFFF;
            } else if (*f == 'h' || *f == 'l' || *f == 'L') {
                // The last of several modifiers counts, so ll acts as l.
                size = *f;
            } else if (*f != 'F' && *f != 'N') {
                break;
            }
        }
        int letter = *f;

        if (letter == 'n') {
            f++;
            // %n takes no input and does not add to the number of values returned.
            if (!suppress) {
                if (size == 'h')
                    *va_arg(ap, s16*) = (s16)consumed;
                else if (size == 'l' || size == 'L')
                    *va_arg(ap, long*) = consumed;
                else
                    *va_arg(ap, int*) = consumed;
            }
            continue;
        }

        if (letter == 'c' || letter == 's' || letter == '[') {
            SScanSet set;
            if (letter == '[') {
                f = parseScanSet(f + 1, set);
            } else if (letter == 's') {
                set.fill();
                for (int w = 0; w < 256; w++) {
                    if (isWhiteSpace(w))
                        set.remove(w);
                }
            } else {
                set.fill();
            }
            // Steps over the letter or the closing bracket, but stays put at the format's end,
            // where an unclosed list leaves f.
            if (*f)
                f++;
            // The destination is taken whether or not the field matches, so
            // later conversions keep their own arguments.
            char* dest = suppress ? nullptr : va_arg(ap, char*);
            // Of these three conversions only s skips leading white space; c and [ start at the
            // very next character.
            if (letter == 's') {
                status = skipWhiteSpace(*this);
                if (status)
                    continue;
            }
            // Without a width, c takes one character and the others run until a character outside
            // the set or the end of the data.
            long long w = width >= 0 ? width : letter == 'c' ? 1 : 0x7FFFFFFFFFFFLL;
            long long count = 0;
            while (count < w) {
                int c = getChar();
                // The characters taken before the end still count: "%s" on a final "abc" stores
                // all three, and the status then ends the scan.
                if (c < 0) {
                    status = c;
                    break;
                }
                if (!set.has(c)) {
                    if (!ungetChar(c))
                        status = -2;
                    break;
                }
                if (dest)
                    dest[count] = (char)c;
                count++;
            }
            if (count > 0) {
                matched++;
                consumed += (int)count;
                if (dest) {
                    // c fills exactly the characters it read and adds no terminator, while s and [
                    // write one more byte than they read, so their buffer needs width + 1 bytes.
                    if (letter != 'c')
                        dest[count] = 0;
                    stored++;
                }
            }
            continue;
        }

        if (isIntegerLetter(letter)) {
            f++;
            // Taken before any input is read, so the argument is used up even when the number does
            // not match.
            void* dest = suppress ? nullptr : va_arg(ap, void*);
            status = skipWhiteSpace(*this);
            if (status)
                continue;
            int base = 10;
            bool sign = true;
            bool prefix = false;
            bool detect = false;
            // u and p take no sign, so a minus ends them before the first digit. o and x accept
            // one. Only x and i look for a 0x prefix.
            switch (letter) {
            case 'u': case 'U': sign = false; break;
            case 'o': case 'O': base = 8; break;
            case 'x': case 'X': base = 16; prefix = true; break;
            case 'i': detect = true; break;
            case 'p': case 'P': base = 16; sign = false; break;
            }
            SField field(*this, status, width >= 0 ? width : 0x7FFFFFFFFFFFLL);
            bool negative = false;
            bool any = false;
            u32 value = 0;
            if (sign && (field.c == '-' || field.c == '+')) {
                negative = field.c == '-';
                field.accept();
            }
            // With i, "0x1F" switches to base 16 and gives 31, "017" switches to base 8 and gives
            // 15, and a lone "0" gives 0. With x the base is 16 already and the prefix is only
            // stepped over.
            if ((prefix || detect) && field.c == '0') {
                any = true;   // a leading 0 is a digit even when no x follows
                field.accept();
                if (field.c == 'x' || field.c == 'X') {
                    base = 16;
                    field.accept();
                } else if (detect) {
                    base = 8;
                }
            }
            while (field.c != kNoChar) {
                int d = digitValue(field.c);
                if (d >= base)
                    break;
                value = value * (u32)base + (u32)d;   // wraps on overflow
                any = true;
                field.accept();
            }
            field.putBack();
            if (any) {
                matched++;
                consumed += (int)field.taken;
                // Negation is done on the unsigned value, where wrapping is defined: 5 becomes
                // 0xFFFFFFFB, which reads as -5 once stored as a signed int.
                if (negative)
                    value = 0u - value;
                if (dest) {
                    // Widening to long keeps the sign for d, D and i and fills with zeros for the
                    // rest: where long has 64 bits, 0xFFFFFFFF becomes -1 under ld and 4294967295
                    // under lx.
                    bool isSigned = letter == 'd' || letter == 'D' || letter == 'i';
                    if (size == 'h')
                        *(s16*)dest = (s16)value;
                    else if (size == 'l' || size == 'L')
                        *(long*)dest = isSigned ? (long)(s32)value : (long)value;
                    else
                        *(int*)dest = (int)(s32)value;
                    stored++;
                }
            }
            continue;
        }

        if (isNumberLetter(letter)) {
            f++;
            void* dest = suppress ? nullptr : va_arg(ap, void*);
            status = skipWhiteSpace(*this);
            if (status)
                continue;
            // Room for 99 characters and the terminator. The field's width is held to 99 even when
            // none or a larger one is given, and each accepted character adds at most one to text,
            // so it cannot overrun. A longer number is split there, and its rest stays in the
            // stream.
            char text[100];
            int length = 0;
            bool digits = false;
            SField field(*this, status, width >= 0 && width < 99 ? width : 99);
            // A minus is kept in the text, a plus only consumed.
            auto takeSign = [&] {
                if (field.c == '-')
                    text[length++] = '-';
                if (field.c == '-' || field.c == '+')
                    field.accept();
            };
            // Answers whether at least one digit was there, which decides if the field is a number
            // at all.
            auto takeDigits = [&] {
                bool any = false;
                for (; isDecimalDigit(field.c); field.accept()) {
                    text[length++] = (char)field.c;
                    any = true;
                }
                return any;
            };
            takeSign();
            digits = takeDigits();
            if (field.c == '.') {
                text[length++] = '.';
                field.accept();
                // takeDigits must stand first: with digits already true, the other order would
                // skip the call and leave the fraction unread. "5." and ".5" both pass, a lone "."
                // does not.
                digits = takeDigits() || digits;
            }
            // An exponent is looked for only after digits. If none follow the e, as in "1e",
            // atof_local takes the exponent as 0 and the value is 1.
            if (digits && (field.c == 'e' || field.c == 'E')) {
                text[length++] = 'e';
                field.accept();
                takeSign();
                takeDigits();
            }
            field.putBack();
            text[length] = 0;
            if (digits) {
                matched++;
                consumed += (int)field.taken;
                if (dest) {
                    double value = atof_local(text);
                    // The destination is a double with l or L and a float otherwise, so the
                    // modifier must agree with the caller's variable.
                    if (size == 'l' || size == 'L')
                        *(double*)dest = value;
                    else
                        *(float*)dest = toFloat(value);
                    stored++;
                }
            }
            continue;
        }

        // Not a conversion: the letter is read as a literal of the format.
    }
    va_end(ap);

    // A stream error gives -1 even when values were stored before it. An end of data gives -1 only
    // if nothing matched; suppressed fields count as matches, so "%*d%d" on "7" returns 0.
    if (status < -1)
        return -1;
    if (status == -1 && matched == 0 && stored == 0)
        return -1;
    return stored;
}

// ---- Lines -------------------------------------------------------------------

int CInStream::getLine(char* buffer, int size)
{
    int stored = 0;
    int result;
    for (;;) {
        int c = getChar();
        // A last line without a line feed is still delivered, and the next call then answers -1.
        // An empty line answers 0, which tells it apart from the end.
        if (c == -1) {
            result = stored > 0 ? stored : -1;
            break;
        }
        if (c < 0) {
            result = -2;
            break;
        }
        if (c == '\r')
            continue;
        if (c == '\n') {
            result = stored;
            break;
        }
        // Extra characters are still read, so the next call starts at the next line: with size 4,
        // "abcdef" is stored as "abc" and the result is 3.
        if (stored < size - 1)
            buffer[stored++] = (char)c;
    }
    // Reached on the end of data and on errors too, so the buffer holds a terminated string
    // whatever the result.
    if (size > 0)
        buffer[stored] = 0;
    return result;
}

int CInStream::skipLine(int n)
{
    if (n <= 0)
        return 0;
    // Each line must end in a line feed to count; data that stops within a line gives -1.
    for (int i = 0; i < n; i++) {
        for (;;) {
            int c = getChar();
            if (c == -1)
                return -1;
            if (c < 0)
                return -2;
            if (c == '\n')
                break;
        }
    }
    return n;
}

// ---- Writing -----------------------------------------------------------------

int COutStream::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

namespace {

// The argument a directive takes, by its letter and length modifier.
enum EArgClass { kArgNone, kArgInt, kArgLong, kArgLongLong, kArgIntMax, kArgSize, kArgPtrdiff,
                 kArgDouble, kArgLongDouble, kArgPointer, kArgBad };

// Length modifiers, as written between the flags and the letter.
enum ELength { kLengthNone, kLengthChar, kLengthShort, kLengthLong, kLengthLongLong, kLengthIntMax,
               kLengthSize, kLengthPtrdiff, kLengthLongDouble, kLengthBad };

// The modifiers must match an entry exactly: "ll" is found, while "lh" is bad. No modifier is the
// empty first entry.
ELength parseLength(const char* modifiers)
{
    static const struct {
        const char* text;
        ELength length;
    } kLengths[] = {
        { "", kLengthNone },      { "hh", kLengthChar },    { "h", kLengthShort },
        { "l", kLengthLong },     { "ll", kLengthLongLong }, { "q", kLengthLongLong },
        { "j", kLengthIntMax },   { "z", kLengthSize },     { "t", kLengthPtrdiff },
        { "L", kLengthLongDouble },
    };
    for (const auto& l : kLengths) {
        if (!strcmp(modifiers, l.text))
            return l.length;
    }
    return kLengthBad;
}

// What the conversion letter with that length reads from the argument list;
// kArgBad for a pairing the formatter cannot honour at the argument's width.
EArgClass argumentOf(int letter, ELength length)
{
    if (letter == '%')
        return kArgNone;
    if (strchr("diouxXDO", letter)) {
        switch (length) {
        case kLengthNone:
        case kLengthChar:
        case kLengthShort:    return kArgInt;    // promoted to int on the way in
        case kLengthLong:     return kArgLong;
        case kLengthLongLong: return kArgLongLong;
        case kLengthIntMax:   return kArgIntMax;
        case kLengthSize:     return kArgSize;
        case kLengthPtrdiff:  return kArgPtrdiff;
        default:              return kArgBad;
        }
    }
    if (letter == 'c')
        return length == kLengthNone || length == kLengthLong ? kArgInt : kArgBad;
    if (strchr("efgEFG", letter)) {
        if (length == kLengthNone || length == kLengthLong)
            return kArgDouble;
        return length == kLengthLongDouble ? kArgLongDouble : kArgBad;
    }
    if (letter == 's')
        return length == kLengthNone || length == kLengthLong ? kArgPointer : kArgBad;
    if (letter == 'p')
        return length == kLengthNone ? kArgPointer : kArgBad;
    // The caller handles n itself and the tests above take the other letters it collects, which
    // leaves C.
    return length == kLengthNone ? kArgInt : kArgBad;   // C, a character of type wint_t
}

// The list comes by reference so that the caller's own position moves. Each case must read the
// type that was passed, or the arguments after it would be read from the wrong place.
void skipArgument(va_list& ap, EArgClass kind)
{
    switch (kind) {
    case kArgNone:
    case kArgBad:        break;
    case kArgInt:        (void)va_arg(ap, int); break;
    case kArgLong:       (void)va_arg(ap, long); break;
    case kArgLongLong:   (void)va_arg(ap, long long); break;
    case kArgIntMax:     (void)va_arg(ap, intmax_t); break;
    case kArgSize:       (void)va_arg(ap, size_t); break;
    case kArgPtrdiff:    (void)va_arg(ap, ptrdiff_t); break;
    case kArgDouble:     (void)va_arg(ap, double); break;
    case kArgLongDouble: (void)va_arg(ap, long double); break;
    case kArgPointer:    (void)va_arg(ap, void*); break;
    }
}

// Stores the count through the %n argument at the width its length names;
// false (nothing stored) for a length the formatter does not store at.
bool storeCount(va_list& ap, ELength length, int count)
{
    switch (length) {
    case kLengthNone:     *va_arg(ap, int*) = count; return true;
    case kLengthShort:    *va_arg(ap, short*) = (short)count; return true;
    case kLengthLong:     *va_arg(ap, long*) = count; return true;
    case kLengthLongLong: *va_arg(ap, long long*) = count; return true;
    case kLengthIntMax:   *va_arg(ap, intmax_t*) = count; return true;
    // No argument is taken here, so the caller has to stop: its list is no longer in step with the
    // format.
    default:              return false;
    }
}

} // namespace

int COutStream::vprintf(const char* format, va_list args)
{
    const int kDirectiveSize = 256;
    const int kTextSize = 2048;
    const int kBadConversion = -2;
    va_list ap;
    va_copy(ap, args);
    int written = 0;
    const char* f = format;
    int result = 0;
    while (*f) {
        if (*f != '%') {
            // Plain characters go out one at a time, and any status but 0 ends the output.
            int status = putChar((unsigned char)*f++);
            if (status != 0) {
                result = status;
                break;
            }
            written++;
            continue;
        }

        // Collect one directive up to its conversion letter, keeping its
        // length modifiers apart.
        char directive[kDirectiveSize];
        int length = 0;
        int letter = 0;
        int stars = 0;
        char modifiers[4];
        int modifierCount = 0;
        directive[length++] = *f++;
        // Stops one short of the array's size to leave room for the terminator. Flags, digits and
        // dots are copied without a check, since the formatter is the one to interpret them.
        while (*f && length < kDirectiveSize - 1) {
            char c = *f++;
            directive[length++] = c;
            if (strchr("diouxDOXcCefgEFGpsn%", c)) {
                letter = c;
                break;
            }
            if (c == '*') {
                // Each star takes an int argument ahead of the value, so "%*.*f" uses two ints and
                // then a double.
                stars++;
            } else if (strchr("hlLqjzt", c)) {
                // The count goes on past what the array holds; three or more modifiers are then
                // treated as a bad length.
                if (modifierCount < 3)
                    modifiers[modifierCount] = c;
                modifierCount++;
            }
        }
        directive[length] = 0;
        modifiers[modifierCount < 3 ? modifierCount : 3] = 0;
        ELength lengthModifier = modifierCount < 3 ? parseLength(modifiers) : kLengthBad;

        if (!letter) {
            // An unfinished directive is written as it stands.
            int n = write(directive, length);
            if (n < 0) {
                result = n;
                break;
            }
            written += n;
            continue;
        }

        if (letter == 'n') {
            // The ints of any stars come before the pointer in the list and must be passed over to
            // reach it.
            for (int i = 0; i < stars; i++)
                skipArgument(ap, kArgInt);
            if (!storeCount(ap, lengthModifier, written)) {
                result = kBadConversion;
                break;
            }
            continue;
        }

        // Checked before formatting, so a bad pairing writes nothing of its directive.
        EArgClass kind = argumentOf(letter, lengthModifier);
        if (kind == kArgBad) {
            result = kBadConversion;
            break;
        }
        // D and O are the int conversions d and o, which the C library's
        // formatter does not know by their capital letters.
        if (letter == 'D' || letter == 'O')
            directive[length - 1] = (char)(letter - 'A' + 'a');

        char text[kTextSize];
        // The formatter gets a copy because a va_list cannot be relied on after another function
        // has read from it. ap still stands before this directive's arguments and is moved on
        // separately below.
        va_list copy;
        va_copy(copy, ap);
        int n = std::__zevi_vsprintf(text, kTextSize, directive, copy);
        va_end(copy);
        if (n < 0) {
            result = kBadConversion;
            break;
        }
        // A result of 3000 is cut to 2047, the most characters the buffer holds beside its
        // terminator.
        if (n >= kTextSize)
            n = kTextSize - 1;
        int w = write(text, n);
        if (w < 0) {
            result = w;
            break;
        }
        // Adds what the stream reports as written, which may be less than n.
        written += w;

        // Move the real argument list past what the directive took.
        for (int i = 0; i < stars; i++)
            skipArgument(ap, kArgInt);
        // kind was chosen from the same letter and length as the directive, so this passes exactly
        // the value just formatted; "%%" has none to pass.
        skipArgument(ap, kind);
    }
    va_end(ap);
    // A failure replaces the count, though the output written before it stays in the stream.
    return result != 0 ? result : written;
}

template <typename T>
static bool readBinaryValue(CInStream& in, T* value)
{
    // Read into a local first, so a short read leaves the caller's value untouched.
    T v;
    if (in.read(&v, 4) != 4)
        return false;
    FixBytes(v);
    *value = v;
    return true;
}

bool readBinary(CInStream& in, s32* value) { return readBinaryValue(in, value); }
bool readBinary(CInStream& in, u32* value) { return readBinaryValue(in, value); }
bool readBinary(CInStream& in, f32* value) { return readBinaryValue(in, value); }
