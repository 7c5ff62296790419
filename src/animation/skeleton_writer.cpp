#include "animation/skeleton_writer.h"

#include <string.h>

#include "core/text/strutil.h"

namespace {

void put32(std::string& out, unsigned v)
{
    for (int i = 0; i < 4; i++)
        out += (char)(v >> (8 * i));
}

void putFloat(std::string& out, float f)
{
    unsigned v;
    memcpy(&v, &f, 4);
    put32(out, v);
}

void putField(std::string& out, const std::string& text, size_t size)
{
    std::string field = text;
    field.resize(size, '\0');
    out += field;
}

// The list the engine skips: the 16-byte record, no names, the empty name,
// padding to a multiple of 4.
void putDependencyList(std::string& out)
{
    out.append(16, '\0');
    out += '\0';
    while (out.size() % 4)
        out += '\0';
}

} // namespace

bool writeSkeletonFile(const SSkeletonSource& source, std::string& bytes, std::string& error)
{
    if (source.bones.size() > 200) {
        error = "more than 200 bones";
        return false;
    }
    std::string out;
    put32(out, 30);
    putDependencyList(out);
    put32(out, (unsigned)source.bones.size());
    for (size_t i = 0; i < source.bones.size(); i++) {
        const SSkeletonSource::SBone& b = source.bones[i];
        if (b.name.size() > 23 || b.parent < -1 || b.parent >= (int)i) {
            error = "bone '" + b.name + "': a name of at most 23 characters and an earlier parent";
            return false;
        }
        putField(out, b.name, 24);
        put32(out, (unsigned)computeStringHashIgnoreCase(b.name.c_str(), 0));
        put32(out, (unsigned)b.parent);
        put32(out, (unsigned)-1);
        for (int r = 0; r < 9; r++)
            putFloat(out, r % 4 == 0 ? 1.0f : 0.0f);
        // Bones are depth first: a subtree ends before the next bone that is
        // not below this one.
        size_t last = i;
        for (size_t j = i + 1; j < source.bones.size(); j++) {
            int p = source.bones[j].parent;
            while (p > (int)i)
                p = source.bones[p].parent;
            if (p != (int)i)
                break;
            last = j;
        }
        put32(out, (unsigned)last);
    }
    put32(out, 0);   // ranges
    put32(out, 0);   // variable definitions
    put32(out, (unsigned)source.animations.size());
    for (const SSkeletonSource::SAnimation& a : source.animations) {
        if (a.name.size() > 63 || a.file.size() > 127) {
            error = "animation '" + a.name + "': its name or file name is too long";
            return false;
        }
        putField(out, a.name, 64);
        putField(out, a.file, 128);
        putFloat(out, a.framesPerSecond);
        put32(out, (unsigned)a.frameCount);
        putFloat(out, 0.2f);    // default tween
        putFloat(out, 0.2f);    // out-tween
        putFloat(out, 0.0f);    // follow-on start frame
        put32(out, (unsigned)-2);   // hold the last frame
        put32(out, 0);          // flags
        put32(out, (unsigned)a.sounds.size());
        for (const SSkeletonSource::SSoundEvent& s : a.sounds) {
            if (s.sound.size() > 63) {
                error = "sound '" + s.sound + "': more than 63 characters";
                return false;
            }
            putField(out, s.sound, 64);
            putFloat(out, 1.0f);
            put32(out, (unsigned)-1);
            putField(out, "", 24);
            put32(out, 0);
        }
        put32(out, 0);   // effect events
        put32(out, (unsigned)a.sounds.size());
        for (size_t i = 0; i < a.sounds.size(); i++) {
            const int frame = a.sounds[i].frame;
            if (frame < -32768 || frame > 32767) {
                error = "sound event frame out of range";
                return false;
            }
            out += (char)frame;
            out += (char)(frame >> 8);
            out += (char)1;   // kind: sound
            out += (char)0;
            put32(out, (unsigned)i);
            put32(out, 1);    // an empty user data list: version 1, no entries
            put32(out, 0);
        }
        put32(out, 0);   // integers
        put32(out, 0);   // ranges
        put32(out, 0);   // no blend node
    }
    put32(out, (unsigned)-1);   // head
    put32(out, (unsigned)-1);   // eyes
    put32(out, (unsigned)-1);
    bytes = out;
    return true;
}
