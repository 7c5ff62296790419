/*
 * Turns a skeleton description into the bytes of a ".skb" file, in the field order that
 * CSkeleton::loadStreamBinary reads back. The helpers append little-endian values and fixed-size
 * fields to one growing string, and writeAnimation adds one animation record at a time. Names,
 * bones and range numbers are checked just before they are written, and the first one that does
 * not fit ends the work with a reason. The caller's bytes are replaced only once the whole file is
 * built.
 */
#include "animation/skeleton_writer.h"

#include <string.h>

#include <algorithm>

#include "core/text/strutil.h"

namespace {

// Lowest byte first whatever the machine's own order: 30 becomes 1E 00 00 00.
void put32(std::string& out, unsigned v)
{
    for (int i = 0; i < 4; i++)
        out += (char)(v >> (8 * i));
}

void putFloat(std::string& out, float f)
{
    unsigned v;
    // Copies the bit pattern, not the value: 1.0f is 3F800000 and is stored as 00 00 80 3F.
    memcpy(&v, &f, 4);
    put32(out, v);
}

void putField(std::string& out, const std::string& text, size_t size)
{
    std::string field = text;
    // Pads with zeros, but would also cut a longer text without a word. The callers therefore
    // check lengths first and allow one character less than the field, which keeps a closing zero.
    field.resize(size, '\0');
    out += field;
}

// The list the engine skips: the 16-byte record, no names, the empty name,
// padding to a multiple of 4.
void putDependencyList(std::string& out)
{
    out.append(16, '\0');
    out += '\0';
    // The padding counts from the start of the file, so out must hold all that comes before. After
    // the 4-byte version: 4 + 16 + 1 = 21, padded to 24.
    while (out.size() % 4)
        out += '\0';
}

// An empty user data list: version 1, no entries.
void putUserData(std::string& out)
{
    put32(out, 1);
    put32(out, 0);
}

// An event before sorting. For kind 0 data is the signal itself; for kinds 1 and 2 it is an index
// into the animation's sounds or effects.
struct SEvent {
    int frame;
    int kind;
    int data;
};

// Gives back false so that a check can set the reason and leave in one statement.
bool fail(std::string& error, const std::string& why)
{
    error = why;
    return false;
}

bool writeAnimation(std::string& out, const SSkeletonSource& source, const SSkeletonSource::SAnimation& a,
                    std::string& error)
{
    const std::string what = "animation '" + a.name + "': ";
    if (a.name.size() > 63 || a.file.size() > 127)
        return fail(error, what + "its name or file name is too long");
    putField(out, a.name, 64);
    putField(out, a.file, 128);
    putFloat(out, a.framesPerSecond);
    put32(out, (unsigned)a.frameCount);
    putFloat(out, a.tween);
    putFloat(out, a.outTween);
    putFloat(out, a.followOnStart);
    put32(out, (unsigned)a.followOn);
    put32(out, a.flags);
    const int bones = (int)source.bones.size();
    put32(out, (unsigned)a.sounds.size());
    for (const SSkeletonSource::SSoundEvent& s : a.sounds) {
        // A bone of -1 is accepted.
        if (s.sound.size() > 63 || s.tag.size() > 23 || s.bone < -1 || s.bone >= bones)
            return fail(error, what + "sound '" + s.sound + "': a name of at most 63 characters, a tag of 23, a bone");
        putField(out, s.sound, 64);
        putFloat(out, s.probability);
        put32(out, (unsigned)s.bone);
        putField(out, s.tag, 24);
        put32(out, (unsigned)s.value);
    }
    put32(out, (unsigned)a.effects.size());
    for (const SSkeletonSource::SEffectEvent& e : a.effects) {
        if (e.effect.size() > 31 || e.tag.size() > 27 || e.bone < -1 || e.bone >= bones)
            return fail(error, what + "effect '" + e.effect + "': a name of at most 31 characters, a tag of 27, a bone");
        // 32 + 4 + 4 + 28 = 68 bytes, the size of the record the loader reads as one block.
        putField(out, e.effect, 32);
        putFloat(out, e.probability);
        put32(out, (unsigned)e.bone);
        putField(out, e.tag, 28);
    }
    // Events in frame order; at one frame signals, then sounds, then effects.
    std::vector<SEvent> events;
    for (const SSkeletonSource::SSignal& s : a.signals)
        events.push_back({ s.frame, 0, s.signal });
    // The index is the sound's place in the list written above. The events are sorted but that
    // list is not, so the indices stay right.
    for (size_t i = 0; i < a.sounds.size(); i++)
        events.push_back({ a.sounds[i].frame, 1, (int)i });
    for (size_t i = 0; i < a.effects.size(); i++)
        events.push_back({ a.effects[i].frame, 2, (int)i });
    // The sort must be stable to keep the order of the three loops within a frame. An effect at 5,
    // a sound at 10 and a signal at 10 come out as effect, signal, sound.
    std::stable_sort(events.begin(), events.end(), [](const SEvent& x, const SEvent& y) { return x.frame < y.frame; });
    put32(out, (unsigned)events.size());
    for (const SEvent& e : events) {
        // The frame is stored in 16 bits, signed; a larger one would lose its upper bits.
        if (e.frame < -32768 || e.frame > 32767)
            return fail(error, what + "an event frame out of range");
        // Frame and kind are two bytes each, low byte first: frame 300 is 2C 01. The kind's high
        // byte is zero.
        out += (char)e.frame;
        out += (char)(e.frame >> 8);
        out += (char)e.kind;
        out += (char)0;
        put32(out, (unsigned)e.data);
        putUserData(out);
    }
    put32(out, (unsigned)a.integers.size());
    for (int v : a.integers)
        put32(out, (unsigned)v);
    put32(out, (unsigned)a.ranges.size());
    for (const SSkeletonSource::SRange& r : a.ranges) {
        if (r.range < 0 || r.range >= (int)source.rangeNames.size())
            return fail(error, what + "a range that is not one of the skeleton's");
        put32(out, (unsigned)r.range);
        putFloat(out, r.start);
        putFloat(out, r.end);
        putUserData(out);
    }
    // The loader reads the blend fields only when this word is not zero, so they are left out
    // entirely for a plain animation.
    put32(out, a.blended ? 1 : 0);
    if (a.blended) {
        for (int i : a.blend.animations)
            put32(out, (unsigned)i);
        put32(out, (unsigned)a.blend.kind);
        put32(out, (unsigned)a.blend.variable);
    }
    return true;
}

} // namespace

// On failure error holds the reason and bytes keeps what it had.
bool writeSkeletonFile(const SSkeletonSource& source, std::string& bytes, std::string& error)
{
    const int bones = (int)source.bones.size();
    // The limits here and below are the loader's table sizes kMaxBones, kMaxRanges and
    // kMaxVariableDefs, and the 30 is its kVersion; they must change together.
    if (bones > 200)
        return fail(error, "more than 200 bones");
    if (source.rangeNames.size() > 32 || source.variables.size() > 32)
        return fail(error, "more than 32 ranges or 32 variables");
    std::string out;
    put32(out, 30);
    putDependencyList(out);
    put32(out, (unsigned)bones);
    for (int i = 0; i < bones; i++) {
        const SSkeletonSource::SBone& b = source.bones[i];
        if (b.name.size() > 23 || b.parent < -1 || b.parent >= i || b.mirror < -1 || b.mirror >= bones)
            return fail(error, "bone '" + b.name + "': a name of at most 23 characters, an earlier parent and a mirror");
        putField(out, b.name, 24);
        // The loader keeps this hash as stored, so it must be made with the seed 0 that bone
        // lookups use.
        put32(out, (unsigned)computeStringHashIgnoreCase(b.name.c_str(), 0));
        put32(out, (unsigned)b.parent);
        put32(out, (unsigned)b.mirror);
        for (float m : b.trackAxis)
            putFloat(out, m);
        // Bones are depth first: a subtree ends before the next bone that is
        // not below this one.
        int last = i;
        // Climbs from each later bone until it is at or above bone i. With parents -1, 0, 1, 0 and
        // i = 1, bone 2 climbs to 1 and counts, bone 3 reaches 0 and stops the search: last is 2.
        for (int j = i + 1; j < bones; j++) {
            int p = source.bones[j].parent;
            while (p > i)
                p = source.bones[p].parent;
            if (p != i)
                break;
            last = j;
        }
        put32(out, (unsigned)last);
    }
    put32(out, (unsigned)source.rangeNames.size());
    for (const std::string& r : source.rangeNames) {
        if (r.size() > 15)
            return fail(error, "range '" + r + "': more than 15 characters");
        putField(out, r, 16);
    }
    put32(out, (unsigned)source.variables.size());
    for (const SSkeletonSource::SVariable& v : source.variables) {
        if (v.name.size() > 23)
            return fail(error, "variable '" + v.name + "': more than 23 characters");
        putField(out, v.name, 24);
        putFloat(out, v.defaultValue);
        // The flags take a whole word each, which makes the record 24 + 5 * 4 = 44 bytes.
        put32(out, v.firstFlag ? 1 : 0);
        put32(out, v.secondFlag ? 1 : 0);
        putFloat(out, v.minimum);
        putFloat(out, v.maximum);
    }
    put32(out, (unsigned)source.animations.size());
    // writeAnimation has already set the reason when it fails.
    for (const SSkeletonSource::SAnimation& a : source.animations)
        if (!writeAnimation(out, source, a, error))
            return false;
    // Head first, then the two eyes, as the loader reads them; -1 is accepted for each.
    for (int bone : { source.head, source.eyes[0], source.eyes[1] }) {
        if (bone < -1 || bone >= bones)
            return fail(error, "a head or eye bone that is not one of the skeleton's");
        put32(out, (unsigned)bone);
    }
    bytes = out;
    return true;
}
