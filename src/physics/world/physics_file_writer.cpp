/*
 * Turns a plain source description into file bytes, appending front to back so nothing is patched
 * afterwards. Both entry points run the checks first, then append to a local vector through the
 * put helpers and copy it to the caller's string last, so a rejected source leaves that string as
 * it was. The order of calls in the helpers is the file layout, and a variable-length list is
 * preceded by its count. The properties record must stay in step with
 * CPhysicsObjectProperties::loadBinary, which reads the same run of fields.
 */
#include "physics/world/physics_file_writer.h"

#include <string.h>

#include "framework/asset_build_list.h"

namespace {

// Counts characters without the NUL, so the longest name takes 512 bytes with it.
const size_t kWriterMaxName = 511;
const size_t kWriterMaxNeighbours = 27;

// Little-endian whatever the host, as the files are.
void putWord(std::vector<u8>& out, u32 w)
{
    // The lowest byte goes first: 0x01020304 is written 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out.push_back((u8)(w >> (8 * i)));
}

void putInt(std::vector<u8>& out, int v)
{
    // The cast keeps the bit pattern, so an index of -1 goes out as four FF bytes.
    putWord(out, (u32)v);
}

void putFloat(std::vector<u8>& out, float f)
{
    u32 w;
    // Copies the bits without converting the value: 1.0f is 0x3F800000 and is written 00 00 80 3F.
    memcpy(&w, &f, 4);
    putWord(out, w);
}

// Padded: the NUL, then zeros up to a multiple of 4 bytes of the string.
void putPadded(std::vector<u8>& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    // Counts from the start of the string, not of the output. "abc" takes 4 bytes, "abcd" takes 8,
    // and an empty string still takes 4.
    size_t n = s.size() + 1;
    out.push_back(0);
    while (n % 4) {
        out.push_back(0);
        n++;
    }
}

void putPlain(std::vector<u8>& out, const std::string& s)
{
    // No padding here, so the fields after such a string may start at an offset that is no
    // multiple of four.
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

void putMass(std::vector<u8>& out, const SPhysicsFileSource::SMass& m)
{
    // The block is 20 floats, 80 bytes: the mass and three zeros, the centre and one zero, then
    // three inertia rows of three values and a zero.
    putFloat(out, m.mass);
    for (int i = 0; i < 3; i++)
        putFloat(out, 0.0f);
    for (float c : m.centre)
        putFloat(out, c);
    putFloat(out, 0.0f);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            putFloat(out, m.inertia[row * 3 + col]);
        putFloat(out, 0.0f);
    }
}

void putDefinition(std::vector<u8>& out, const SPhysicsFileSource::SDefinition& d)
{
    putPadded(out, d.name);
    putInt(out, d.propertiesIndex);
    putInt(out, (int)d.components.size());
    for (const auto& c : d.components) {
        putInt(out, c.kind);
        // Unlike the definition's own name, this one is written without padding.
        putPlain(out, c.subDefinition);
        putInt(out, c.anchorMode);
        putFloat(out, c.maxHitPoints);
        for (int v : { c.propertiesIndex, c.showThreshold, c.damageLevelCount, c.gibSetIndex })
            putInt(out, v);
        putInt(out, (int)c.neighbours.size());
        for (int n : c.neighbours)
            putInt(out, n);
    }
    putInt(out, (int)d.logicalParts.size());
    for (const auto& p : d.logicalParts) {
        for (int v : { p.type, p.componentIndex, p.damageLevel })
            putInt(out, v);
        putMass(out, p.mass);
    }
    putInt(out, (int)d.renderParts.size());
    for (const auto& p : d.renderParts) {
        for (int v : { p.logicalPart, p.model, p.modelRenderPart })
            putInt(out, v);
    }
    putInt(out, (int)d.collisionParts.size());
    for (const auto& p : d.collisionParts) {
        // The fourth value, the type, opens the 72-byte geom record: 4 bytes for it, 60 for the
        // fifteen floats and 8 for the last two ints.
        for (int v : { p.logicalPart, p.model, p.collisionPartHandle, p.type })
            putInt(out, v);
        for (float f : p.position)
            putFloat(out, f);
        for (float f : p.size)
            putFloat(out, f);
        for (float f : p.orientation)
            putFloat(out, f);
        putInt(out, p.groundType);
        putInt(out, p.material);
    }
    putFloat(out, d.breakThreshold);
    putMass(out, d.totalMass);
    putInt(out, d.wholeObjectTossValue);
}

void putProperties(std::vector<u8>& out, const SPhysicsFileSource::SProperties& p)
{
    // With all eight strings empty the record is 76 bytes: eleven numbers and eight strings of
    // four bytes each.
    putFloat(out, p.firstBaseFloat);
    putFloat(out, p.gibChance);
    for (const std::string* s :
         { &p.breakSound, &p.breakEffect, &p.slideSound, &p.rollingSound, &p.impactSound, &p.secondEffect })
        putPadded(out, *s);
    putFloat(out, p.damageThreshold);
    putFloat(out, p.damageScale);
    putFloat(out, p.gravityScale);
    putInt(out, p.flags);
    putFloat(out, p.angularDamping);
    putFloat(out, p.firstDerivedFloat);
    putInt(out, p.derivedInt);
    putPadded(out, p.derivedEffect);
    putFloat(out, p.secondDerivedFloat);
    putPadded(out, p.derivedString);
    putFloat(out, p.thirdDerivedFloat);
}

bool checkName(const std::string& name, std::string& error)
{
    // A NUL inside the name would end the string early for a reader, which would then take the
    // remainder for the next fields.
    if (name.size() <= kWriterMaxName && name.find('\0') == std::string::npos)
        return true;
    // Only the first 40 characters are quoted, to keep the message short for an overlong name.
    error = "a name of more than 511 characters, or with a NUL in it: " + name.substr(0, 40);
    return false;
}

bool checkProperties(const SPhysicsFileSource::SProperties& p, std::string& error)
{
    for (const std::string* s : { &p.breakSound, &p.breakEffect, &p.slideSound, &p.rollingSound, &p.impactSound,
                                  &p.secondEffect, &p.derivedEffect, &p.derivedString })
        if (!checkName(*s, error))
            return false;
    return true;
}

bool checkSource(const SPhysicsFileSource& source, std::string& error)
{
    // Stops at the first problem, so the error describes one fault only. The version words are not
    // looked at and go out as given.
    for (const std::string& m : source.models) {
        if (!checkName(m, error))
            return false;
    }
    for (const auto& d : source.definitions) {
        if (!checkName(d.name, error))
            return false;
        for (const auto& c : d.components) {
            if (!checkName(c.subDefinition, error))
                return false;
            // 27 neighbours pass and 28 are refused.
            if (c.neighbours.size() > kWriterMaxNeighbours) {
                error = "definition '" + d.name + "' has a component with more than 27 neighbours";
                return false;
            }
        }
    }
    for (const auto& p : source.properties)
        if (!checkProperties(p, error))
            return false;
    return true;
}

} // namespace

bool writePhysicsFile(const SPhysicsFileSource& source, std::string& bytes, std::string& error)
{
    if (!checkSource(source, error))
        return false;
    std::vector<u8> out;
    putInt(out, source.fileVersion);
    putInt(out, source.basePropertiesVersion);
    putInt(out, source.propertiesVersion);
    // The dependency list sits between the version words and the model count, and is passed empty.
    appendAssetBuildDependencyList(out, {});
    putInt(out, (int)source.models.size());
    for (const std::string& m : source.models)
        putPadded(out, m);
    putInt(out, (int)source.gibSets.size());
    for (const auto& set : source.gibSets) {
        // Each set has its own count, inside the count of sets.
        putInt(out, (int)set.size());
        for (const auto& g : set) {
            putInt(out, g.model);
            putInt(out, g.modelPart);
        }
    }
    putInt(out, (int)source.definitions.size());
    for (const auto& d : source.definitions)
        putDefinition(out, d);
    putInt(out, (int)source.properties.size());
    for (const auto& p : source.properties)
        putProperties(out, p);
    bytes.assign(out.begin(), out.end());
    return true;
}

bool writePhysicsObjectProperties(const SPhysicsFileSource::SProperties& properties, std::string& bytes,
                                  std::string& error)
{
    if (!checkProperties(properties, error))
        return false;
    std::vector<u8> out;
    putProperties(out, properties);
    bytes.assign(out.begin(), out.end());
    return true;
}
