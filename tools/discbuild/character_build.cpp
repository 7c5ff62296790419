/*
 * Turns a character text into the bytes of its ".cib" definition. buildCharacterSource reads the
 * file and hands the text to parseCharacterText, which feeds it line by line to parseLine; that
 * fills the latest variant itself or through parsePart and parseRule, and writeCharacterInfoFile
 * then makes the bytes. Part names become indexes while the lines are read, so a part has to stand
 * above the lines that name it. The first bad line ends the work with a reason.
 */
#include "discbuild/character_build.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "animation/character_info_writer.h"
#include "discbuild/host_file.h"
#include "discbuild/source_lines.h"

namespace {

// The position of the named part in the variant, letter case ignored, or -1. Parents and rules
// store this position, so the order of v.parts must not change once a line has referred to it.
int partIndex(const SCharacterInfoSource::SVariant& v, const std::string& name)
{
    for (size_t i = 0; i < v.parts.size(); i++)
        if (!strcasecmp(v.parts[i].name.c_str(), name.c_str()))
            return (int)i;
    return -1;
}

bool number(const std::string& word, int& value)
{
    char* end = nullptr;
    const long v = strtol(word.c_str(), &end, 10);
    // An empty word also leaves end at the terminator, so it needs its own test; "12x" stops at
    // the x and is refused.
    if (word.empty() || *end)
        return false;
    value = (int)v;
    return true;
}

// "part NAME on|off [undefined] [parent PART] [fx N] [bleed N]"
bool parsePart(const std::vector<std::string>& w, SCharacterInfoSource::SVariant& v, std::string& why)
{
    if (w.size() < 3 || (w[2] != "on" && w[2] != "off")) {
        why = "expected: part NAME on|off ...";
        return false;
    }
    SCharacterInfoSource::SPart p;
    p.name = w[1];
    // Bit 1 is set for a part that starts on, bit 0 for one that is not "undefined": "on" gives 3,
    // "off" 1, "on undefined" 2 and "off undefined" 0.
    p.flags = w[2] == "on" ? 3 : 1;
    for (size_t i = 3; i < w.size(); i++) {
        if (w[i] == "undefined") {
            p.flags &= ~1u;
        } else if (i + 1 < w.size() && w[i] == "parent") {
            // The part being read is not in the list yet, so a parent is an earlier part and
            // parents can form no loop.
            p.parent = partIndex(v, w[++i]);
            if (p.parent < 0) {
                why = "no earlier part " + w[i];
                return false;
            }
        } else if (i + 1 < w.size() && (w[i] == "fx" || w[i] == "bleed")) {
            int& field = w[i] == "fx" ? p.effectType : p.bleedType;
            if (!number(w[++i], field)) {
                why = "not a number: " + w[i];
                return false;
            }
        } else {
            why = "unknown part setting " + w[i];
            return false;
        }
    }
    if (partIndex(v, p.name) >= 0) {
        why = "a second part " + p.name;
        return false;
    }
    v.parts.push_back(p);
    return true;
}

// "rule pick|maybe PART..." or "rule follow|exclude KEY PART..."
bool parseRule(const std::vector<std::string>& w, SCharacterInfoSource::SVariant& v, std::string& why)
{
    static const char* const kTypes[] = { "pick", "maybe", "follow", "exclude" };
    SCharacterInfoSource::SRule r;
    r.type = 0;
    for (int t = 0; t < 4; t++)
        if (w.size() > 1 && w[1] == kTypes[t])
            r.type = t + 1;
    const bool keyed = r.type >= 3;
    // The words "rule" and the type count too: "rule follow KEY PART" has four words at the least,
    // "rule pick PART" three.
    if (!r.type || w.size() < (keyed ? 4u : 3u)) {
        why = "expected: rule pick|maybe PART... or rule follow|exclude KEY PART...";
        return false;
    }
    for (size_t i = 2; i < w.size(); i++) {
        const int part = partIndex(v, w[i]);
        if (part < 0) {
            why = "no part " + w[i];
            return false;
        }
        // "rule follow a b c" puts a in keyPart, and b and c in parts.
        if (keyed && i == 2)
            r.keyPart = part;
        else
            r.parts.push_back(part);
    }
    v.rules.push_back(r);
    return true;
}

bool parseLine(const std::vector<std::string>& w, SCharacterInfoSource& source, std::string& why)
{
    const std::string& key = w[0];
    if (key == "character" && w.size() == 2) {
        source.name = w[1];
        return true;
    }
    if (key == "variant" && w.size() == 2) {
        source.variants.emplace_back();
        source.variants.back().name = w[1];
        return true;
    }
    if (source.variants.empty()) {
        why = "a variant line comes first";
        return false;
    }
    SCharacterInfoSource::SVariant& v = source.variants.back();
    if (key == "part")
        return parsePart(w, v, why);
    if (key == "rule")
        return parseRule(w, v, why);
    if ((key == "material" || key == "decal") && w.size() == 3) {
        // A replacement names the model's material, then its replacement; a
        // decal its material, then its name.
        if (key == "material")
            v.materials.push_back({ w[2], w[1] });
        else
            v.decals.push_back({ w[1], w[2] });
        return true;
    }
    if (key == "cloth" && w.size() == 2) {
        if (!number(w[1], v.clothFidelity) || v.clothFidelity < 0 || v.clothFidelity > 3) {
            why = "cloth fidelity is 0 to 3";
            return false;
        }
        return true;
    }
    struct SText {
        const char* key;
        std::string SCharacterInfoSource::SVariant::*field;
    };
    // Each row ties a keyword to the variant's string it fills, so a new one-word setting needs
    // just a row here; a repeated line overwrites the earlier value.
    static const SText kTexts[] = { { "model", &SCharacterInfoSource::SVariant::model },
                                    { "voice", &SCharacterInfoSource::SVariant::voice },
                                    { "voicebone", &SCharacterInfoSource::SVariant::voiceBone },
                                    { "lipsync", &SCharacterInfoSource::SVariant::lipsync },
                                    { "secondname", &SCharacterInfoSource::SVariant::secondName } };
    for (const SText& t : kTexts)
        if (key == t.key && w.size() == 2) {
            v.*t.field = w[1];
            return true;
        }
    why = "unknown line " + key;
    return false;
}

} // namespace

bool parseCharacterText(const std::string& text, const std::string& defaultName, SCharacterInfoSource& source,
                        std::string& error)
{
    // Clears what the caller's source held. The default name goes in before the lines are read so
    // that a "character" line can replace it.
    source = SCharacterInfoSource();
    source.name = defaultName;
    CSourceLines lines(text);
    std::vector<std::string> words;
    while (lines.next(words)) {
        std::string why;
        if (!parseLine(words, source, why)) {
            error = sourceLineError(lines.lineNumber(), why);
            return false;
        }
    }
    if (source.variants.empty()) {
        error = "a character has at least one variant";
        return false;
    }
    // Checked after the last line, as model and part lines may come in either order within a
    // variant.
    for (const SCharacterInfoSource::SVariant& v : source.variants)
        if (v.model.empty() || v.parts.empty()) {
            error = "variant " + v.name + " names no model or no parts";
            return false;
        }
    return true;
}

bool buildCharacterSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                          std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the character";
        return false;
    }
    const size_t slash = sourcePath.find_last_of('/');
    std::string leaf = sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
    // Cut by length alone, so the path has to end in the ten characters of ".character":
    // "x/hall.character" leaves "hall".
    leaf = leaf.substr(0, leaf.size() - strlen(".character"));
    SCharacterInfoSource source;
    if (!parseCharacterText(text, leaf, source, error))
        return false;
    std::vector<u8> out;
    if (!writeCharacterInfoFile(source, out, error))
        return false;
    bytes.assign(out.begin(), out.end());
    discName = discName.substr(0, discName.size() - strlen(".character")) + ".cib";
    return true;
}
