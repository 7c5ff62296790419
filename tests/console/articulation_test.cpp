// The mixing helper and the articulation: decibels to volumes (6.0 dB a
// doubling, silence below -90.4 dB), the pan law of each sound mode, and the
// articulators' sum handed to a voice: volume, pitch, 3D distance and
// direction, the remote's share of the distance and the television's fader.

#include <gtest/gtest.h>
#include <math.h>

#include "console/ai.h"
#include "console/ax.h"
#include "console/axart.h"
#include "console/mix.h"

namespace {

TEST(MixDecibels, SixtyTenthsHalveOrDoubleAndSilenceIsBelowMinus904)
{
    struct SCase {
        s32 db10;
        u16 volume;
    } const cases[] = {
        { 0, 0x8000 }, { -60, 0x4000 }, { -120, 0x2000 }, { -30, 0x5A82 }, { 59, 0xFD0F },
        { 60, 0xFFFF }, { 200, 0xFFFF }, { -903, 1 }, { -904, 0 }, { -5000, 0 },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.volume, MIXDbToVolume(c.db10)) << c.db10;
}

class Articulation : public testing::Test {
protected:
    void SetUp() override
    {
        AXInit();
        AIReset();
        MIXInit();
        AXARTInit();
        AXARTSet3DDistanceScale(0.0625f);
        voice = AXAcquireVoice(10, nullptr, 0);
        AXARTInitSound(&sound, voice, 32000);
        AXARTInitArtVolume(&volume);
        AXARTInitArtPitch(&pitch);
        AXARTInitArt3D(&place);
        AXARTInitArtRmt(&remote);
        AXARTInitArtFader(&fader);
        AXARTAddArticulator(&sound, &volume.art);
        AXARTAddArticulator(&sound, &pitch.art);
    }
    void TearDown() override
    {
        AXARTQuit();
        MIXQuit();
        AXQuit();
    }
    // What the audio-frame callback does.
    void service()
    {
        AXARTServiceSounds();
        MIXUpdateSettings();
    }
    AXVPB* voice;
    AXART_SOUND sound;
    AXART_VOLUME volume;
    AXART_PITCH pitch;
    AXART_3D place;
    AXART_RMT remote;
    AXART_FADER fader;
};

TEST_F(Articulation, EachSoundModePansItsOwnWay)
{
    AXARTAddArticulator(&sound, &place.art);
    AXARTAddSound(&sound);
    struct SCase {
        u32 mode;
        f32 hAngle;
        u16 left, right, surround;
    } const cases[] = {
        { MIX_SOUND_MODE_STEREO, 0.0f, 0x5A82, 0x5A82, 0 },            // ahead: -3 dB a side
        { MIX_SOUND_MODE_STEREO, (f32)M_PI_2, 0, 0x8000, 0 },          // to the right
        { MIX_SOUND_MODE_STEREO, (f32)-M_PI_2, 0x8000, 0, 0 },         // to the left
        { MIX_SOUND_MODE_STEREO, (f32)M_PI, 0x5A82, 0x5A82, 0 },       // behind: the same as ahead
        { MIX_SOUND_MODE_MONO, (f32)M_PI_2, 0x5A82, 0x5A82, 0 },       // mono: always centred
        { MIX_SOUND_MODE_SURROUND, 0.0f, 0x5A82, 0x5A82, 0 },          // ahead: nothing behind
        { MIX_SOUND_MODE_SURROUND, (f32)M_PI, 0, 0, 0x8000 },          // behind: all behind
        { MIX_SOUND_MODE_SURROUND, (f32)M_PI_2, 0, 0x5A82, 0x5A82 },   // to the right: half behind
    };
    for (const SCase& c : cases) {
        MIXSetSoundMode(c.mode);
        place.hAngle = c.hAngle;
        place.update = 1;
        service();
        EXPECT_EQ(c.left, voice->mix.vL) << c.mode << " at " << c.hAngle;
        EXPECT_EQ(c.right, voice->mix.vR) << c.mode << " at " << c.hAngle;
        EXPECT_EQ(c.surround, voice->mix.vS) << c.mode << " at " << c.hAngle;
    }
}

TEST_F(Articulation, TheArticulatorsSumIsTheVoicesVolumeAndPitch)
{
    AXARTAddArticulator(&sound, &place.art);
    AXARTAddArticulator(&sound, &remote.art);
    AXARTAddArticulator(&sound, &fader.art);
    AXARTAddSound(&sound);
    struct SCase {
        s32 volumeDb10, fader, cents;
        f32 dist;
        u32 remoteFollows;
        u16 ve, rmtVe, left;
        f32 ratio;
    } const cases[] = {
        { 60, 0, 0, 0.0f, 1, 0xFFFF, 0xFFFF, 0x5A82, 1.0f },      // full volume
        { -60, 0, 1200, 0.0f, 1, 0x4000, 0x4000, 0x5A82, 2.0f },  // -6 dB, an octave up
        { 0, 0, -2400, 0.5f, 1, 0x00B1, 0x00B1, 0x5A82, 0.25f },  // distance 0.5: -45.2 dB
        { 0, 0, 0, 0.5f, 0, 0x00B1, 0x8000, 0x5A82, 1.0f },       // the remote hears it near
        { 0, 0, 0, 1.0f, 1, 0, 0, 0x5A82, 1.0f },                 // at the maximum: silence
        { 0, -904, 0, 0.0f, 1, 0x8000, 0x8000, 0, 1.0f },         // the television faded out
        { 0, -60, 0, 0.0f, 1, 0x8000, 0x8000, 0x2D41, 1.0f },
    };
    for (const SCase& c : cases) {
        volume.attenuation = c.volumeDb10 << 16;
        fader.attenuation = c.fader << 16;
        pitch.cents = c.cents << 16;
        place.dist = c.dist;
        place.update = 1;
        remote.on = c.remoteFollows;
        service();
        EXPECT_EQ(c.ve, voice->ve) << c.volumeDb10 << " dB10, distance " << c.dist;
        EXPECT_EQ(c.rmtVe, voice->rmtVe) << c.volumeDb10 << " dB10, distance " << c.dist;
        EXPECT_EQ(c.left, voice->mix.vL) << "fader " << c.fader;
        EXPECT_EQ((u32)lround(c.ratio * 65536.0), voice->srcRatio) << c.cents << " cents";
        EXPECT_EQ(0u, place.update) << "an update is taken once";
    }
}

TEST_F(Articulation, TheSamplesOwnRateSetsThePitchAndTheDopplerShiftsIt)
{
    AXARTInitSound(&sound, voice, 16000);
    AXARTAddArticulator(&sound, &volume.art);
    AXARTAddArticulator(&sound, &place.art);
    AXARTAddSound(&sound);
    service();
    EXPECT_EQ(0x8000u, voice->srcRatio) << "a 16 kHz sample takes half a sample a step";
    place.closingSpeed = 1125.0f / 2.0f;   // towards the listener at half the speed of sound
    place.update = 1;
    service();
    EXPECT_EQ(1200, place.cents) << "an octave up";
    EXPECT_EQ(0x10000u, voice->srcRatio);
    AXARTSet3DDopplerScale(0.0f);
    place.update = 1;
    service();
    EXPECT_EQ(0, place.cents);
}

TEST_F(Articulation, ARemovedSoundIsServicedNoMore)
{
    AXARTAddSound(&sound);
    AXARTAddSound(&sound);   // once only
    volume.attenuation = -60 << 16;
    service();
    EXPECT_EQ(0x4000, voice->ve);
    AXARTRemoveSound(&sound);
    volume.attenuation = 0;
    service();
    EXPECT_EQ(0x4000, voice->ve);
    AXARTRemoveSound(&sound);   // not listed: nothing happens
}

} // namespace
