// The engine's mixing: channels and priorities in every instance's volume,
// the reverb presets, mix snapshots, the listener and the timed duck.

#include <math.h>
#include <stdio.h>

#include "core/text/strutil.h"
#include "sound/st_sound.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"

// The state of one running duck lives here: process does nothing while the timer is negative, and
// a finished duck resets the object so that the next can be set up.
CTimedSoundEffect gTimedSoundEffect;

namespace {

// A row's place in the table is its preset number: setSoundEngineDefaults copies row i to
// presets[i], and scripts hand that same index to setMasterReverb. A row inserted in the middle
// renumbers those after it.
struct SDefaultPreset {
    const char* name;
    SI3DL2ReverbParameters parameters;
};

// The presets of the I3DL2 environments: room, room HF, decay time, decay
// HF ratio, reflections, reflections delay, reverb, reverb delay, diffusion,
// density, HF reference. "None" and "Default" are off.
const SDefaultPreset kDefaultPresets[] = {
    { "None", { -10000, 0, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f } },
    { "Default", { -10000, 0, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f } },
    { "Generic", { -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f } },
    { "Padded Cell", { -1000, -6000, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f } },
    { "Room", { -1000, -454, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f } },
    { "Bathroom", { -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f } },
    { "Living Room", { -1000, -6000, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f } },
    { "Stone Room", { -1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f } },
    { "Auditorium", { -1000, -476, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f } },
    { "Concert Hall", { -1000, -500, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f } },
    { "Cave", { -1000, 0, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f } },
    { "Arena", { -1000, -698, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f } },
    { "Hangar", { -1000, -1000, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f } },
    { "Carpeted Hallway", { -1000, -4000, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f } },
    { "Hallway", { -1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f } },
    { "Stone Corridor", { -1000, -237, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f } },
    { "Alley", { -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f } },
    { "Forest", { -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f } },
    { "City", { -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f } },
    { "Mountains", { -1000, -2500, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f } },
    { "Quarry", { -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f } },
    { "Plain", { -1000, -2000, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f } },
    { "Parking Lot", { -1000, 0, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f } },
    { "Sewer Pipe", { -1000, -1000, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f } },
    { "Underwater", { -1000, -4000, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f } },
    { "Small Room", { -1000, -600, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f } },
    { "Medium Room", { -1000, -600, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f } },
    { "Large Room", { -1000, -600, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f } },
    { "Medium Hall", { -1000, -600, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f } },
    { "Large Hall", { -1000, -600, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f } },
    { "Plate", { -1000, -200, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f } },
};

// A name's place here is its channel number, and setSoundEngineDefaults reads as many names as its
// channelCount of 3, so the two have to change together.
const char* const kDefaultChannels[] = { "Effects", "Dialog", "Music" };

} // namespace

// ---- Records ----------------------------------------------------------------------------

void CSoundChannel::reset()
{
    name = "";
    mixVolume = defaultUserVolume = userVolume = 1.0f;
}

void CSoundPriority::reset()
{
    name = "";
    duckAmount = 1.0f;
    active = false;
    rank = -1;
    targetVolume = currentVolume = rampStart = rampGoal = 1.0f;
    timeLeft = rampDuration = 0.0f;
}

// The amount is a reduction and not a volume: 0.25 gives a volume of 0.75. Setting start, goal and
// current volume alike with no time left makes it apply at once, until processRealTimeMix picks a
// target by rank.
void CSoundPriority::setDuckAmount(float amount)
{
    duckAmount = amount;
    targetVolume = currentVolume = rampStart = rampGoal = 1.0f - amount;
    timeLeft = rampDuration = 0.0f;
}

void CReverbPreset::reset()
{
    name = "";
    parameters = SI3DL2ReverbParameters();
}

// A snapshot owns its entries, so each one is deleted before the array that holds the pointers is
// freed.
void CMixSnapshot::reset()
{
    name = "";
    for (int i = 0; i < entries.n(); i++)
        delete entries[i];
    entries.freeMemory();
}

void CSoundEngine::setSoundEngineDefaults()
{
    channelCount = 3;
    for (int i = 0; i < channelCount; i++) {
        channels[i].reset();
        channels[i].name = kDefaultChannels[i];
    }
    // With no priorities, getPriorityVolume answers 1 for any number and processRealTimeMix
    // returns at once.
    priorityCount = 0;
    presetCount = kMaxReverbPresets;
    const int named = (int)(sizeof kDefaultPresets / sizeof kDefaultPresets[0]);
    for (int i = 0; i < presetCount; i++) {
        presets[i].reset();
        if (i < named) {
            presets[i].name = kDefaultPresets[i].name;
            presets[i].parameters = kDefaultPresets[i].parameters;
        } else {
            char name[16];
            // The slots after the 31 named rows count from zero, so slot 31 is "User 0". They keep
            // the parameters that reset gave them.
            snprintf(name, sizeof name, "User %d", i - named);
            presets[i].name = name;
        }
    }
    snapshotCount = 0;
    currentSnapshot = -1;
}

// ---- Channels, priorities and reverb ---------------------------------------------------------------

float CSoundEngine::getChannelFactor(int channel) const
{
    // An unknown channel is silent, whereas an unknown priority below counts as full volume.
    if (channel < 0 || channel >= channelCount)
        return 0.0f;
    // The two volumes multiply: a mix volume of 0.5 and a user volume of 0.8 give 0.4.
    return channels[channel].mixVolume * channels[channel].userVolume;
}

float CSoundEngine::getPriorityVolume(int priority) const
{
    if (priority < 0 || priority >= priorityCount)
        return 1.0f;
    return priorities[priority].currentVolume;
}

void CSoundEngine::setMasterReverb(int reverbType)
{
    // Only a change of preset number reaches the device; asking again for the current one does
    // nothing.
    if (reverbType == masterReverb)
        return;
    gSoundDevice->setMasterReverb(reverbType);
    masterReverb = reverbType;
}

// Works in a fixed order: move the running ramps, mark the priorities in use, rank them, then
// choose new targets. A ramp begun at the end of one call therefore first moves in the next.
void CSoundEngine::processRealTimeMix(float dt)
{
    if (priorityCount == 0)
        return;
    for (int i = 0; i < priorityCount; i++) {
        CSoundPriority& p = priorities[i];
        // A duration above zero is what marks a ramp as running.
        if (p.rampDuration <= 0.0f)
            continue;
        // The time is clamped at zero so that the last step lands exactly on the goal. Halfway
        // through a ramp from 1.0 to 0.4 the formula below gives 1.0 + 0.5 * -0.6 = 0.7.
        p.timeLeft = p.timeLeft - dt > 0.0f ? p.timeLeft - dt : 0.0f;
        if (p.timeLeft == 0.0f) {
            p.currentVolume = p.rampGoal;
            p.rampDuration = 0.0f;
        } else {
            p.currentVolume = p.rampStart + (1.0f - p.timeLeft / p.rampDuration) * (p.rampGoal - p.rampStart);
        }
    }
    // The flags are rebuilt from the live instances in every call, so a priority stops counting as
    // soon as its last instance is gone.
    for (int i = 0; i < priorityCount; i++)
        priorities[i].active = false;
    // An instance's priority outside the table marks nothing: its volume
    // counts as 1 anyway.
    for (const CSoundCueInstance& in : instances)
        if (in.handle && in.priority >= 0 && in.priority < priorityCount)
            priorities[in.priority].active = true;
    for (int i = 0; i < priorityCount; i++)
        priorities[i].rank = i;
    // A rank is the priority's index less the number of inactive priorities before it. With four
    // priorities and only number 1 inactive, the ranks are 0, 1, 1, 2. A rank can't fall below
    // zero, which keeps the lookup by rank below inside the table.
    for (int i = 0; i < priorityCount; i++)
        if (!priorities[i].active)
            for (int j = i + 1; j < priorityCount; j++)
                priorities[j].rank--;
    for (int i = 0; i < priorityCount; i++) {
        CSoundPriority& p = priorities[i];
        // The duck amount comes from the entry at this rank, not from the priority's own entry.
        // With amounts 0, 0.5 and 0.8 and priority 0 inactive, priority 1 has rank 0 and goes to
        // 1.0, and priority 2 has rank 1 and goes to 0.5.
        p.targetVolume = 1.0f - priorities[p.rank].duckAmount;
        // The test is against the goal and not the current volume; otherwise a ramp under way
        // would start afresh in every call. A new goal in mid-ramp starts from the volume reached
        // so far.
        if (p.targetVolume != p.rampGoal) {
            p.rampStart = p.currentVolume;
            p.rampGoal = p.targetVolume;
            // The time grows with the distance, so the speed stays the same: with a ramp time of
            // 2, a change of 0.5 takes 1.
            p.rampDuration = p.timeLeft = fabsf(p.targetVolume - p.currentVolume) * priorityRampTime;
            // With no distance or no ramp time, the volume is set here, because the first loop
            // skips ramps without a duration.
            if (p.rampDuration <= 0.0f)
                p.currentVolume = p.rampGoal;
        }
    }
}

// ---- Snapshots ------------------------------------------------------------------------------

void CSoundEngine::loadMixSnapshot(const char* name)
{
    // Earlier volumes come back before anything else, so snapshots replace one another and don't
    // add up. A savedVolume of -1 means that nothing is saved.
    for (int i = 0; i < gSoundCache->getCueCount(); i++) {
        CSoundCue* cue = gSoundCache->getCue(i);
        if (cue->savedVolume != -1.0f) {
            cue->volume = cue->savedVolume;
            cue->savedVolume = -1.0f;
        }
    }
    currentSnapshot = -1;
    // A null or empty name, like an unknown one further down, leaves the restored volumes in place
    // and no snapshot current.
    if (!name || !name[0])
        return;
    int found = -1;
    for (int i = 0; i < snapshotCount && found < 0; i++)
        if (__zevi_stricmp(snapshots[i].name, name) == 0)
            found = i;
    if (found < 0)
        return;
    // The volume of every cue is saved, not just of those the snapshot names, so the next load
    // also undoes other volume changes made in between.
    for (int i = 0; i < gSoundCache->getCueCount(); i++) {
        CSoundCue* cue = gSoundCache->getCue(i);
        cue->savedVolume = cue->volume;
    }
    const CMixSnapshot& s = snapshots[found];
    // Entries apply in order: if two name the same cue, the last one wins. Entries whose cue isn't
    // found are skipped.
    for (int e = 0; e < s.entries.n(); e++)
        if (CSoundCue* cue = gSoundCache->getCue(s.entries[e]->cue))
            cue->volume = s.entries[e]->volume;
    currentSnapshot = found;
}

// ---- The listener -------------------------------------------------------------------------

void CSoundEngine::setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles,
                               int listener)
{
    CMatrix m;
    if (angles) {
        const float sp = sinf(angles->pitch), cp = cosf(angles->pitch);
        const float sh = sinf(angles->heading), ch = cosf(angles->heading);
        const float sb = sinf(angles->bank), cb = cosf(angles->bank);
        // Read as three rows of three, this is heading times pitch times bank: a column vector is
        // turned by the bank first and the heading last. With all angles zero it is the identity.
        m.m[0] = ch * cb + sh * sp * sb;
        m.m[1] = -ch * sb + sh * sp * cb;
        m.m[2] = sh * cp;
        m.m[3] = cp * sb;
        m.m[4] = cp * cb;
        m.m[5] = -sp;
        m.m[6] = -sh * cb + ch * sp * sb;
        m.m[7] = sh * sb + ch * sp * cb;
        m.m[8] = ch * cp;
    }
    // Without angles the matrix was never filled, so the device gets null in its place.
    gSoundDevice->setListener(position, velocity, angles ? &m : nullptr, listener);
}

// ---- The timed duck ------------------------------------------------------------------------

void CTimedSoundEffect::reset()
{
    instance = HSoundInstance();
    cue.release();
    // The negative timer is what tells process that no duck is running.
    delay = fadeInTime = holdTime = fadeOutTime = duckedLevel = timer = -1.0f;
    normalLevel = 1.0f;
    for (float& f : channelFactors)
        f = 0.0f;
}

void CTimedSoundEffect::process(float dt)
{
    if (timer < 0.0f)
        return;
    timer += dt;
    // The phases follow each other on one timer. With delay 1, fade in 0.5, low 0.2 and normal
    // 1.0, a timer of 1.25 gives 0.2 + 0.5 * 0.8 = 0.6. A phase of zero length is never entered,
    // so its division by zero can't happen.
    const float d = delay, fi = fadeInTime, ho = holdTime, fo = fadeOutTime;
    const float low = duckedLevel, normal = normalLevel;
    float level;
    bool ended = false;
    if (timer < d)
        level = 1.0f;
    else if (timer < d + fi)
        level = low + (1.0f - (timer - d) / fi) * (normal - low);
    else if (timer < d + fi + ho)
        level = low;
    else if (timer < d + fi + ho + fo)
        level = low + ((timer - d - fi - ho) / fo) * (normal - low);
    else {
        level = normal;
        ended = true;
    }
    for (int c = 0; c < 8 && c < CSoundEngine::kMaxChannels; c++)
        gSound->setChannelVolume(c, level * channelFactors[c]);
    // The instance gets the inverse of the level, to offset the duck on its own channel: at level
    // 0.5 it is set to 2.0. Level 0 has no inverse, so 1.0 is used.
    instance.setVolume(level != 0.0f ? 1.0f / level : 1.0f);
    // The reset comes last because it clears the channel factors, which the final step at the
    // normal level still needs.
    if (ended)
        reset();
}
