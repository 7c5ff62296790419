#include "core/text/reader_writer.h"

#include <string.h>

#include <typeinfo>

#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"
#include "core/text/textline.h"

DynamicString gIgnoreErrMsg;

namespace {

// Letters, digits and _ - . [ ], by the unsigned byte.
struct SNameChars {
    bool table[256];
    constexpr SNameChars() : table()
    {
        for (int c = 0; c < 256; c++)
            table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.' || c == '[' || c == ']';
    }
};
constexpr SNameChars kNameChars;

bool isNameChar(int c)
{
    return kNameChars.table[(u8)c];
}

// Bounds of the trimmed text [*start, *end).
void trimBounds(const char* s, int n, int* start, int* end)
{
    int a = 0, b = n;
    while (a < b && isWhiteSpace(s[a]))
        a++;
    while (b > a && isWhiteSpace(s[b - 1]))
        b--;
    *start = a;
    *end = b;
}

// "< name >" / "</ name >" / "name =" on the trimmed tag text. The name runs
// to the first character that ends it; the form must then be complete.
int parseTagText(const char* text, char* name, int nameSize)
{
    const char* p = text;
    int kind;
    const char* stop;
    if (*p == '<') {
        p++;
        if (*p == '/') {
            kind = eRWTagBlockEnd;
            p++;
            stop = ">";
        } else {
            kind = eRWTagBlockStart;
            stop = "/>";
        }
        while (isWhiteSpace(*p))
            p++;
    } else {
        kind = eRWTagProperty;
        stop = " =";
    }
    int n = 0;
    while (*p && !strchr(stop, *p)) {
        if (n < nameSize - 1)
            name[n++] = *p;
        p++;
    }
    name[n] = 0;
    if (n == 0)
        return eRWTagError;
    while (isWhiteSpace(*p))
        p++;
    char closing = kind == eRWTagProperty ? '=' : '>';
    if (*p != closing || p[1] != 0)
        return eRWTagError;
    return kind;
}

} // namespace

// ---- CRWBase -------------------------------------------------------------------

CRWBase::CRWBase() : depth(0), propertyOpen(false), failed(false)
{
    memset(stack, 0, sizeof stack);
}

bool CRWBase::isValidName(const char* name)
{
    int n = 0;
    for (const char* p = name; *p; p++, n++) {
        if (!isNameChar((u8)*p) || n >= kRWMaxNameLength)
            return false;
    }
    return n > 0;
}

void CRWBase::push(const char* name)
{
    if (depth >= kRWMaxDepth)
        return;
    // Names are checked to fit; a longer text is cut at the slot's size.
    const size_t n = strnlen(name, kRWMaxNameLength);
    memcpy(stack[depth], name, n);
    stack[depth][n] = 0;
    depth++;
}

void CRWBase::pop()
{
    if (depth <= 0)
        return;
    depth--;
    stack[depth][0] = 0;
}

// ---- CReader -------------------------------------------------------------------

namespace {

// The reader's two ways to the bytes, with the stream's own answers: a
// character, -1 at the end, below -1 on a stream error.
class CStreamBytes {
public:
    explicit CStreamBytes(CInStream& in) : in(in) {}
    int get() { return in.getChar(); }
    int peek() { return in.peek(); }
    void finish() {}

private:
    CInStream& in;
};

// A memory stream's bytes read in place from its position; finish puts the
// position back into the stream.
class CMemoryBytes {
public:
    explicit CMemoryBytes(CInStreamMemory& in) : in(in), data(in.getBuffer()), size(in.getSize()), pos(in.tell()) {}
    int get() { return pos < size ? data[pos++] : -1; }
    int peek() { return pos < size ? data[pos] : -1; }
    void finish() { in.seek(pos, 0); }
    // The bytes from the position to the end, and a move past n of them.
    const u8* here() const { return data + pos; }
    const u8* end() const { return data + size; }
    void skip(int n) { pos += n; }

private:
    CInStreamMemory& in;
    const u8* data;
    int size;
    int pos;
};

template <class TBytes>
int skipWhiteIn(TBytes& src)
{
    for (;;) {
        int c = src.peek();
        if (c == -1)
            return 0;
        if (c < 0)
            return -1;
        if (!isWhiteSpace(c))
            return 1;
        src.get();
    }
}

// The common tag forms ("name =", "<name>", "</name>" with the blanks the
// general scan allows) read in place: the kind, with the name and the bytes
// used up to the closing sign; 0 for anything else, which the general scan
// then reads from the same place, so its answers and messages stay its own.
int quickTag(const u8* p, const u8* end, char* name, int* used)
{
    const u8* start = p;
    int kind = eRWTagProperty;
    if (p < end && *p == '<') {
        p++;
        kind = eRWTagBlockStart;
        if (p < end && *p == '/') {
            p++;
            kind = eRWTagBlockEnd;
        }
        while (p < end && isWhiteSpace(*p))
            p++;
    }
    const u8* first = p;
    while (p < end && p - first <= kRWMaxNameLength && isNameChar(*p))
        p++;
    int n = (int)(p - first);
    if (n == 0 || n > kRWMaxNameLength || p == end)
        return 0;
    if (kind == eRWTagProperty) {
        // The name ends at a blank or the sign; blanks of any kind may then
        // come before the sign.
        if (*p == ' ') {
            while (p < end && isWhiteSpace(*p))
                p++;
            if (p == end)
                return 0;
        }
        if (*p != '=')
            return 0;
    } else if (*p != '>') {
        return 0;
    }
    p++;
    if (p - start > kRWLineBufferSize)
        return 0;
    memcpy(name, first, n);
    name[n] = 0;
    *used = (int)(p - start);
    return kind;
}

template <class TBytes>
int quickTagIn(TBytes&, char*)
{
    return 0;
}

int quickTagIn(CMemoryBytes& src, char* name)
{
    int used = 0;
    int kind = quickTag(src.here(), src.end(), name, &used);
    if (kind)
        src.skip(used);
    return kind;
}

// readTextLineFrom; a memory stream's line that needs no carriage return
// dropped and fits is found and copied whole.
template <class TBytes>
int readLineIn(TBytes& src, char* buf, int size)
{
    return readTextLineFrom(src, buf, size);
}

int readLineIn(CMemoryBytes& src, char* buf, int size)
{
    const u8* p = src.here();
    const u8* end = src.end();
    const u8* feed = (const u8*)memchr(p, '\n', end - p);
    const u8* stop = feed ? feed : end;
    int n = (int)(stop - p);
    if (n == 0 || n >= size || memchr(p, '\r', n))
        return readTextLineFrom(src, buf, size);
    memcpy(buf, p, n);
    buf[n] = 0;
    src.skip(feed ? n + 1 : n);
    return n;
}

// The tag from the first character that is not white space: its name into
// name (kRWLineBufferSize bytes) and its kind.
template <class TBytes>
int scanTag(TBytes& src, char* name, String& err)
{
    int s = skipWhiteIn(src);
    if (s == 0) {
        err = "End of file";
        return eRWTagNone;
    }
    if (s < 0) {
        err = "Stream error";
        return eRWTagError;
    }
    if (int kind = quickTagIn(src, name))
        return kind;
    // A line may fill the buffer to its last character, which the tag's
    // '=' or '>' can be: one more byte holds the terminator.
    char buf[kRWLineBufferSize + 1];
    int n = 0;
    for (;;) {
        if (n == kRWLineBufferSize) {
            err.printf("Line too long. %d characters allowed.", (int)kRWLineBufferSize);
            return eRWTagTooLong;
        }
        int c = src.get();
        if (c == -1)
            break;
        if (c < 0) {
            err = "Stream error";
            return eRWTagError;
        }
        buf[n++] = (char)c;
        if (c == '=' || c == '>')
            break;
    }
    int a, b;
    trimBounds(buf, n, &a, &b);
    buf[b] = 0;
    const char* text = buf + a;
    if (memchr(text, 0, b - a)) {
        err = "No valid tag information found on the line ().";
        return eRWTagError;
    }
    int kind = parseTagText(text, name, kRWLineBufferSize);
    if (kind == eRWTagError) {
        err.printf("No valid tag information found on the line (%s).", text);
        return eRWTagError;
    }
    if (!CRWBase::isValidName(name)) {
        err.printf("Invalid character in tag (%s).", name);
        return eRWTagError;
    }
    return kind;
}

// The unescaped text of a value, built in the reader's block, which grows
// as needed. Should it fail to grow, the rest of the value is dropped.
class CValueText {
public:
    CValueText(u8*& block, int& capacity) : block(block), capacity(capacity), n(0) {}

    void put(int c)
    {
        if (n == capacity && !grow())
            return;
        block[n++] = (u8)c;
    }
    int size() const { return n; }
    // Room for more bytes at once, which putReserved then takes; false when
    // the block cannot grow that far (put then drops what does not fit).
    bool reserve(int more)
    {
        while (capacity - n < more) {
            if (!grow())
                return false;
        }
        return true;
    }
    void putReserved(int c) { block[n++] = (u8)c; }
    void appendReserved(const char* text, int count)
    {
        memcpy(block + n, text, count);
        n += count;
    }

private:
    bool grow()
    {
        const int wanted = capacity < 256 ? 256 : capacity * 2;
        if (wanted <= capacity)
            return false;
        u8* bigger = (u8*)ourRealloc(block, wanted);
        if (!bigger)
            return false;
        block = bigger;
        capacity = wanted;
        return true;
    }

    u8*& block;
    int& capacity;
    int n;
};

// Set for the backslash and the characters a value may not hold unescaped.
struct SValueSigns {
    bool table[256];
    constexpr SValueSigns() : table()
    {
        const char signs[] = "\\<=>\t\n\"";
        for (int i = 0; i < (int)sizeof signs; i++)   // the terminating 0 too
            table[(u8)signs[i]] = true;
    }
};
constexpr SValueSigns kValueSignTable;
constexpr const bool* kValueSign = kValueSignTable.table;

// The value from the stream's position, unescaped into text; false with the
// reason in err.
template <class TBytes>
bool collectValue(TBytes& src, CValueText& collected, String& err)
{
    int s = skipWhiteIn(src);
    if (s <= 0) {
        err = s == 0 ? "End of file." : "Stream error.";
        return false;
    }
    bool multiLine = false;
    if (src.peek() == '<') {
        multiLine = true;
        src.get();
        s = skipWhiteIn(src);
        if (s <= 0) {
            err = s == 0 ? "End of file." : "Stream error.";
            return false;
        }
    }

    char line[kRWLineBufferSize];
    bool hadLine = false;
    for (bool closing = false; !closing;) {
        int n = readLineIn(src, line, kRWLineBufferSize);
        if (n == kTextLineTooLong) {
            err.printf("Too may chars on a single line. %d chars allowed.", (int)kRWLineBufferSize);
            return false;
        }
        if (n < 0) {
            // A multi-line value must end in its closing line.
            if (n == kTextLineEnd && !multiLine) {
                n = 0;
                line[0] = 0;
            } else {
                err = n == kTextLineEnd ? "End of file." : "Stream error.";
                return false;
            }
        }
        if (!multiLine) {
            closing = true;
        } else if (n > 0 && line[n - 1] == '>') {
            closing = true;
            line[--n] = 0;
        }
        int a, b;
        trimBounds(line, n, &a, &b);
        if (b - a == 2 && line[a] == '"' && line[a + 1] == '"') {
            if (hadLine)
                collected.put('\n');
            hadLine = true;
            continue;
        }
        if (b - a >= 2 && line[a] == '"' && line[b - 1] == '"') {
            a++;
            b--;
        }
        // A line with text joins the one before after a line feed, unless
        // it is a lone backslash, which is dropped.
        if (b > a && hadLine && !closing && !(b - a == 1 && line[a] == '\\'))
            collected.put('\n');
        // The line's text at most.
        const bool roomy = collected.reserve(b - a);
        for (int i = a; i < b; i++) {
            int c = (u8)line[i];
            if (!kValueSign[c]) {
                // A run of characters that need no look goes over whole.
                int run = i + 1;
                while (run < b && !kValueSign[(u8)line[run]])
                    run++;
                if (roomy) {
                    collected.appendReserved(line + i, run - i);
                    i = run - 1;
                    continue;
                }
            } else if (c == '\\') {
                if (i + 1 >= b)
                    break;   // a backslash ending the line is dropped
                int e = (u8)line[++i];
                switch (e) {
                case 't': c = '\t'; break;
                case '"': case '\\': case '/': case '<': case '>': case '=': c = e; break;
                default:
                    err.printf("Invalid escape character (%c).", e);
                    return false;
                }
            } else {
                err = "Unexpected character in value";
                return false;
            }
            if (roomy)
                collected.putReserved(c);
            else
                collected.put(c);
        }
        if (b > a)
            hadLine = true;
    }
    return true;
}

} // namespace

CReader::CReader(CInStream& in)
    : in(&in), memory(typeid(in) == typeid(CInStreamMemory) ? static_cast<CInStreamMemory*>(&in) : nullptr),
      valueText(nullptr), valueCapacity(0)
{
}

CReader::~CReader()
{
    value.close();
    if (valueText)
        ourFree(valueText);
}

int CReader::readTagName(char* name, String& err)
{
    name[0] = 0;
    if (propertyOpen) {
        err = "Property stream already in use";
        return eRWTagPropertyOpen;
    }
    int e = in->eof();
    if (e > 0) {
        err = "End of file";
        return eRWTagNone;
    }
    if (e < 0) {
        err = "Stream is empty";
        return eRWTagNone;
    }
    int kind;
    if (memory) {
        CMemoryBytes src(*memory);
        kind = scanTag(src, name, err);
        src.finish();
    } else {
        CStreamBytes src(*in);
        kind = scanTag(src, name, err);
    }
    if (kind <= 0)
        name[0] = 0;
    return kind;
}

int CReader::readTag(String& tag, String& err)
{
    char name[kRWLineBufferSize];
    int kind = readTagName(name, err);
    // Assigned once: the tag keeps its block when the name's length is its own.
    tag = name;
    return kind;
}

int CReader::peek(String& tag, String& err)
{
    int position = in->tell();
    int kind = readTag(tag, err);
    in->seek(position, 0);
    return kind;
}

int CReader::peekTagName(char* name, String& err)
{
    int position = in->tell();
    int kind = readTagName(name, err);
    in->seek(position, 0);
    return kind;
}

bool CReader::beginBlock(const char* name, String& err)
{
    char found[kRWLineBufferSize];
    err = "";
    int kind = readTagName(found, err);
    if (kind != eRWTagBlockStart) {
        if (err.isEmpty())
            err.printf("Expected block start but instead found '%s'", found);
        return false;
    }
    if (name && __zevi_stricmp(name, found) != 0) {
        err.printf("Expected block '%s' but found block '%s'", name, found);
        return false;
    }
    if (depth >= kRWMaxDepth) {
        err = "Hierarchy is too deep. Please reconsider organization.";
        return false;
    }
    push(found);
    return true;
}

bool CReader::endBlock(String& err)
{
    if (propertyOpen) {
        err = "Property stream already in use";
        return false;
    }
    if (depth <= 0) {
        err = "No block to close";
        return false;
    }
    char tag[kRWLineBufferSize];
    for (;;) {
        int kind = peekTagName(tag, err);
        if (kind == eRWTagProperty) {
            if (!beginProperty(err))
                return false;
            endProperty(err);
        } else if (kind == eRWTagBlockStart) {
            if (!skip(err))
                return false;
        } else if (kind == eRWTagBlockEnd) {
            readTagName(tag, err);
            pop();
            return true;
        } else {
            return false;
        }
    }
}

bool CReader::readValue(String& err)
{
    if (propertyOpen) {
        err = "Property stream already in use";
        return false;
    }
    int e = in->eof();
    if (e != 0) {
        err = e > 0 ? "End of file." : "Stream error";
        return false;
    }
    // The text is rebuilt in the block the previous value read.
    value.close();
    CValueText collected(valueText, valueCapacity);
    bool ok;
    if (memory) {
        CMemoryBytes src(*memory);
        ok = collectValue(src, collected, err);
        src.finish();
    } else {
        CStreamBytes src(*in);
        ok = collectValue(src, collected, err);
    }
    if (!ok)
        return false;
    // An empty value is an open stream at its end, not a closed one.
    static const u8 kNothing = 0;
    if (collected.size() > 0)
        value.open(valueText, collected.size());
    else
        value.open(&kNothing, 0);
    return true;
}

CInStream* CReader::beginProperty(String& err)
{
    char tag[kRWLineBufferSize];
    int kind = readTagName(tag, err);
    if (kind != eRWTagProperty) {
        err = "Next thing is not a property";
        return nullptr;
    }
    DynamicString why;
    if (!readValue(why)) {
        err.printf("Failed to read value for tag \"%s\". %s", tag, (const char*)why);
        return nullptr;
    }
    propertyOpen = true;
    return &value;
}

bool CReader::endProperty(String& err)
{
    if (!propertyOpen) {
        err = "Wasn't reading a property";
        return false;
    }
    value.close();
    propertyOpen = false;
    return true;
}

bool CReader::expectPropertyTag(const char* name, String& err)
{
    char tag[kRWLineBufferSize];
    DynamicString why;
    int kind = readTagName(tag, why);
    if (kind != eRWTagProperty) {
        err.printf("Parse error. Next item is not a property. %s", (const char*)why);
        return false;
    }
    if (name && __zevi_stricmp(name, tag) != 0) {
        err.printf("Tag mis-match, found (\"%s\"), expecting (\"%s\")", tag, name);
        return false;
    }
    if (!readValue(why)) {
        err.printf("Failed to parse the value. %s", (const char*)why);
        return false;
    }
    return true;
}

bool CReader::skip(String& err)
{
    char tag[kRWLineBufferSize];
    int kind = peekTagName(tag, err);
    if (kind == eRWTagProperty) {
        if (!beginProperty(err))
            return false;
        return endProperty(err);
    }
    if (kind != eRWTagBlockStart) {
        err = "Next item is neither a block start nor a property";
        return false;
    }
    // Nesting is counted here, not on the name stack, so skipping has no depth limit.
    readTagName(tag, err);
    int open = 1;
    while (open > 0) {
        kind = peekTagName(tag, err);
        if (kind == eRWTagNone)
            return true;
        if (kind == eRWTagProperty) {
            if (!beginProperty(err))
                return false;
            endProperty(err);
        } else if (kind == eRWTagBlockStart || kind == eRWTagBlockEnd) {
            readTagName(tag, err);
            open += kind == eRWTagBlockStart ? 1 : -1;
        } else {
            return false;
        }
    }
    return true;
}

// ---- CWriter -------------------------------------------------------------------

CWriter::CWriter(COutStream& out) : out(&out) {}

CWriter::~CWriter()
{
    if (depth > 0 && !failed)
        GTFO("Not all blocks were closed before dying.");
}

bool CWriter::fail(String& err, const char* message)
{
    err = message;
    failed = true;
    return false;
}

void CWriter::getIndentString(String& out, int depth)
{
    char tabs[kRWMaxDepth + 1];
    if (depth < 0)
        depth = 0;
    if (depth > kRWMaxDepth)
        depth = kRWMaxDepth;
    memset(tabs, '\t', depth);
    tabs[depth] = 0;
    out = tabs;
}

bool CWriter::beginBlock(const char* name, String& err)
{
    if (failed) {
        err = "The stream failed on previous call";
        return false;
    }
    if (!name || !isValidName(name)) {
        err.printf("Invalid tag (%s).", name ? name : "");
        failed = true;
        return false;
    }
    if (depth >= kRWMaxDepth)
        return fail(err, "Hierarchy is too deep. Please reconsider organization.");
    if (propertyOpen)
        return fail(err, "Previous property wasn't closed");
    FastString indent;
    getIndentString(indent, depth);
    if (out->printf("%s<%s>\n", (const char*)indent, name) < 0)
        return fail(err, "Stream error");
    push(name);
    return true;
}

bool CWriter::endBlock(String& err)
{
    if (failed) {
        err = "The stream failed on previous call";
        return false;
    }
    if (depth <= 0)
        return fail(err, "No block to close");
    if (propertyOpen)
        return fail(err, "Previous property wasn't closed");
    FastString indent;
    getIndentString(indent, depth - 1);
    char name[kRWMaxNameLength + 1];
    strcpy(name, stack[depth - 1]);
    pop();
    if (out->printf("%s</%s>\n", (const char*)indent, name) < 0)
        return fail(err, "Stream error");
    return true;
}

COutStream* CWriter::beginProperty(const char* name, String& err)
{
    if (failed) {
        err = "The stream failed on previous call";
        return nullptr;
    }
    if (depth >= kRWMaxDepth) {
        fail(err, "Hierarchy too deep. Please reconsider organization");
        return nullptr;
    }
    if (propertyOpen) {
        fail(err, "Please property was never closed");
        return nullptr;
    }
    if (!name || !isValidName(name)) {
        err.printf("Invalid tag (%s).", name ? name : "");
        failed = true;
        return nullptr;
    }
    propertyOpen = true;
    push(name);
    value.close();
    return &value;
}

namespace {

// Builds the escaped value text line by line. A line is quoted when it is
// empty or has white space at either end (trimming would lose it), and also
// when it ends in an escaped ">": the reader closes a multi-line value at the
// first line ending in ">", so such a line must not end in it.
class CValueEscaper {
public:
    CValueEscaper(COutStream& text, const char* indent, int indentLength)
        : text(text), indent(indent), indentLength(indentLength), n(0), lines(0), tooLong(false) {}

    void add(int c)
    {
        if (c == '\n') {
            finishLine(false);
            return;
        }
        if (c == '<' || c == '=' || c == '>' || c == '\\' || c == '"') {
            put('\\');
            put((char)c);
        } else if (c == '\t') {
            put('\\');
            put('t');
        } else {
            put((char)c);
        }
    }

    // last: the value ends with this line.
    void finishLine(bool last)
    {
        bool multiLine = lines > 0 || !last;
        if (lines > 0) {
            text.putChar('\n');
            text.write(indent, indentLength);
            text.putChar('\t');
        }
        bool quote = n == 0 || isWhiteSpace(buf[0]) || isWhiteSpace(buf[n - 1]) || (multiLine && buf[n - 1] == '>');
        // The reader's line holds the indentation, the tab and the quotes too.
        if (n + (quote ? 2 : 0) + indentLength + 1 > kRWLineBufferSize - 1)
            tooLong = true;
        if (quote)
            text.putChar('"');
        text.write(buf, n);
        if (quote)
            text.putChar('"');
        n = 0;
        lines++;
    }

    bool isMultiLine() const { return lines > 1; }
    bool overflowed() const { return tooLong; }

private:
    void put(char c)
    {
        if (n < kRWLineBufferSize)
            buf[n++] = c;
        else
            tooLong = true;
    }

    COutStream& text;
    const char* indent;
    int indentLength;
    char buf[kRWLineBufferSize];
    int n;
    int lines;
    bool tooLong;
};

} // namespace

bool CWriter::endProperty(String& err)
{
    if (failed) {
        err = "The stream failed on previous call";
        return false;
    }
    if (depth <= 0)
        return fail(err, "No property to end");
    if (!propertyOpen)
        return fail(err, "Property was never started");
    char name[kRWMaxNameLength + 1];
    strcpy(name, stack[depth - 1]);
    pop();
    propertyOpen = false;

    CInStreamMemory raw;
    value.detachToInStreamMemory(raw);
    FastString indent;
    getIndentString(indent, depth);
    COutStreamMemory text;
    CValueEscaper escaper(text, indent, indent.length());
    for (int c; (c = raw.getChar()) >= 0;) {
        // A carriage return or a NUL cannot be carried by the text: the reader
        // drops the one and stops at the other.
        if (c == '\r' || c == 0)
            return fail(err, "Unexpected character in value");
        escaper.add(c);
    }
    escaper.finishLine(true);
    if (escaper.overflowed()) {
        err.printf("Too may chars on a single line. %d chars allowed.", (int)kRWLineBufferSize);
        failed = true;
        return false;
    }
    int r;
    if (escaper.isMultiLine())
        r = out->printf("%s%s = <\n\t%s", (const char*)indent, name, (const char*)indent);
    else
        r = out->printf("%s%s = ", (const char*)indent, name);
    if (r >= 0 && text.getSize() > 0)
        r = out->write(text.getBuffer(), text.getSize());
    if (r >= 0)
        r = escaper.isMultiLine() ? out->printf("\n%s>\n", (const char*)indent) : out->putChar('\n');
    if (r < 0)
        return fail(err, "Stream error");
    return true;
}
