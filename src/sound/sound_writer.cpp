/*
 * Builds in memory the bytes that CSoundEngine::loadBinary reads, as little-endian words and
 * NUL-terminated strings. writeSoundDefinition sorts the cues, writes the version, the dependency
 * list and the channel, priority, reverb and snapshot tables, and ends with the cue table from
 * writeSoundCues. Each cue carries its tree of sounds, written parent first by putNode. The format
 * has no field tags, so the order and size of each write must match the reader.
 */
#include "sound/sound_writer.h"

#include <string.h>
#include <strings.h>

#include <algorithm>

namespace {

void putWord(std::string& out, unsigned value)
{
    // Low byte first on any host: 13 becomes 0D 00 00 00.
    for (int i = 0; i < 4; i++)
        out += (char)((value >> (8 * i)) & 0xFF);
}

void putFloat(std::string& out, float value)
{
    unsigned word;
    // Copies the float's bits unchanged: 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
    memcpy(&word, &value, 4);
    putWord(out, word);
}

void putString(std::string& out, const std::string& text)
{
    // A NUL inside the text would end the string early for the reader.
    out += text;
    out += '\0';
}

void putNode(std::string& out, const SSoundNodeSource& n)
{
    // The kind comes first because it tells which fields follow.
    putWord(out, (unsigned)n.kind);
    if (n.kind == 1) {
        putString(out, n.sample);
        putWord(out, (unsigned)n.cacheControl);
        putWord(out, n.loop ? 1 : 0);
        putWord(out, (unsigned)n.markers.size());
        for (const auto& m : n.markers) {
            putWord(out, (unsigned)m.first);
            putString(out, m.second);
        }
    } else if (n.kind == 3) {
        putWord(out, n.crossfade ? 1 : 0);
        putFloat(out, n.crossfadeTime);
    }
    // Written for each kind, a sample leaf included, so a leaf without children still ends in a
    // zero word.
    putWord(out, (unsigned)n.children.size());
    for (const SSoundNodeSource& child : n.children)
        putNode(out, child);
}

// The short form's tree: one random choice among the samples.
std::vector<SSoundNodeSource> soundsOf(const SSoundCueSource& cue)
{
    // A tree given in full wins over the sample list; with neither, the cue has no sounds.
    if (!cue.sounds.empty() || cue.samples.empty())
        return cue.sounds;
    SSoundNodeSource choice;
    for (const std::string& sample : cue.samples) {
        SSoundNodeSource leaf;
        leaf.kind = 1;
        leaf.sample = sample;
        // Three samples give one top-level node with three leaves, not three top-level sounds,
        // whose lengths would be added up.
        choice.children.push_back(leaf);
    }
    return { choice };
}

void putCue(std::string& out, const SSoundCueSource& cue)
{
    // Between the name and the sound count stand 24 four-byte fields, 96 bytes. The unused ones
    // hold places and cannot be left out.
    putString(out, cue.name);
    putWord(out, 0);   // unused
    putWord(out, (unsigned)cue.maxInstances);
    putWord(out, (unsigned)cue.channel);
    putWord(out, (unsigned)cue.priority);
    putWord(out, cue.is3D ? 1 : 0);
    for (float f : { cue.volume, cue.volumeVariation, cue.pitch, cue.pitchVariation, cue.fadeInTime, cue.fadeOutTime,
                     cue.reverbFactor })
        putFloat(out, f);
    putWord(out, cue.stopWhenVoicesEnd ? 1 : 0);
    for (float f : { 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f })   // unused
        putFloat(out, f);
    putFloat(out, cue.minDistance);
    putFloat(out, cue.maxDistance);
    putFloat(out, cue.dopplerFactor);
    const std::vector<SSoundNodeSource> sounds = soundsOf(cue);
    putWord(out, (unsigned)sounds.size());
    for (const SSoundNodeSource& n : sounds)
        putNode(out, n);
}

} // namespace

std::string writeSoundCues(const std::vector<SSoundCueSource>& cues)
{
    std::string out;
    // An empty list still writes its count, four zero bytes.
    putWord(out, (unsigned)cues.size());
    for (const SSoundCueSource& cue : cues)
        putCue(out, cue);
    return out;
}

std::string writeSoundDefinition(SSoundDefinitionSource d)
{
    // Must come before the snapshots, which store positions in the sorted list, and gSoundCache's
    // lookup relies on this order, ignoring case. The definition is passed by value, so the
    // caller's cues keep their order.
    std::sort(d.cues.begin(), d.cues.end(), [](const SSoundCueSource& a, const SSoundCueSource& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    std::string out;
    // The same number as kDefinitionVersion; loadBinary refuses any other.
    putWord(out, 13);
    // The dependency list: its first record, an empty name, padding to 4.
    out.append(16, '\0');
    out += '\0';
    // The version, the record and the empty name make 21 bytes, so three zeros bring it to 24.
    while (out.size() % 4)
        out += '\0';
    putWord(out, (unsigned)d.channels.size());
    for (const SSoundChannelSource& c : d.channels) {
        putString(out, c.name);
        putFloat(out, c.mixVolume);
        putFloat(out, c.defaultUserVolume);
    }
    putFloat(out, d.priorityRampTime);
    putWord(out, (unsigned)d.priorities.size());
    for (const SSoundPrioritySource& p : d.priorities) {
        putString(out, p.name);
        putFloat(out, p.duckAmount);
    }
    putWord(out, (unsigned)d.presets.size());
    // A name and eleven four-byte fields; loadBinary skips exactly 44 bytes after each name.
    for (const SReverbPresetSource& r : d.presets) {
        const SI3DL2ReverbParameters& p = r.parameters;
        putString(out, r.name);
        putWord(out, (unsigned)p.room);
        putWord(out, (unsigned)p.roomHF);
        putFloat(out, p.decayTime);
        putFloat(out, p.decayHFRatio);
        putWord(out, (unsigned)p.reflections);
        putFloat(out, p.reflectionsDelay);
        putWord(out, (unsigned)p.reverb);
        putFloat(out, p.reverbDelay);
        putFloat(out, p.diffusion);
        putFloat(out, p.density);
        putFloat(out, p.hfReference);
    }
    putWord(out, (unsigned)d.snapshots.size());
    for (const SMixSnapshotSource& s : d.snapshots) {
        putString(out, s.name);
        putWord(out, (unsigned)s.cueVolumes.size());
        for (const auto& entry : s.cueVolumes) {
            // Takes the first cue whose name matches, ignoring case. A name that matches none is
            // written as -1, FF FF FF FF.
            int index = -1;
            for (size_t i = 0; i < d.cues.size() && index < 0; i++)
                if (strcasecmp(d.cues[i].name.c_str(), entry.first.c_str()) == 0)
                    index = (int)i;
            putWord(out, (unsigned)index);
            putFloat(out, entry.second);
        }
    }
    return out + writeSoundCues(d.cues);
}

std::string writeSoundDefinition(std::vector<SSoundCueSource> cues)
{
    SSoundDefinitionSource d;
    // The rest of the definition keeps the defaults of SSoundDefinitionSource.
    d.cues = std::move(cues);
    return writeSoundDefinition(d);
}
