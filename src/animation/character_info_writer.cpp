/*
 * Builds the bytes of a character definition file in memory by appending to one vector: versions,
 * dependency list, fixed-size name, variant count, then the variants. Small helpers write numbers
 * low byte first and texts with a terminator. The order of the writes is the file format, so a
 * change here needs the same change in the variant reader's loadBinary.
 */
#include "animation/character_info_writer.h"

#include <initializer_list>

#include "framework/asset_build_list.h"

namespace {

void word(std::vector<u8>& out, u32 v)
{
    // Low byte first: 14 becomes 0E 00 00 00, and -1 cast to u32 becomes four FF bytes.
    for (int i = 0; i < 4; i++)
        out.push_back((u8)(v >> (8 * i)));
}

void half(std::vector<u8>& out, u32 v)
{
    // Only the low 16 bits are kept: -1 becomes FF FF, and 70000 is written as 4464.
    out.push_back((u8)v);
    out.push_back((u8)(v >> 8));
}

// A NUL-terminated text of at most 511 characters, no padding.
bool text(std::vector<u8>& out, const std::string& s, std::string& error)
{
    if (s.size() > 511) {
        error = "a text longer than 511 characters: " + s.substr(0, 32) + "...";
        return false;
    }
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    return true;
}

bool variant(std::vector<u8>& out, const SCharacterInfoSource::SVariant& v, std::string& error)
{
    word(out, (u32)v.version);
    word(out, (u32)v.parts.size());
    word(out, (u32)v.materials.size());
    word(out, (u32)v.decals.size());
    word(out, (u32)v.rules.size());
    for (const SCharacterInfoSource::SPart& p : v.parts) {
        word(out, p.flags);
        word(out, (u32)p.secondIndex);
        word(out, (u32)p.parent);
        word(out, (u32)p.effectType);
        word(out, (u32)p.bleedType);
        if (!text(out, p.name, error))
            return false;
    }
    if (!text(out, v.model, error) || !text(out, v.name, error))
        return false;
    word(out, (u32)v.clothFidelity);
    if (!text(out, v.voice, error) || !text(out, v.secondName, error) || !text(out, v.voiceBone, error) ||
        !text(out, v.lipsync, error))
        return false;
    // Materials all come before decals, and each record puts the material ahead of the name, as
    // readMaterialRecord expects.
    for (const std::vector<SCharacterInfoSource::SMaterial>* list : { &v.materials, &v.decals })
        for (const SCharacterInfoSource::SMaterial& m : *list)
            if (!text(out, m.material, error) || !text(out, m.name, error))
                return false;
    for (const SCharacterInfoSource::SRule& r : v.rules) {
        word(out, (u32)r.type);
        word(out, (u32)r.parts.size());
        for (int p : r.parts)
            half(out, (u32)p);
        half(out, (u32)r.keyPart);
    }
    return true;
}

} // namespace

bool writeCharacterInfoFile(const SCharacterInfoSource& source, std::vector<u8>& out, std::string& error)
{
    if (source.name.size() > 79) {
        error = "a character name longer than 79 characters: " + source.name;
        return false;
    }
    // A refused name leaves the caller's bytes untouched; a text refused later leaves a partial
    // file in out.
    out.clear();
    word(out, (u32)source.version);
    word(out, (u32)source.variantVersion);
    appendAssetBuildDependencyList(out, {});
    char name[80] = {};
    // Copies at most 79 characters into the zeroed 80, so the field always ends in a zero.
    source.name.copy(name, sizeof name - 1);
    out.insert(out.end(), name, name + sizeof name);
    word(out, (u32)source.variants.size());
    for (const SCharacterInfoSource::SVariant& v : source.variants)
        if (!variant(out, v, error))
            return false;
    return true;
}
