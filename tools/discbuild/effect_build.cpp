/*
 * Turns the text source of an effect into the bytes of an effect file. buildEffectFile hands the
 * text to parseEffectSource, which reads it into a tree of blocks and properties, numbers the
 * variables, frames and modules by their place in their lists, and only then writes their records,
 * so a record can refer to an item further down. Tables of kinds drive most of the writing: a
 * field list says which properties an item accepts, how their text is parsed and in what order the
 * values are stored. A failure travels back as false with the reason in error, and
 * parseEffectSource puts the item's name in front.
 */
#include "discbuild/effect_build.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "framework/asset_build_list.h"

// ---- Words ---------------------------------------------------------------------------

CEffectRecordWriter& CEffectRecordWriter::word(u32 value)
{
    // The low byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out += (char)((value >> (8 * i)) & 0xFF);
    return *this;
}

CEffectRecordWriter& CEffectRecordWriter::number(f32 value)
{
    // The bit pattern is copied, not the number converted, so 1.0 goes out as the word 0x3F800000.
    // memcpy avoids reading a float through a pointer to another type.
    u32 bits;
    memcpy(&bits, &value, 4);
    return word(bits);
}

// Stores a string with at least one closing zero and a total length that is a multiple of four.
// There is no length in front, so a reader finds the end by the zero.
CEffectRecordWriter& CEffectRecordWriter::text(const std::string& value)
{
    out += value;
    // Pads to one byte short of a multiple of four, and the closing zero below fills the last
    // place. "abc" takes 4 bytes, "abcd" takes 8 and an empty string 4. The count is of the string
    // alone, so the output stays aligned only if it was aligned before.
    for (size_t n = value.size(); n % 4 != 3; n++)
        out += '\0';
    out += '\0';
    return *this;
}

// Appends data that is already encoded, with no length and no padding, such as the finished lists
// in buildEffectFile.
CEffectRecordWriter& CEffectRecordWriter::bytes(const std::string& value)
{
    out += value;
    return *this;
}

// The three animated writers share their start: a 1, the times-time flag, then the number of the
// form, which is 0 for a constant, 1 for keys and 2 for a wave. What follows depends on that
// number.
CEffectRecordWriter& CEffectRecordWriter::animatedConstant(f32 value, bool timesTime)
{
    return word(1).flag(timesTime).word(0).number(value);
}

// The pairs lie flat as time, value, time, value, and their count is half the size. A leftover
// number is dropped by the count and the loop alike: five numbers give a count of 2 and two pairs.
// writeAnimated refuses an odd number before it gets here.
CEffectRecordWriter& CEffectRecordWriter::animatedKeys(u32 mode, const std::vector<f32>& pairs, bool timesTime)
{
    word(1).flag(timesTime).word(1);
    word(1).word(mode).word((u32)(pairs.size() / 2));
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        number(pairs[i]).number(pairs[i + 1]);
    return *this;
}

// The shape is the position of its name in the kShapes table of writeAnimated, so the order of
// that table is part of the file format.
CEffectRecordWriter& CEffectRecordWriter::animatedWave(s32 shape, f32 bias, f32 amplitude, f32 frequency, f32 phase,
                                                       bool timesTime)
{
    word(1).flag(timesTime).word(2);
    return word(1).sword(shape).number(bias).number(amplitude).number(frequency).number(phase);
}

// A key is five numbers in a row, so ten numbers are stored as a count of 2 and then all ten. The
// count and the loop both ignore an incomplete last key, which keeps them in agreement.
CEffectRecordWriter& CEffectRecordWriter::colourTrack(u32 type, const std::vector<f32>& keyFields)
{
    word(1).word(type).word((u32)(keyFields.size() / 5));
    for (size_t i = 0; i + 4 < keyFields.size(); i += 5) {
        for (size_t k = 0; k < 5; k++)
            number(keyFields[i + k]);
    }
    return *this;
}

// Writes the common record of a module that has no shape fields. writeModule writes the same
// sequence by hand, because a shape's fields must come between the shape number and the linked
// module; a change of the layout has to be made in both places.
CEffectRecordWriter& CEffectRecordWriter::moduleRecord(s32 frame, s32 shapeType, s32 linked, bool enabled,
                                                       s32 renderKey, const std::vector<s32>& children)
{
    sword(frame).sword(shapeType).sword(linked).flag(enabled).sword(renderKey).word((u32)children.size());
    for (s32 c : children)
        sword(c);
    return *this;
}

// ---- The text ------------------------------------------------------------------------

namespace {

// One block of the source, holding its properties and its inner blocks in source order. Repeated
// property names are kept, since "point" and "key" are given many times. Property names are stored
// in lower case, while block names keep their spelling for the error messages.
struct STextItem {
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<STextItem> blocks;
};

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast.
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// The items of the open block (or of the whole text) up to its end.
bool readItems(CReader& reader, STextItem& into, bool topLevel, std::string& error)
{
    DynamicString tag, reason;
    // Handles one item a pass. A nested block is read by a recursive call, which also consumes the
    // end of that block, so the caller goes on with the item after it.
    for (;;) {
        const int kind = reader.peek(tag, reason);
        if (kind == eRWTagNone) {
            // Running out of text is the normal end only for the whole source. Inside a block it
            // means that the block was never closed.
            if (!topLevel) {
                error = "the text ends inside the block " + into.name;
                return false;
            }
            return true;
        }
        if (kind == eRWTagBlockEnd) {
            if (topLevel) {
                error = "a block end without its start";
                return false;
            }
            // When endBlock fails, the comma expression stores the reason and then yields false,
            // so both outcomes leave through this one return.
            return reader.endBlock(reason) || (error = std::string(reason), false);
        }
        if (kind == eRWTagBlockStart) {
            STextItem block;
            block.name = (const char*)tag;
            // beginBlock must come first, as the nested call expects to stand inside the block.
            // Its failure leaves its text in reason, while the nested call puts its own into
            // error; the test below keeps the latter when there is one.
            if (!reader.beginBlock(nullptr, reason) || !readItems(reader, block, false, error)) {
                if (error.empty())
                    error = std::string(reason);
                return false;
            }
            into.blocks.push_back(block);
            continue;
        }
        if (kind != eRWTagProperty) {
            error = "can't read the item after " + into.name + ": " + std::string(reason);
            return false;
        }
        CInStream* value = reader.beginProperty(reason);
        if (!value) {
            error = std::string(reason);
            return false;
        }
        std::string text;
        for (int c; (c = value->getChar()) >= 0;)
            text += (char)c;
        // The name is lowered here once, so later comparisons with the lower-case names of the
        // tables can be exact. The value keeps its case, which matters for names and for messages.
        into.properties.push_back({ lower((const char*)tag), text });
        if (!reader.endProperty(reason)) {
            error = std::string(reason);
            return false;
        }
    }
}

// Splits at commas and white space alike. A run of separators makes no empty word, so "1, 2,,3"
// gives 1, 2 and 3, and a blank text gives an empty list.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (c == ',' || isspace((unsigned char)c)) {
            if (!current.empty())
                words.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        words.push_back(current);
    return words;
}

bool parseFloat(const std::string& word, f32& value)
{
    char* end = nullptr;
    value = strtof(word.c_str(), &end);
    // The whole word has to be used up, so "1.5x" is refused. The test for an empty word is needed
    // because strtof then stops at the closing zero at once, which would look like success.
    return !word.empty() && end && *end == 0;
}

// Reads a list of numbers and checks how many there are. A count of 0 accepts any number of them,
// none included, and leaves further checks to the caller.
bool parseFloats(const std::string& text, size_t count, std::vector<f32>& values, std::string& error)
{
    const std::vector<std::string> words = splitWords(text);
    // Cleared first, so that callers such as repeated and track can use one vector for many
    // properties.
    values.clear();
    for (const std::string& w : words) {
        f32 v;
        if (!parseFloat(w, v)) {
            error = "\"" + w + "\" is not a number";
            return false;
        }
        values.push_back(v);
    }
    if (count != 0 && values.size() != count) {
        error = "\"" + text + "\" needs " + std::to_string(count) + " numbers";
        return false;
    }
    return true;
}

// Reads one 32-bit whole number. Base 0 lets the text choose its notation: 255 and 0xFF are the
// same, and a leading zero means octal, so 010 is 8. A flag must be 0 or 1.
bool parseWord(const std::string& text, bool isFlag, u32& value, std::string& error)
{
    const std::vector<std::string> words = splitWords(text);
    char* end = nullptr;
    if (words.size() == 1) {
        const unsigned long long v = strtoull(words[0].c_str(), &end, 0);
        if (end && *end == 0 && v <= 0xFFFFFFFFull && (!isFlag || v <= 1)) {
            value = (u32)v;
            return true;
        }
        // Negative numbers get a second try. "-1" read as unsigned becomes a huge 64-bit value and
        // fails the range test above; read as signed it is -1 and is stored as 0xFFFFFFFF. The
        // lower limit is that of a signed 32-bit number.
        const long long sv = strtoll(words[0].c_str(), &end, 0);
        if (!isFlag && end && *end == 0 && sv >= -0x80000000ll && sv < 0) {
            value = (u32)(s32)sv;
            return true;
        }
    }
    error = "\"" + text + "\" is not " + (isFlag ? "0 or 1" : "a whole number");
    return false;
}

// Pi over 180, so 90 degrees become about 1.5708.
const float kDegreesToRadians = 0.017453292f;

// "constant V", "keys MODE T V ...", "wave SHAPE B A F P", each optionally
// followed by "times-time".
bool writeAnimated(CEffectRecordWriter& w, const std::string& text, std::string& error)
{
    std::vector<std::string> words = splitWords(text);
    bool timesTime = false;
    // The optional last word is taken off before anything else, as it would otherwise be parsed as
    // one of the numbers.
    if (!words.empty() && lower(words.back()) == "times-time") {
        timesTime = true;
        words.pop_back();
    }
    if (words.empty()) {
        error = "an animated value needs its kind";
        return false;
    }
    std::string rest;
    const std::string kind = lower(words[0]);
    // A constant has its number right after the kind, while keys and waves have a mode or shape
    // word in between. With "keys" alone the loop adds nothing, and the check for two words
    // further down refuses it.
    const size_t skip = kind == "constant" ? 1 : 2;
    for (size_t i = skip; i < words.size(); i++)
        rest += words[i] + " ";
    std::vector<f32> numbers;
    if (kind == "constant") {
        if (!parseFloats(rest, 1, numbers, error))
            return false;
        w.animatedConstant(numbers[0], timesTime);
        return true;
    }
    if (words.size() < 2) {
        error = "\"" + text + "\" is not an animated value";
        return false;
    }
    const std::string mode = lower(words[1]);
    if (kind == "keys") {
        static const char* const kModes[] = { "zero", "once", "loop" };
        // The position in kModes is the number stored. "keys loop 0 0 1 5" finds mode 2, reads
        // four numbers and writes a count of 2 with the pairs 0, 0 and 1, 5.
        for (u32 m = 0; m < 3; m++) {
            if (mode == kModes[m]) {
                // The count 0 allows any number of keys, so only the pairing is left to check. No
                // keys at all also pass and are stored with a count of 0.
                if (!parseFloats(rest, 0, numbers, error))
                    return false;
                if (numbers.size() % 2 != 0) {
                    error = "keys come in pairs of a time and a value";
                    return false;
                }
                w.animatedKeys(m, numbers, timesTime);
                return true;
            }
        }
        error = "the key mode \"" + words[1] + "\" is not zero, once or loop";
        return false;
    }
    if (kind == "wave") {
        static const char* const kShapes[] = { "constant", "saw", "square", "sine", "triangle", "on-on-off",
                                               "off-off-on" };
        // As with the key modes, the position is what gets stored: "wave sine 0 1 2 0" writes
        // shape 3, then bias 0, amplitude 1, frequency 2 and phase 0.
        for (s32 s = 0; s < 7; s++) {
            if (mode == kShapes[s]) {
                if (!parseFloats(rest, 4, numbers, error))
                    return false;
                w.animatedWave(s, numbers[0], numbers[1], numbers[2], numbers[3], timesTime);
                return true;
            }
        }
        error = "the wave \"" + words[1] + "\" is not one of constant, saw, square, sine, triangle, on-on-off, "
                "off-off-on";
        return false;
    }
    error = "\"" + text + "\" is not an animated value (constant, keys or wave)";
    return false;
}

// ---- What each item holds ------------------------------------------------------------

enum EFieldKind {
    // The kind of a field decides both how CItemWriter::field parses its text and what it writes.
    // A new kind needs a case in that switch, since the switch ends in a plain false without a
    // reason.
    eField_Float,
    eField_Float2,
    eField_Vector,
    eField_Angles,     // degrees in the text, radians in the file
    eField_Degrees,    // three angles kept in degrees
    eField_Flag,
    // A 32-bit number, which may be negative. Colours are parsed the same way, usually in
    // hexadecimal, as in 0xFFFFFFFF.
    eField_Word,
    eField_Colour,
    // Stored as padded text. The value is not split into words, so a name may hold spaces; only
    // white space at its end is cut off.
    eField_Name,
    eField_Animated,
    // The four reference kinds store a number and not a value: the index of a variable, or a
    // negative code for a built-in constant. The variable must have the matching base type.
    eField_FloatRef,
    eField_OrientRef,
    eField_VectorRef,
    eField_ColourRef,
    eField_Points,     // repeated "point" pairs, with their count first
    eField_Track,      // "track-type" and repeated "key"
};

// Ties a property name to its parsing and its default. The fallback may be null only in entries
// that never reach CItemWriter::field without a given value, such as those listed just for the
// known-property check, because field() makes a string of it.
struct SField {
    const char* property;
    EFieldKind kind;
    const char* fallback;   // the text of the engine's default
};

// Describes a variable or shape type. Entries not filled in have a null property, which ends the
// list. A kind with more than five fields needs a larger array here and a change of the literal 5
// in fieldCount and writeVariable.
struct SItemKind {
    const char* name;
    s32 number;
    SField fields[5];
};

// The number goes into the list of types and the fields are written in the order given, so
// reordering them changes the file. A property left out takes its default: a "float-range" with
// only "maximum 5" stores 0 and 5. baseOfVariableType sorts these numbers into base types, so a
// new number must suit its ranges.
const SItemKind kVariableKinds[] = {
    { "float-constant", 2, { { "value", eField_Float, "0" } } },
    { "float-range", 3, { { "minimum", eField_Float, "0" }, { "maximum", eField_Float, "1" } } },
    { "float-variance", 4, { { "base", eField_Float, "0.5" }, { "variance", eField_Float, "0.5" } } },
    { "float-gaussian", 5, { { "mean", eField_Float, "0" }, { "deviation", eField_Float, "1" } } },
    { "float-distribution", 6, { { "point", eField_Points, "" } } },
    { "float-distribution-curve", 7, { { "point", eField_Points, "" } } },
    { "float-code-input", 8,
      { { "name", eField_Name, "" },
        { "default", eField_Float, "0" },
        { "minimum", eField_Float, "-1" },
        { "maximum", eField_Float, "1" } } },
    { "float-curve", 9, { { "value", eField_Animated, "constant 0" } } },
    { "float-range-curve", 10,
      { { "minimum", eField_Animated, "constant 0" }, { "maximum", eField_Animated, "constant 0" } } },
    { "float-variance-curve", 11, { { "centre", eField_Animated, "constant 0" }, { "variance", eField_Float, "0" } } },
    { "vector-constant", 13, { { "value", eField_Vector, "0, 0, 0" } } },
    { "vector-range", 14, { { "minimum", eField_Vector, "0, 0, 0" }, { "maximum", eField_Vector, "1, 0, 0" } } },
    { "vector-box", 15,
      { { "minimum", eField_Vector, "-1, -1, -1" },
        { "maximum", eField_Vector, "1, 1, 1" },
        { "surface", eField_Flag, "0" } } },
    { "vector-perturb", 16, { { "direction", eField_Vector, "0, 1, 0" }, { "angle", eField_Float, "45" } } },
    { "vector-sphere", 17,
      { { "centre", eField_Vector, "0, 0, 0" }, { "radius", eField_Float, "1" }, { "surface", eField_Flag, "0" } } },
    { "vector-code-input", 18,
      { { "name", eField_Name, "" }, { "default", eField_Vector, "0, 0, 0" }, { "unused", eField_Float, "100" } } },
    { "vector-orient-and-length", 19,
      { { "orientation", eField_OrientRef, "zero-orientation" }, { "length", eField_FloatRef, "zero-float" } } },
    { "vector-length-by-time", 20,
      { { "direction", eField_Vector, "0, 0, 0" }, { "length", eField_Animated, "constant 0" } } },
    { "vector-by-time", 21,
      { { "x", eField_Animated, "constant 0" },
        { "y", eField_Animated, "constant 0" },
        { "z", eField_Animated, "constant 0" } } },
    { "orient-constant", 23, { { "angles", eField_Angles, "0, 0, 0" } } },
    { "orient-random", 24,
      { { "pitch", eField_Flag, "0" }, { "heading", eField_Flag, "0" }, { "bank", eField_Flag, "1" } } },
    { "orient-variance", 25, { { "base", eField_Angles, "0, 0, 0" }, { "variance", eField_Angles, "0, 0, 0" } } },
    { "orient-by-time", 26,
      { { "pitch", eField_Animated, "constant 0" },
        { "heading", eField_Animated, "constant 0" },
        { "bank", eField_Animated, "constant 0" } } },
    { "colour-constant", 28, { { "colour", eField_Colour, "0xFFFFFFFF" } } },
    { "colour-curve", 29, { { "key", eField_Track, "" } } },
    { "orient-code-input", 30, { { "name", eField_Name, "" }, { "default", eField_Angles, "0, 0, 0" } } },
    { "colour-code-input", 31, { { "name", eField_Name, "" }, { "default", eField_Colour, "0xFFFFFFFF" } } },
    { "colour-hsl-variance", 32,
      { { "colour", eField_Colour, "0xFFFFFFFF" },
        { "hue", eField_Float, "0" },
        { "saturation", eField_Float, "0" },
        { "lightness", eField_Float, "0" } } },
    { "colour-range", 33, { { "first", eField_Colour, "0xFF000000" }, { "second", eField_Colour, "0xFFFFFFFF" } } },
};

// The shapes' fields after the surface flag and the thickness.
const SItemKind kShapeKinds[] = {
    { "infinite", 1, {} },
    { "point", 2, {} },
    { "sphere", 3,
      { { "ellipsoid", eField_Flag, "0" }, { "radius", eField_Vector, "1, 1, 1" }, { "hemisphere", eField_Flag, "0" } } },
    { "box", 4, { { "size", eField_Vector, "1, 1, 1" }, { "up-normal", eField_Flag, "0" } } },
    { "cylinder", 5,
      { { "elliptical", eField_Flag, "0" }, { "radius", eField_Float2, "1, 1" }, { "height", eField_Float, "1" } } },
    { "disk", 6,
      { { "elliptical", eField_Flag, "0" },
        { "radius", eField_Float2, "1, 1" },
        { "two-sided", eField_Flag, "0" },
        { "radial-normal", eField_Flag, "0" } } },
    { "cone", 7,
      { { "bottom-radius", eField_Float, "1" }, { "top-radius", eField_Float, "2" }, { "height", eField_Float, "1" } } },
};

// These two come before a shape's own fields, both in a <shape> block and in a module that owns
// its shape.
const SField kShapeCommonFields[] = { { "surface", eField_Flag, "0" }, { "thickness", eField_Float, "0" } };

// The shape modules own the shape of this name; the other module types
// have their own fields after the common record, in record order.
struct SModuleKind {
    const char* name;
    s32 number;
    // Looked up by name in kShapeKinds, so the spelling must match an entry there. The shape's
    // properties then stand directly in the module, not in a block.
    const char* ownedShape;   // null: none
    // A vector because modules have very different numbers of fields; "quad-renderer" has
    // fourteen. It stays empty where ownedShape is set, as writeModule returns after writing that
    // shape.
    std::vector<SField> fields;
    bool needsShape;          // refused without a <shape> block
};

// The numbers are stored in the list of module types, and the order of the fields is the order in
// the record. Fields of one kind may not share a name with the common properties "frame",
// "linked", "enabled", "render-key" and "children", or one value would serve both.
const SModuleKind kModuleKinds[] = {
    { "sound", 22, nullptr, { { "cue", eField_Name, "" } }, false },
    { "region", 25, nullptr, {}, false },
    { "sphere-shape", 26, "sphere", {}, false },
    { "box-shape", 27, "box", {}, false },
    { "cylinder-shape", 28, "cylinder", {}, false },
    { "cone-shape", 29, "cone", {}, false },
    // The stored layout is recomputed when the effect is cached.
    { "particle-system", 1, nullptr, {}, false },
    { "emitter", 2, nullptr,
      { { "emit-along-normal", eField_Flag, "1" },
        { "normal-speed", eField_FloatRef, "one-float" },
        { "rate", eField_FloatRef, "one-float" },
        { "burst", eField_Flag, "0" },
        { "burst-count", eField_FloatRef, "one-float" },
        { "burst-interval", eField_FloatRef, "one-float" } },
      true },
    { "initial-velocity", 3, nullptr, { { "velocity", eField_VectorRef, "zero-vector" } }, false },
    { "initial-size", 4, nullptr,
      { { "keep-aspect", eField_Flag, "1" },
        { "aspect", eField_FloatRef, "one-float" },
        { "width", eField_FloatRef, "one-float" },
        { "height", eField_FloatRef, "one-float" } },
      false },
    { "initial-orientation", 5, nullptr,
      { { "orientation", eField_OrientRef, "zero-orientation" }, { "mode", eField_Word, "0" } }, false },
    { "initial-rotation-rate", 6, nullptr, { { "rate", eField_OrientRef, "zero-orientation" } }, false },
    { "initial-colour", 7, nullptr, { { "colour", eField_ColourRef, "white" } }, false },
    { "lifetime", 8, nullptr, { { "lifetime", eField_FloatRef, "one-float" } }, false },
    { "acceleration", 9, nullptr, { { "acceleration", eField_VectorRef, "zero-vector" } }, false },
    { "drag", 10, nullptr, { { "drag", eField_FloatRef, "one-float" }, { "mode", eField_Word, "0" } }, false },
    { "attraction", 11, nullptr,
      { { "strength", eField_FloatRef, "one-float" }, { "falloff", eField_Word, "0" } }, false },
    { "size-multiplier", 12, nullptr,
      { { "width", eField_FloatRef, "one-float" },
        { "height", eField_FloatRef, "one-float" },
        { "depth", eField_FloatRef, "one-float" } },
      false },
    { "colour-over-life", 13, nullptr, { { "key", eField_Track, "" }, { "multiply", eField_Flag, "0" } }, false },
    { "animated-texture", 14, nullptr,
      { { "mode", eField_Word, "0" },
        { "frames-per-second", eField_Float, "1" },
        { "frame-count", eField_Word, "4" },
        { "frame-blend", eField_Flag, "0" },
        { "start-frame", eField_FloatRef, "zero-float" } },
      false },
    { "orient-with-velocity", 15, nullptr, {}, false },
    { "quad-renderer", 16, nullptr,
      { { "billboard-axis", eField_Word, "0" },
        { "billboard-style", eField_Word, "0" },
        { "destination-blend", eField_Word, "0" },
        { "sort-order", eField_Word, "0" },
        { "depth-write", eField_Flag, "0" },
        { "depth-test", eField_Flag, "1" },
        { "texture", eField_Name, "" },
        { "use-material", eField_Flag, "0" },
        { "material", eField_Name, "fx_default" },
        { "curved-normals", eField_Flag, "0" },
        { "u-flip-percentage", eField_Float, "0" },
        { "v-flip-percentage", eField_Float, "0" },
        { "pivot", eField_VectorRef, "zero-vector" },
        { "lit", eField_Word, "0" } },
      false },
    { "strip-renderer", 17, nullptr,
      { { "strip-orientation", eField_Word, "0" },
        { "destination-blend", eField_Word, "0" },
        { "texture", eField_Name, "" },
        { "use-material", eField_Flag, "0" },
        { "material", eField_Name, "fx_default" },
        { "texture-repeat", eField_Float, "1" },
        { "texture-offset", eField_FloatRef, "zero-float" },
        { "lit", eField_Word, "0" } },
      false },
    { "model-renderer", 20, nullptr,
      { { "model", eField_Name, "" }, { "pivot", eField_VectorRef, "zero-vector" }, { "lit", eField_Word, "0" } },
      false },
    { "deformable-model-renderer", 21, nullptr,
      { { "model", eField_Name, "" },
        { "animation", eField_Name, "NULL" },
        { "pivot", eField_VectorRef, "zero-vector" },
        { "lit", eField_Word, "0" } },
      false },
    { "meta-effect", 18, nullptr,
      { { "effect", eField_Name, "" }, { "threshold", eField_FloatRef, "zero-float" }, { "follow", eField_Flag, "1" } },
      false },
    { "collision-plane", 19, nullptr,
      { { "ground", eField_Flag, "0" },
        { "height", eField_Float, "0" },
        { "kill", eField_Flag, "0" },
        { "separate", eField_Flag, "0" },
        { "bounce", eField_FloatRef, "one-float" },
        { "restitution", eField_FloatRef, "one-float" },
        { "friction", eField_FloatRef, "one-float" },
        { "effect", eField_Name, "" } },
      false },
    { "collision", 23, nullptr,
      { { "label", eField_Name, "" },
        { "kill", eField_Flag, "0" },
        { "separate", eField_Flag, "0" },
        { "bounce", eField_FloatRef, "one-float" },
        { "restitution", eField_FloatRef, "one-float" },
        { "friction", eField_FloatRef, "one-float" },
        { "effect", eField_Name, "" } },
      false },
};

// The position gives the stored code, -2 minus the index: "zero-float" is -2, "one-float" -3 and
// so on to "black" with -7. The bases below run parallel to this list, and kReservedVariables
// repeats the names, so the three must change together.
const char* const kConstantVariables[] = { "zero-float", "one-float", "zero-vector", "zero-orientation", "white",
                                           "black" };
// The base type number of each constant's kind.
const u32 kConstantBases[] = { 1, 1, 12, 22, 27, 27 };

// Gives the base that references are checked against: 1 for floats, 12 for vectors, 22 for
// orientations and 27 for colours. Type 30 is an orientation although it stands among the colour
// numbers, so it needs its own test. Whatever is left counts as a colour.
u32 baseOfVariableType(s32 type)
{
    if (type >= 2 && type <= 11)
        return 1;
    if (type >= 13 && type <= 21)
        return 12;
    if ((type >= 23 && type <= 26) || type == 30)
        return 22;
    return 27;
}

// Names to indices, ignoring case; the base type of each variable.
struct SNames {
    // The keys are in lower case, and the numbers are positions in the source lists, which are
    // also the indices stored in the file.
    std::map<std::string, int> variables, frames, modules;
    // Runs parallel to the variables by index. A variable of an unknown type has 0 here, which
    // matches no base, so a reference to it fails.
    std::vector<u32> variableBases;
};

// Writes the properties of one item to the output. It holds references only, so the item, the
// names and the output must outlive it, and a copy goes on writing to the same output.
class CItemWriter {
public:
    CItemWriter(const STextItem& item, const SNames& names, CEffectRecordWriter& w) : item(item), names(names), w(w) {}

    // The one value of a property, or null when the item lacks it.
    const std::string* find(const char* property, std::string& error) const
    {
        const std::string* found = nullptr;
        for (const auto& p : item.properties) {
            if (p.first != property)
                continue;
            // The search goes on after the first match to catch a second one. Null can thus mean a
            // missing or a doubled property, and only the error text tells them apart, so callers
            // pass in a string that is empty.
            if (found) {
                error = std::string("\"") + property + "\" is given twice";
                return nullptr;
            }
            found = &p.second;
        }
        return found;
    }

    // Writes one field from its property or its default. The default goes through the same parsing
    // as a given value, so a reference default such as "one-float" is resolved like any other
    // name.
    bool field(const SField& f, std::string& error)
    {
        std::string twice;
        // Points and keys may be given many times, which find would refuse, so they are collected
        // by repeated and track instead.
        const std::string* given = f.kind == eField_Points || f.kind == eField_Track ? nullptr : find(f.property, twice);
        if (!twice.empty()) {
            error = twice;
            return false;
        }
        const std::string text = given ? *given : f.fallback;
        std::vector<f32> n;
        u32 word = 0;
        switch (f.kind) {
        case eField_Float:
            if (!parseFloats(text, 1, n, error))
                return false;
            w.number(n[0]);
            return true;
        case eField_Float2:
            if (!parseFloats(text, 2, n, error))
                return false;
            w.number(n[0]).number(n[1]);
            return true;
        case eField_Vector:
        case eField_Degrees:
            if (!parseFloats(text, 3, n, error))
                return false;
            w.vector(n[0], n[1], n[2]);
            return true;
        case eField_Angles:
            if (!parseFloats(text, 3, n, error))
                return false;
            // The text is in degrees and the file in radians, so "180, 0, 0" is stored as about
            // 3.1416, 0 and 0.
            w.vector(n[0] * kDegreesToRadians, n[1] * kDegreesToRadians, n[2] * kDegreesToRadians);
            return true;
        case eField_Flag:
        case eField_Word:
        case eField_Colour:
            if (!parseWord(text, f.kind == eField_Flag, word, error))
                return false;
            w.word(word);
            return true;
        case eField_Name: {
            std::string name = text;
            while (!name.empty() && isspace((unsigned char)name.back()))
                name.pop_back();
            w.text(name);
            return true;
        }
        case eField_Animated:
            return writeAnimated(w, text, error);
        case eField_FloatRef:
            // The numbers passed here are base types: 1 float, 22 orientation, 12 vector and 27
            // colour, as baseOfVariableType gives them.
            return reference(text, 1, error);
        case eField_OrientRef:
            return reference(text, 22, error);
        case eField_VectorRef:
            return reference(text, 12, error);
        case eField_ColourRef:
            return reference(text, 27, error);
        case eField_Points:
            return repeated("point", 2, error);
        case eField_Track:
            return track(error);
        }
        return false;
    }

    // Every property must be one the item's kind knows.
    bool known(const SField* fields, size_t count, const char* const* extra, std::string& error) const
    {
        // Without this check a misspelt property would go unnoticed and its default be stored.
        // "type" is accepted for all items, because typeOf reads it outside the field lists.
        for (const auto& p : item.properties) {
            bool ok = p.first == "type";
            // A null property ends the list early, so writeVariable can pass the full array size
            // of 5 for kinds with fewer fields.
            for (size_t i = 0; i < count && fields[i].property && !ok; i++)
                ok = p.first == fields[i].property;
            // A list ended by null, or null for none. It names properties that are read by other
            // means than a field entry, such as "track-type".
            for (size_t i = 0; extra && extra[i] && !ok; i++)
                ok = p.first == extra[i];
            if (!ok) {
                error = "\"" + p.first + "\" is not a property of this kind";
                return false;
            }
        }
        return true;
    }

    // Stores which variable a property refers to: an index from 0 up for a variable of the source,
    // a code from -2 down for a constant. A variable of another base type is refused just like an
    // unknown name.
    bool reference(const std::string& text, u32 base, std::string& error)
    {
        const std::vector<std::string> words = splitWords(text);
        if (words.size() != 1) {
            error = "\"" + text + "\" is not one variable";
            return false;
        }
        const std::string name = lower(words[0]);
        for (int i = 0; i < 6; i++) {
            if (name == kConstantVariables[i]) {
                // A constant of the wrong base leaves the loop and ends in the error below, since
                // nameItems lets no variable take a constant's name.
                if (kConstantBases[i] != base)
                    break;
                // "zero-vector" has index 2 and is stored as -4.
                w.sword(-2 - i);
                return true;
            }
        }
        const auto v = names.variables.find(name);
        if (v == names.variables.end() || names.variableBases[v->second] != base) {
            // Completes the "a" of the message, so orientation brings the "n" of "an" with it.
            const char* kind = base == 1 ? " float" : base == 12 ? " vector" : base == 22 ? "n orientation" : " colour";
            error = "\"" + words[0] + "\" is not a" + kind + " variable";
            return false;
        }
        w.sword(v->second);
        return true;
    }

    // Every property of that name, each of width numbers, after their count.
    bool repeated(const char* property, size_t width, std::string& error)
    {
        std::vector<f32> all, n;
        for (const auto& p : item.properties) {
            if (p.first != property)
                continue;
            if (!parseFloats(p.second, width, n, error))
                return false;
            all.insert(all.end(), n.begin(), n.end());
        }
        // The count has to come before the numbers, so they are all collected first. Points "0, 1"
        // and "1, 4" are stored as 2, 0, 1, 1, 4; with no points just a 0 is written.
        w.word((u32)(all.size() / width));
        for (f32 v : all)
            w.number(v);
        return true;
    }

    // Collects the "key" properties in source order and writes them as one colour track. The error
    // must be empty on entry, because after a null from find any text in it is taken for a doubled
    // "track-type".
    bool track(std::string& error)
    {
        // A track without "track-type" runs once, which is type 1; "loop" is type 2.
        u32 type = 1;
        if (const std::string* t = find("track-type", error)) {
            const std::string kind = lower(splitWords(*t).empty() ? "" : splitWords(*t)[0]);
            if (kind == "once")
                type = 1;
            else if (kind == "loop")
                type = 2;
            else {
                error = "the track type \"" + *t + "\" is not once or loop";
                return false;
            }
        } else if (!error.empty()) {
            return false;
        }
        std::vector<f32> all, n;
        for (const auto& p : item.properties) {
            if (p.first != "key")
                continue;
            // A key is refused unless it has exactly five numbers, so colourTrack never sees an
            // incomplete one from here.
            if (!parseFloats(p.second, 5, n, error))
                return false;
            all.insert(all.end(), n.begin(), n.end());
        }
        w.colourTrack(type, all);
        return true;
    }

    const STextItem& item;
    const SNames& names;
    CEffectRecordWriter& w;
};

// Searches a table of kinds for a name. The comparison is exact, so the name must be in lower
// case, as typeOf gives it. The result points into the table, or is null when nothing matches.
template <typename T, size_t N>
const T* findKind(const T (&kinds)[N], const std::string& name)
{
    for (const T& k : kinds) {
        if (name == k.name)
            return &k;
    }
    return nullptr;
}

size_t fieldCount(const SItemKind& kind)
{
    size_t n = 0;
    // The limit is tested before the property, so a kind that fills all five entries does not read
    // past the array.
    while (n < 5 && kind.fields[n].property)
        n++;
    return n;
}

// Gives the item's type in lower case, or an empty string when there is none. A value that is not
// a single word is returned as it stands: it matches no kind, and the error message then shows
// what was written.
std::string typeOf(const STextItem& item)
{
    for (const auto& p : item.properties) {
        if (p.first == "type") {
            const std::vector<std::string> words = splitWords(p.second);
            return words.size() == 1 ? lower(words[0]) : p.second;
        }
    }
    return "";
}

// Numbers the items of a list by position and refuses names that are doubled or reserved. Blocks
// "A" and "b" become a = 0 and b = 1, and a further "B" clashes, as case is ignored. An absent
// list is accepted and adds nothing.
bool nameItems(const STextItem* list, std::map<std::string, int>& indices, const char* const* reserved,
               std::string& error)
{
    if (!list)
        return true;
    for (size_t i = 0; i < list->blocks.size(); i++) {
        const std::string key = lower(list->blocks[i].name);
        bool clash = indices.count(key) != 0;
        for (size_t r = 0; reserved[r] && !clash; r++)
            clash = key == reserved[r];
        if (clash) {
            error = "the name " + list->blocks[i].name + " is used twice";
            return false;
        }
        indices[key] = (int)i;
    }
    return true;
}

const char* const kReservedVariables[] = { "zero-float", "one-float", "zero-vector", "zero-orientation", "white",
                                           "black", nullptr };
// These are the words that frameCode gives a fixed code. A frame with such a name could never be
// referred to, because frameCode looks at the fixed words first.
const char* const kReservedFrames[] = { "world", "screen", "none", "velocity", "face-camera", nullptr };
const char* const kNoReserved[] = { nullptr };

// Turns the name of a frame into its index, or into a negative code for one of the shared words.
// "none" works only where the caller allows it; elsewhere it falls through to the lookup and is
// refused, since no frame can have that name.
bool frameCode(const SNames& names, const std::string& text, bool noneAllowed, s32& code, std::string& error)
{
    const std::vector<std::string> words = splitWords(text);
    const std::string name = words.size() == 1 ? lower(words[0]) : "";
    static const struct {
        const char* name;
        s32 code;
    } kShared[] = { { "screen", -1 }, { "world", -2 }, { "none", -3 }, { "velocity", -4 }, { "face-camera", -5 } };
    for (const auto& s : kShared) {
        if (name == s.name && (s.code != -3 || noneAllowed)) {
            code = s.code;
            return true;
        }
    }
    const auto f = names.frames.find(name);
    if (f == names.frames.end()) {
        error = "\"" + text + "\" is not a frame";
        return false;
    }
    code = f->second;
    return true;
}

// Writes the fields of one variable. Its type number is not included, as parseEffectSource gathers
// the types in a separate list.
bool writeVariable(const STextItem& item, const SNames& names, CEffectRecordWriter& w, std::string& error)
{
    const SItemKind* kind = findKind(kVariableKinds, typeOf(item));
    if (!kind) {
        error = "\"" + typeOf(item) + "\" is not a variable type";
        return false;
    }
    CItemWriter writer(item, names, w);
    static const char* const kTrackExtra[] = { "track-type", nullptr };
    // Type 29 is "colour-curve", the variable kind with a track, so it alone may also have
    // "track-type".
    if (!writer.known(kind->fields, 5, kind->number == 29 ? kTrackExtra : nullptr, error))
        return false;
    for (size_t i = 0; i < fieldCount(*kind); i++) {
        if (!writer.field(kind->fields[i], error))
            return false;
    }
    return true;
}

bool writeFrame(const STextItem& item, const SNames& names, CEffectRecordWriter& w, std::string& error)
{
    const std::string type = typeOf(item);
    CItemWriter writer(item, names, w);
    // The effect's own frame has no fields, so nothing is written for it. Any property besides the
    // type is refused.
    if (type == "effect")
        return writer.known(nullptr, 0, nullptr, error);
    s32 code = 0;
    std::string twice;
    // Writes the code of a parent frame, with "world" when the property is missing. "none" is not
    // allowed here.
    auto frameField = [&](const char* property) {
        const std::string* given = writer.find(property, twice);
        if (!twice.empty()) {
            error = twice;
            return false;
        }
        if (!frameCode(names, given ? *given : "world", false, code, error))
            return false;
        w.sword(code);
        return true;
    };
    // Serves the known-property check only, hence the null default. The position is read by hand
    // below.
    const SField position = { "position", eField_Vector, nullptr };
    const SField orientation = { "orientation", eField_OrientRef, "zero-orientation" };
    if (type == "child") {
        static const char* const kExtra[] = { "position-frame", "orientation-frame", nullptr };
        const SField fields[] = { position, orientation };
        // The order of these calls is the order in the record: position frame, orientation frame,
        // then the position and the orientation. A failure stops the chain at once.
        if (!writer.known(fields, 2, kExtra, error) || !frameField("position-frame") ||
            !frameField("orientation-frame"))
            return false;
        // The offset: a vector variable.
        const std::string* given = writer.find("position", twice);
        const std::vector<std::string> words = splitWords(given ? *given : "zero-vector");
        const std::string name = words.size() == 1 ? lower(words[0]) : "";
        if (name == "zero-vector") {
            // The same code that reference() gives "zero-vector": index 2, so -2 - 2.
            w.sword(-4);
        } else {
            const auto v = names.variables.find(name);
            if (v == names.variables.end() || names.variableBases[v->second] != 12) {
                error = "\"" + (given ? *given : name) + "\" is not a vector variable";
                return false;
            }
            w.sword(v->second);
        }
        return writer.field(orientation, error);
    }
    if (type == "orient") {
        static const char* const kExtra[] = { "parent", nullptr };
        const SField fields[] = { orientation };
        if (!writer.known(fields, 1, kExtra, error) || !frameField("parent") || !writer.field(orientation, error))
            return false;
        w.word(0);   // a flag nothing reads
        return true;
    }
    error = "\"" + type + "\" is not a frame type (effect, child or orient)";
    return false;
}

// Writes the two common fields, then the shape's own. A sphere with nothing but defaults gives 0,
// 0 for surface and thickness, 0 for ellipsoid, 1, 1, 1 for the radius and 0 for hemisphere.
bool writeShapeFields(const CItemWriter& base, const SItemKind& kind, std::string& error)
{
    // field() is not const, so a copy is needed. It shares the output by reference, and the bytes
    // land in the caller's record.
    CItemWriter writer = base;
    for (const SField& f : kShapeCommonFields) {
        if (!writer.field(f, error))
            return false;
    }
    for (size_t i = 0; i < fieldCount(kind); i++) {
        if (!writer.field(kind.fields[i], error))
            return false;
    }
    return true;
}

// The fields of a shape kind, with the common two, for the known-property check.
std::vector<SField> shapeFields(const SItemKind& kind)
{
    // The list holds the same fields as writeShapeFields writes, so a property is accepted exactly
    // when it is also stored.
    std::vector<SField> fields(std::begin(kShapeCommonFields), std::end(kShapeCommonFields));
    fields.insert(fields.end(), kind.fields, kind.fields + fieldCount(kind));
    return fields;
}

// Checks a module in full and then writes its record: frame, shape number with the shape's fields,
// linked module, enabled, render key, children, then the fields of its type. The parents vector is
// shared by all modules of the effect and holds the index of a module's parent, or -1.
bool writeModule(const STextItem& item, int index, const SNames& names, std::vector<s32>& parents,
                 CEffectRecordWriter& w, std::string& error)
{
    const SModuleKind* kind = findKind(kModuleKinds, typeOf(item));
    if (!kind) {
        error = "\"" + typeOf(item) + "\" is not a module type";
        return false;
    }
    CItemWriter writer(item, names, w);
    // The common properties are listed only for the known-property check. They are read by hand
    // below, where the defaults that count are set.
    std::vector<SField> fields = { { "frame", eField_Word, nullptr },
                                   { "linked", eField_Word, nullptr },
                                   { "enabled", eField_Flag, "1" },
                                   { "render-key", eField_Word, "1" },
                                   { "children", eField_Word, nullptr } };
    const SItemKind* owned = kind->ownedShape ? findKind(kShapeKinds, kind->ownedShape) : nullptr;
    if (owned) {
        const std::vector<SField> extra = shapeFields(*owned);
        fields.insert(fields.end(), extra.begin(), extra.end());
    }
    fields.insert(fields.end(), kind->fields.begin(), kind->fields.end());
    static const char* const kTrackProperties[] = { "track-type", nullptr };
    if (!writer.known(fields.data(), fields.size(), kTrackProperties, error))
        return false;

    std::string twice;
    const std::string* frameText = writer.find("frame", twice);
    // The code of "none", which is what a module without a "frame" property gets.
    s32 frame = -3;
    if (!twice.empty() || (frameText && !frameCode(names, *frameText, true, frame, error))) {
        // frameCode gives its own reason. If error is still empty, the property was given twice.
        if (error.empty())
            error = twice;
        return false;
    }
    // An optional shape of the common record.
    const STextItem* shapeBlock = nullptr;
    for (const STextItem& b : item.blocks) {
        if (lower(b.name) != "shape" || shapeBlock) {
            error = "a module holds at most one <shape> block and no other";
            return false;
        }
        shapeBlock = &b;
    }
    const SItemKind* shape = nullptr;
    if (shapeBlock) {
        shape = findKind(kShapeKinds, typeOf(*shapeBlock));
        if (!shape) {
            error = "\"" + typeOf(*shapeBlock) + "\" is not a shape type";
            return false;
        }
        // The block's properties are checked now, but its fields can be written only after the
        // frame and the shape number.
        CItemWriter shapeWriter(*shapeBlock, names, w);
        const std::vector<SField> known = shapeFields(*shape);
        if (!shapeWriter.known(known.data(), known.size(), nullptr, error))
            return false;
    }
    // Stays -1 when no module is linked. The names of all modules are known by now, so a link may
    // point to a module further down.
    s32 linked = -1;
    if (const std::string* l = writer.find("linked", twice)) {
        const auto m = names.modules.find(lower(splitWords(*l).empty() ? "" : splitWords(*l)[0]));
        if (m == names.modules.end()) {
            error = "\"" + *l + "\" is not a module";
            return false;
        }
        linked = m->second;
    }
    u32 enabled = 1, renderKey = 1;
    if (const std::string* e = writer.find("enabled", twice)) {
        if (!parseWord(*e, true, enabled, error))
            return false;
    }
    if (const std::string* k = writer.find("render-key", twice)) {
        // A negative render key is kept as its 32-bit pattern and turned back into a signed number
        // when it is written.
        if (!parseWord(*k, false, renderKey, error))
            return false;
    }
    std::vector<s32> children;
    if (const std::string* c = writer.find("children", twice)) {
        for (const std::string& name : splitWords(*c)) {
            const auto m = names.modules.find(lower(name));
            if (m == names.modules.end()) {
                error = "\"" + name + "\" is not a module";
                return false;
            }
            // A module can have one parent at most. If module 3 lists module 5, parents[5] becomes
            // 3, and a second mention of 5 is refused, even in the same list. Longer circles show
            // up only once all modules are read, and parseEffectSource looks for them then.
            if (parents[m->second] != -1 || m->second == index) {
                error = "the module " + name + " is listed as a child twice, or as its own";
                return false;
            }
            parents[m->second] = index;
            children.push_back(m->second);
        }
    }
    // Covers "linked", "enabled", "render-key" and "children" together. For a doubled property
    // find returns null, so its block above was skipped and only this text remains as a sign of
    // it.
    if (!twice.empty()) {
        error = twice;
        return false;
    }
    if (children.size() > 32) {
        error = "a module has at most 32 children";
        return false;
    }
    if (kind->needsShape && !shape) {
        error = "an emitter needs a <shape> block";
        return false;
    }
    // Writing starts here, after the checks of the common part. -1 means no shape; otherwise the
    // shape's fields must follow its number at once.
    w.sword(frame).sword(shape ? shape->number : -1);
    // The writer is made for the <shape> block, not for the module, so the fields are looked up
    // among the block's properties.
    if (shape && !writeShapeFields(CItemWriter(*shapeBlock, names, w), *shape, error))
        return false;
    w.sword(linked).word(enabled).sword((s32)renderKey).word((u32)children.size());
    for (s32 c : children)
        w.sword(c);
    // For a shape module the fields come from the module's own properties, so the module's writer
    // is used. This shape is separate from the optional <shape> block above.
    if (owned)
        return writeShapeFields(writer, *owned, error);
    // The particle system's stored layout: none, recomputed on caching.
    if (kind->number == 1)
        w.word(0).word(0);
    for (const SField& f : kind->fields) {
        if (!writer.field(f, error))
            return false;
    }
    return true;
}

}   // namespace

// The source without its comment lines, each kept as an empty line so that
// the reader's line numbers still match the file's.
static std::string withoutComments(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // A blank line makes this stop at the line's own end, so it counts as no comment and is
        // copied.
        const size_t first = text.find_first_not_of(" \t", at);
        // Only lines that begin with "//" after blanks are dropped. The same characters further
        // along a line stay, so they can be part of a value.
        if (!(first < end && text.compare(first, 2, "//") == 0))
            out.append(text, at, end - at);
        // The line break is kept even for a dropped comment. A last line without one gets none.
        if (end < text.size())
            out += '\n';
        at = end + 1;
    }
    return out;
}

// Fills the lists with encoded bytes, ready to be joined by buildEffectFile. After a failure they
// may be partly filled and should not be used.
bool parseEffectSource(const std::string& source, SEffectSourceLists& lists, std::string& error)
{
    const std::string text = withoutComments(source);
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    STextItem root;
    root.name = "effect";
    if (!readItems(reader, root, true, error))
        return false;
    lists.duration = 0.0f;
    lists.sortBias = 0.0f;
    for (const auto& property : root.properties) {
        // Only these two properties may stand outside the lists; a null slot marks any other. Both
        // are 0 unless given.
        f32* slot = property.first == "duration"    ? &lists.duration
                    : property.first == "sort-bias" ? &lists.sortBias
                                                    : nullptr;
        std::vector<f32> value;
        if (!slot) {
            error = "the property \"" + property.first + "\" stands outside the lists";
            return false;
        }
        if (!parseFloats(property.second, 1, value, error)) {
            error = property.first + ": " + error;
            return false;
        }
        *slot = value[0];
    }
    const STextItem *variables = nullptr, *frames = nullptr, *modules = nullptr;
    for (const STextItem& b : root.blocks) {
        const std::string name = lower(b.name);
        // Points at the variable that is to hold this list. A null slot is an unknown name, and a
        // slot already filled is a second list of that name. The three may come in any order, and
        // each may be missing.
        const STextItem** slot = name == "variables" ? &variables
                                 : name == "frames"  ? &frames
                                 : name == "modules" ? &modules
                                                     : nullptr;
        if (!slot || *slot) {
            error = "<" + b.name + "> is not one of <variables>, <frames> and <modules>, each once";
            return false;
        }
        *slot = &b;
    }

    SNames names;
    // All names are gathered before the first record is written, which is what lets items refer to
    // later ones.
    if (!nameItems(variables, names.variables, kReservedVariables, error) ||
        !nameItems(frames, names.frames, kReservedFrames, error) ||
        !nameItems(modules, names.modules, kNoReserved, error))
        return false;
    if (variables) {
        for (const STextItem& v : variables->blocks) {
            const SItemKind* kind = findKind(kVariableKinds, typeOf(v));
            // An unknown type still gets an entry, or the bases of the variables after it would
            // shift. writeVariable reports the type itself.
            names.variableBases.push_back(kind ? baseOfVariableType(kind->number) : 0);
        }
    }

    // Puts the list and the item's name in front of the reason and returns false, so the loops
    // below can return its result directly.
    auto fail = [&](const char* list, const STextItem& item) {
        error = std::string(list) + " " + item.name + ": " + error;
        return false;
    };

    // A list is stored as its count, all the type numbers and then all the records, so the two
    // parts grow separately and are joined at the end. A "float-constant" of 3 and a default
    // "float-range" give 2, 2, 3 and then 3.0, 0.0, 1.0.
    CEffectRecordWriter types, records;
    const size_t variableCount = variables ? variables->blocks.size() : 0;
    types.word((u32)variableCount);
    for (size_t i = 0; i < variableCount; i++) {
        const STextItem& v = variables->blocks[i];
        const SItemKind* kind = findKind(kVariableKinds, typeOf(v));
        if (kind)
            types.word((u32)kind->number);
        if (!writeVariable(v, names, records, error))
            return fail("variable", v);
    }
    lists.variables = types.data() + records.data();

    types = CEffectRecordWriter();
    records = CEffectRecordWriter();
    const size_t frameCount = frames ? frames->blocks.size() : 0;
    lists.frameCount = (u32)frameCount;
    types.word((u32)frameCount);
    for (size_t i = 0; i < frameCount; i++) {
        const STextItem& f = frames->blocks[i];
        const std::string type = typeOf(f);
        // An unknown type gets 5 here for the moment, but writeFrame refuses it right after, so it
        // never reaches the list.
        types.word(type == "effect" ? 3 : type == "child" ? 4 : 5);
        if (!writeFrame(f, names, records, error))
            return fail("frame", f);
    }
    lists.frames = types.data() + records.data();

    types = CEffectRecordWriter();
    records = CEffectRecordWriter();
    const size_t moduleCount = modules ? modules->blocks.size() : 0;
    if (moduleCount > 96) {
        error = "an effect has at most 96 modules";
        return false;
    }
    // All modules start without a parent. writeModule fills this in as it meets the children, and
    // what is still -1 at the end is a top-level module.
    std::vector<s32> parents(moduleCount, -1);
    types.word((u32)moduleCount);
    for (size_t i = 0; i < moduleCount; i++) {
        const STextItem& m = modules->blocks[i];
        const SModuleKind* kind = findKind(kModuleKinds, typeOf(m));
        if (kind)
            types.sword(kind->number);
        if (!writeModule(m, (int)i, names, parents, records, error))
            return fail("module", m);
    }
    lists.modules = types.data() + records.data();

    // A region's members are shape modules; a tree has no circles.
    for (size_t i = 0; i < moduleCount; i++) {
        const STextItem& m = modules->blocks[i];
        // This has to wait until all modules are written, as a region may come before or after its
        // children. findKind can't return null here, because writeModule has already accepted the
        // types.
        if (parents[i] >= 0 && typeOf(modules->blocks[parents[i]]) == "region" &&
            !findKind(kModuleKinds, typeOf(m))->ownedShape) {
            error = "module " + m.name + ": a region's children are shape modules";
            return false;
        }
        // Climbs from parent to parent. Without a circle the climb takes fewer steps than there
        // are modules, so more means that it never ends. With two modules that are each other's
        // child, the third step exceeds 2 and is refused.
        size_t steps = 0;
        for (s32 p = parents[i]; p >= 0; p = parents[p]) {
            if (++steps > moduleCount) {
                error = "module " + m.name + ": the children run in a circle";
                return false;
            }
        }
    }
    // The two lists run parallel, in source order: the name of a module without a parent, and its
    // index.
    lists.topLevelModules.clear();
    lists.topLevelModuleIndices.clear();
    for (size_t i = 0; i < moduleCount; i++) {
        if (parents[i] < 0) {
            lists.topLevelModules.push_back(modules->blocks[i].name);
            lists.topLevelModuleIndices.push_back((s32)i);
        }
    }
    return true;
}

// Builds the complete file from the source. The file is left as it was when the source is refused.
bool buildEffectFile(const std::string& source, std::vector<u8>& file, std::string& error)
{
    SEffectSourceLists lists;
    if (!parseEffectSource(source, lists, error))
        return false;
    // The record at the end of the file names frame 0, so there must be at least one.
    if (lists.frameCount == 0) {
        error = "an effect needs a frame (its first is the effect's own)";
        return false;
    }
    file.clear();
    // The version has a writer of its own, because the dependency list is appended straight to the
    // file between it and the rest.
    CEffectRecordWriter version;
    version.word(kEffectFileVersion);
    file.assign(version.data().begin(), version.data().end());
    appendAssetBuildDependencyList(file, {});
    CEffectRecordWriter rest;
    // The order here is the file's layout. The last part is a module record for the effect itself:
    // frame 0, no shape, no linked module, enabled, render key 0, with the top-level modules as
    // its children.
    rest.number(lists.duration)
        .number(lists.sortBias)
        .bytes(lists.variables)
        .bytes(lists.frames)
        .bytes(lists.modules)
        .moduleRecord(0, -1, -1, true, 0, lists.topLevelModuleIndices);
    file.insert(file.end(), rest.data().begin(), rest.data().end());
    return true;
}
