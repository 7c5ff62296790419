#include "core/text/reader_writer.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "core/text/textline.h"

DynamicString gIgnoreErrMsg;

namespace {

bool isNameChar(int c)
{
    return isCharType(c, kCharAlpha | kCharDigit) || c == '_' || c == '-' || c == '.' || c == '[' || c == ']';
}

// Skips white space: 1 at a character, 0 at the end, -1 on a stream error.
int skipWhite(CInStream& in)
{
    for (;;) {
        int c = in.peek();
        if (c == -1)
            return 0;
        if (c < 0)
            return -1;
        if (!isWhiteSpace(c))
            return 1;
        in.getChar();
    }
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
    strncpy(stack[depth], name, kRWMaxNameLength);
    stack[depth][kRWMaxNameLength] = 0;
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

CReader::CReader(CInStream& in) : in(&in) {}

CReader::~CReader()
{
    value.close();
}

int CReader::readTag(String& tag, String& err)
{
    tag = "";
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
    int s = skipWhite(*in);
    if (s == 0) {
        err = "End of file";
        return eRWTagNone;
    }
    if (s < 0) {
        err = "Stream error";
        return eRWTagError;
    }
    char buf[kRWLineBufferSize];
    int n = 0;
    for (;;) {
        if (n == kRWLineBufferSize) {
            err.printf("Line too long. %d characters allowed.", (int)kRWLineBufferSize);
            return eRWTagTooLong;
        }
        int c = in->getChar();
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
    if ((int)strlen(text) != b - a) {
        err = "No valid tag information found on the line ().";
        return eRWTagError;
    }
    char name[kRWLineBufferSize];
    int kind = parseTagText(text, name, sizeof name);
    if (kind == eRWTagError) {
        err.printf("No valid tag information found on the line (%s).", text);
        return eRWTagError;
    }
    if (!isValidName(name)) {
        err.printf("Invalid character in tag (%s).", name);
        return eRWTagError;
    }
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

bool CReader::beginBlock(const char* name, String& err)
{
    FastString found;
    err = "";
    int kind = readTag(found, err);
    if (kind != eRWTagBlockStart) {
        if (err.isEmpty())
            err.printf("Expected block start but instead found '%s'", (const char*)found);
        return false;
    }
    if (name && __zevi_stricmp(name, found) != 0) {
        err.printf("Expected block '%s' but found block '%s'", name, (const char*)found);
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
    FastString tag;
    for (;;) {
        int kind = peek(tag, err);
        if (kind == eRWTagProperty) {
            if (!beginProperty(err))
                return false;
            endProperty(err);
        } else if (kind == eRWTagBlockStart) {
            if (!skip(err))
                return false;
        } else if (kind == eRWTagBlockEnd) {
            readTag(tag, err);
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
    int s = skipWhite(*in);
    if (s <= 0) {
        err = s == 0 ? "End of file." : "Stream error.";
        return false;
    }
    bool multiLine = false;
    if (in->peek() == '<') {
        multiLine = true;
        in->getChar();
        s = skipWhite(*in);
        if (s <= 0) {
            err = s == 0 ? "End of file." : "Stream error.";
            return false;
        }
    }

    COutStreamMemory collected;
    char line[kRWLineBufferSize];
    bool ok = true;
    bool hadLine = false;
    for (bool closing = false; !closing;) {
        int n = readTextLine(*in, line, kRWLineBufferSize);
        if (n == -3) {
            err.printf("Too may chars on a single line. %d chars allowed.", (int)kRWLineBufferSize);
            ok = false;
            break;
        }
        if (n < 0) {
            // A multi-line value must end in its closing line.
            if (n == -1 && !multiLine) {
                n = 0;
                line[0] = 0;
            } else {
                err = n == -1 ? "End of file." : "Stream error.";
                ok = false;
                break;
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
                collected.putChar('\n');
            hadLine = true;
            continue;
        }
        if (b - a >= 2 && line[a] == '"' && line[b - 1] == '"') {
            a++;
            b--;
        }
        bool first = true;
        for (int i = a; i < b && ok; i++) {
            int c = (u8)line[i];
            if (c == '\\') {
                if (i + 1 >= b)
                    break;   // a backslash ending the line is dropped
                int e = (u8)line[++i];
                switch (e) {
                case 't': c = '\t'; break;
                case '"': case '\\': case '/': case '<': case '>': case '=': c = e; break;
                default:
                    err.printf("Invalid escape character (%c).", e);
                    ok = false;
                    continue;
                }
            } else if (c == '<' || c == '=' || c == '>' || c == '\t' || c == '\n' || c == '"' || c == 0) {
                err = "Unexpected character in value";
                ok = false;
                continue;
            }
            if (first) {
                if (hadLine && !closing)
                    collected.putChar('\n');
                first = false;
            }
            collected.putChar((u8)c);
        }
        if (!ok)
            break;
        if (b > a)
            hadLine = true;
    }
    if (!ok)
        return false;
    collected.detachToInStreamMemory(value);
    // An empty value is an open stream at its end, not a closed one.
    static const u8 kNothing = 0;
    if (!value.ok())
        value.open(&kNothing, 0);
    return true;
}

CInStream* CReader::beginProperty(String& err)
{
    FastString tag;
    int kind = readTag(tag, err);
    if (kind != eRWTagProperty) {
        err = "Next thing is not a property";
        return nullptr;
    }
    DynamicString why;
    if (!readValue(why)) {
        err.printf("Failed to read value for tag \"%s\". %s", (const char*)tag, (const char*)why);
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
    FastString tag;
    DynamicString why;
    int kind = readTag(tag, why);
    if (kind != eRWTagProperty) {
        err.printf("Parse error. Next item is not a property. %s", (const char*)why);
        return false;
    }
    if (name && __zevi_stricmp(name, tag) != 0) {
        err.printf("Tag mis-match, found (\"%s\"), expecting (\"%s\")", (const char*)tag, name);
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
    FastString tag;
    int kind = peek(tag, err);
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
    readTag(tag, err);
    int open = 1;
    while (open > 0) {
        kind = peek(tag, err);
        if (kind == eRWTagNone)
            return true;
        if (kind == eRWTagProperty) {
            if (!beginProperty(err))
                return false;
            endProperty(err);
        } else if (kind == eRWTagBlockStart || kind == eRWTagBlockEnd) {
            readTag(tag, err);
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
