/*
 * Turns each listed sound's articulators into settings for its voice and mixer channel. Sounds
 * form a doubly linked list headed in gArt; each holds its own singly linked articulators, in the
 * order added. A sound is initialised, given articulators and added; every service pass then sums
 * its list and hands the result to AX and MIX. The functions that walk or change the lists hold
 * interrupts off, as the pass may run in the audio callback.
 */
#include "console/axart.h"

#include <math.h>
#include <string.h>

#include "console/mix.h"
#include "console/os.h"

namespace {

// Sound travels about 1125 feet a second.
const double kSpeedOfSound = 1125.0;
const double kDb10PerDistance = 56.5;

struct SArt {
    AXART_SOUND* sounds;
    f32 dopplerScale;
    f32 distanceScale;
};

SArt gArt = { nullptr, 1.0f, 1.0f };

struct SInterruptsOff {
    BOOL level;
    SInterruptsOff() : level(OSDisableInterrupts()) {}
    ~SInterruptsOff() { OSRestoreInterrupts(level); }
};

// A position from -1 (left, or behind) to 1 (right, or ahead) in MIX's
// steps: 0, 64 in the middle, 127.
u8 position(double fraction)
{
    // The two halves differ by one step so both ends fit: -1 gives 0, 0.5 gives 95.5, rounded to
    // 96, and 1 gives 127.
    long p = lround(64.0 + (fraction < 0.0 ? 64.0 : 63.0) * fraction);
    return (u8)(p < 0 ? 0 : p > 127 ? 127 : p);
}

void update3D(AXART_3D& a)
{
    const double dist = a.dist > 0.0f ? a.dist : 0.0;
    // A scale of zero or less counts as 1, which keeps the division below defined.
    const double scale = gArt.distanceScale > 0.0f ? gArt.distanceScale : 1.0;
    const double db10 = -dist / scale * kDb10PerDistance;
    a.attenuation = db10 <= (double)MIX_SILENCE_DB10 ? MIX_SILENCE_DB10 : (s32)db10;
    // As the sound nears straight above or below, this falls to 0 and draws pan and span to their
    // middle, 64.
    const double level = cos(a.vAngle);
    a.pan = position(sin(a.hAngle) * level);
    a.span = position(cos(a.hAngle) * level);
    // Closing in raises the pitch; receding lowers it, to half at most.
    double towards = a.closingSpeed * gArt.dopplerScale;
    // The cap keeps the divisor below above zero and the rise at two octaves: 1125 / (1125 -
    // 843.75) = 4, or 2400 cents.
    if (towards > kSpeedOfSound * 0.75)
        towards = kSpeedOfSound * 0.75;
    if (towards < -kSpeedOfSound)
        towards = -kSpeedOfSound;
    a.cents = towards == 0.0 ? 0 : (s32)lround(1200.0 * log2(kSpeedOfSound / (kSpeedOfSound - towards)));
    a.update = 0;
}

void service(AXART_SOUND& s)
{
    s32 volume = 0, fader = 0, cents = 0, distance = 0;
    bool remoteDistance = false;
    u32 pan = MIX_PAN_CENTRE, span = MIX_SPAN_FRONT;
    for (AXART_ART* a = s.articulators; a; a = a->next) {
        switch (a->type) {
        case AXART_TYPE_VOLUME:
            // The shift drops the fraction before summing, rounding down: -0.5 counts as -1.
            volume += ((AXART_VOLUME*)a)->attenuation >> 16;
            break;
        case AXART_TYPE_PITCH:
            cents += ((AXART_PITCH*)a)->cents >> 16;
            break;
        case AXART_TYPE_3D: {
            AXART_3D& d = *(AXART_3D*)a;
            // Without update set, the results of the last update still count in the sums.
            if (d.update)
                update3D(d);
            distance += d.attenuation;
            cents += d.cents;
            // Attenuation and cents add up, but with several 3D articulators the last in the list
            // decides the direction.
            pan = d.pan;
            span = d.span;
            break;
        }
        case AXART_TYPE_RMT:
            remoteDistance = ((AXART_RMT*)a)->on != 0;
            break;
        case AXART_TYPE_FADER:
            fader += ((AXART_FADER*)a)->attenuation >> 16;
            break;
        default:
            break;
        }
    }
    AXVPB* v = s.axvpb;
    AXSetVoiceVe(v, MIXDbToVolume(volume + distance));
    // The remote switch is applied after the loop, so its place in the list doesn't matter.
    AXSetVoiceRmtVe(v, MIXDbToVolume(volume + (remoteDistance ? distance : 0)));
    // The ratio is worked out only when the cents change or none was sent yet. A 48000 Hz sound at
    // +1200 cents gets 1.5 * 2 = 3.0.
    if (!s.ratioSet || cents != s.cents) {
        AXSetVoiceSrcRatio(v, (f32)(s.sampleRate / (double)AX_SAMPLE_RATE * exp2(cents / 1200.0)));
        s.cents = cents;
        s.ratioSet = 1;
    }
    MIXSetPan(v, pan);
    MIXSetSPan(v, span);
    MIXSetFader(v, fader);
}

} // namespace

void AXARTInit()
{
    SInterruptsOff off;
    gArt.sounds = nullptr;
    gArt.dopplerScale = 1.0f;
    gArt.distanceScale = 1.0f;
}

void AXARTQuit()
{
    SInterruptsOff off;
    // Each removal moves the head on, which ends the loop.
    while (gArt.sounds)
        AXARTRemoveSound(gArt.sounds);
}

void AXARTServiceSounds()
{
    SInterruptsOff off;
    for (AXART_SOUND* s = gArt.sounds; s; s = s->next)
        service(*s);
}

void AXARTSet3DDopplerScale(f32 scale)
{
    gArt.dopplerScale = scale;
}

void AXARTSet3DDistanceScale(f32 scale)
{
    gArt.distanceScale = scale;
}

void AXARTInitSound(AXART_SOUND* sound, AXVPB* voice, u32 sampleRate)
{
    // This also empties the articulator list, so call it before adding articulators and never on a
    // listed sound.
    memset(sound, 0, sizeof *sound);
    sound->axvpb = voice;
    sound->sampleRate = (f32)sampleRate;
}

void AXARTAddSound(AXART_SOUND* sound)
{
    SInterruptsOff off;
    // Adding a listed sound again changes nothing; relinking it could close the list into a ring.
    for (AXART_SOUND* s = gArt.sounds; s; s = s->next)
        if (s == sound)
            return;
    sound->prev = nullptr;
    sound->next = gArt.sounds;
    if (gArt.sounds)
        gArt.sounds->prev = sound;
    gArt.sounds = sound;
    MIXInitChannel(sound->axvpb, 0, MIX_PAN_CENTRE, MIX_SPAN_FRONT, 0);
}

void AXARTRemoveSound(AXART_SOUND* sound)
{
    SInterruptsOff off;
    bool listed = false;
    for (AXART_SOUND* s = gArt.sounds; s; s = s->next)
        listed = listed || s == sound;
    // An unlisted sound has no prev, so unlinking it would overwrite the list's head.
    if (!listed)
        return;
    if (sound->prev)
        sound->prev->next = sound->next;
    else
        gArt.sounds = sound->next;
    if (sound->next)
        sound->next->prev = sound->prev;
    sound->next = sound->prev = nullptr;
    MIXReleaseChannel(sound->axvpb);
}

void AXARTAddArticulator(AXART_SOUND* sound, AXART_ART* articulator)
{
    SInterruptsOff off;
    // The articulator must not be in a list already: adding it twice to one sound would link it to
    // itself and the service loop would never end.
    articulator->next = nullptr;
    AXART_ART** p = &sound->articulators;
    while (*p)
        p = &(*p)->next;
    *p = articulator;
}

void AXARTInitArtVolume(AXART_VOLUME* a)
{
    memset(a, 0, sizeof *a);
    a->art.type = AXART_TYPE_VOLUME;
}

void AXARTInitArtPitch(AXART_PITCH* a)
{
    memset(a, 0, sizeof *a);
    a->art.type = AXART_TYPE_PITCH;
}

void AXARTInitArt3D(AXART_3D* a)
{
    memset(a, 0, sizeof *a);
    a->art.type = AXART_TYPE_3D;
    a->pan = MIX_PAN_CENTRE;
    a->span = MIX_SPAN_FRONT;
}

void AXARTInitArtRmt(AXART_RMT* a)
{
    memset(a, 0, sizeof *a);
    a->art.type = AXART_TYPE_RMT;
}

void AXARTInitArtFader(AXART_FADER* a)
{
    memset(a, 0, sizeof *a);
    a->art.type = AXART_TYPE_FADER;
}
