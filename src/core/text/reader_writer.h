// Block and property text: a tree of named blocks holding named properties,
// the form of levels, sections, entity definitions, cinematics, camera paths,
// AI nodes and the developer menu's pages.
//
//     <actor>
//         name = Door01
//         pos = 1, 2.5, 0
//         note = <
//             first line
//             "  indented second line"
//         >
//     </actor>
//
// Tag names are 1 to 64 letters, digits and the characters _ - . [ ],
// compared ignoring case. A value is the rest of the line after "=", or the
// lines between "= <" and a line ending in ">". Each value line is trimmed;
// a line inside double quotes keeps its outer white space; a backslash
// escapes the letter t (a tab) and the characters " / < > = and itself.
// There are no comments.
//
// CReader walks the text from any input stream and hands each value over as
// a small memory stream; CWriter produces the same text. Both report every
// problem in the caller's String; nothing here is fatal except destroying a
// writer with blocks still open.
#pragma once

#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"

class CVector;
class CEulerAngles;
class CTextDepotTag;
enum {
    kRWMaxDepth = 16,          // open blocks and the open property together
    kRWMaxNameLength = 64,
    kRWLineBufferSize = 2048,  // a tag or one value line holds at most 2047 characters
};

// Results of CReader::peek and the tag scan.
enum ERWTag {
    eRWTagBlockStart = 2,
    eRWTagBlockEnd = 3,
    eRWTagProperty = 4,
    eRWTagNone = 0,            // end of the input, or the stream is not open
    eRWTagTooLong = -1,
    eRWTagPropertyOpen = -2,
    eRWTagError = -3,
};

class CRWBase {
public:
    virtual ~CRWBase() {}

    // Whether the text is a valid tag name.
    static bool isValidName(const char* name);

    // ---- Typed values ---------------------------------------------------------
    // Each reader converts the raw value text of a property (its first line)
    // and each writer puts out the text of a value; 1 on success, 0 with a
    // message in err.
    static int readText_int(CInStream& in, int* value, String& err);
    static int writeText_int(COutStream& out, const int* value, String& err);
    static int readText_unsigned(CInStream& in, unsigned* value, String& err);
    static int writeText_unsigned(COutStream& out, const unsigned* value, String& err);
    static int readText_float(CInStream& in, float* value, String& err);
    static int writeText_float(COutStream& out, const float* value, String& err);
    // True exactly when the integer read is above 0.
    static int readText_bool(CInStream& in, bool* value, String& err);
    static int writeText_bool(COutStream& out, const bool* value, String& err);
    // buf holds maxLen + 1 bytes.
    static int readText_cstring(CInStream& in, char* buf, int maxLen, String& err);
    static int writeText_cstring(COutStream& out, const char* text, String& err);
    static int readText_String(CInStream& in, String* value, String& err);
    static int writeText_String(COutStream& out, const String* value, String& err);
    static int readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& err);
    static int writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& err);
    // "x, y, z"; non-finite components are refused on reading and written as
    // zeros (with a note in err) on writing.
    static int readText_CVector(CInStream& in, CVector* value, String& err);
    static int writeText_CVector(COutStream& out, const CVector* value, String& err);
    // "heading, pitch, bank" in degrees; with wrap each angle is brought
    // into one turn around zero.
    static int readText_CEulerAngles(CInStream& in, CEulerAngles* value, bool wrap, String& err);
    static int writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& err);
    // The text forms of the later libraries' types (models, textures, colour
    // tracks, events, actor handles) are declared beside those types, in the
    // same form.

protected:
    CRWBase();
    void push(const char* name);
    void pop();

    char stack[kRWMaxDepth][kRWMaxNameLength + 1];
    int depth;
    bool propertyOpen;
    bool failed;   // the writer's latch
};

class CReader : public CRWBase {
public:
    explicit CReader(CInStream& in);
    ~CReader() override;
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    // The kind of the next item and its name, without consuming anything.
    int peek(String& tag, String& err);
    // Consumes a block start. With a name, a block of another name is refused.
    bool beginBlock(const char* name, String& err);
    // Skips what is left of the current block and consumes its end.
    bool endBlock(String& err);
    // Consumes a property and answers its value stream (owned by the reader,
    // valid until endProperty); null on failure.
    CInStream* beginProperty(String& err);
    bool endProperty(String& err);
    // Consumes a property (of that name, unless null) and keeps its value in
    // the reader's property stream for the read_ family; no endProperty.
    bool expectPropertyTag(const char* name, String& err);
    // The value of the property expectPropertyTag consumed, for the text
    // forms of types the core does not know.
    CInStream& propertyValue() { return value; }
    // Consumes one property, or one block with everything inside it.
    bool skip(String& err);

    // One-call reads of a named property.
    bool read_int(const char* name, int* value, String& err);
    bool read_float(const char* name, float* value, String& err);
    bool read_bool(const char* name, bool* value, String& err);
    bool read_cstring(const char* name, char* buf, int maxLen, String& err);
    bool read_String(const char* name, String* value, String& err);
    bool read_CVector(const char* name, CVector* value, String& err);
    bool read_CEulerAngles(const char* name, CEulerAngles* value, bool wrap, String& err);

    int getDepth() const { return depth; }

private:
    int readTag(String& tag, String& err);
    // As readTag, the name into name (kRWLineBufferSize bytes) and no string
    // assigned: the walk's own look-aheads need the kind alone.
    int readTagName(char* name, String& err);
    int peekTagName(char* name, String& err);
    bool readValue(String& err);

    CInStream* in;
    // The input itself when it is a plain memory stream: its bytes are then
    // scanned in place rather than a call a character.
    CInStreamMemory* memory;
    CInStreamMemory value;
    // The unescaped text of the current value, which value reads; kept from
    // one property to the next so that a value costs no allocation.
    u8* valueText;
    int valueCapacity;
};

class CWriter : public CRWBase {
public:
    explicit CWriter(COutStream& out);
    // Fatal when blocks are still open, unless the writer already failed
    // (its caller was told and can close nothing more).
    ~CWriter() override;

    bool beginBlock(const char* name, String& err);
    bool endBlock(String& err);
    // The stream to write the raw value into; null on failure.
    COutStream* beginProperty(const char* name, String& err);
    // Escapes the value and writes the property.
    bool endProperty(String& err);

    // One-call writes of a named property.
    bool write_int(const char* name, const int* value, String& err);
    bool write_float(const char* name, const float* value, String& err);
    bool write_bool(const char* name, const bool* value, String& err);
    bool write_String(const char* name, const String* value, String& err);
    bool write_CVector(const char* name, const CVector* value, String& err);
    bool write_CEulerAngles(const char* name, const CEulerAngles* value, String& err);

    static void getIndentString(String& out, int depth);
    bool hasFailed() const { return failed; }

private:
    bool fail(String& err, const char* message);

    COutStream* out;
    COutStreamMemory value;
};

// Error text for callers that discard it.
extern DynamicString gIgnoreErrMsg;

// printf "%.*f", then trailing zeros and a bare point removed; "-0" becomes "0".
char* formatFloat(char* buf, float value, int decimals);
