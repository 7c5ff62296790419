// Articulation (AXART): sounds, each a voice (console/ax.h) with a list of
// articulators whose settings AXARTServiceSounds turns into the voice's
// volumes, pitch, pan and fader once a frame (the program calls it from the
// audio-frame callback, before MIXUpdateSettings, console/mix.h):
//   volume: an attenuation (tenths of a decibel, 16.16) of the voice's main
//     and remote outputs;
//   pitch: a shift in cents (16.16);
//   3D: a direction and a distance: the horizontal angle (radians, 0 ahead,
//     +pi/2 to the right) and the vertical angle (+pi/2 below) pan the voice
//     and, in surround, move it behind; the distance value (0 at the
//     listener, 1 at the sound's maximum distance) attenuates by 5.65 dB per
//     unit of distance over the distance scale, so that with a scale of 1/16
//     a sound at distance 1 is at -90.4 dB, silent; the closing speed (feet
//     a second) raises the pitch as the doppler scale says. Changes count once
//     update is set;
//   remote: while on, the 3D attenuation reaches the remote outputs too;
//   fader: an attenuation of the main output alone (the remotes keep theirs).
// Attenuations add; the voice's pitch is the sound's sample rate over 32 kHz
// shifted by the sum of the cents.
#pragma once

#include "console/ax.h"
#include "console/types.h"

enum {
    AXART_TYPE_VOLUME = 1,
    AXART_TYPE_PITCH = 2,
    AXART_TYPE_3D = 3,
    AXART_TYPE_RMT = 4,
    AXART_TYPE_FADER = 5,
};

struct AXART_ART {
    AXART_ART* next;
    u32 type;
};

struct AXART_VOLUME {
    AXART_ART art;
    s32 attenuation;   // tenths of a decibel, 16.16
};

struct AXART_PITCH {
    AXART_ART art;
    s32 cents;         // 16.16
};

struct AXART_3D {
    AXART_ART art;
    f32 hAngle;
    f32 vAngle;
    f32 dist;
    f32 closingSpeed;
    u32 update;
    // What the last update made of them.
    s32 attenuation;   // tenths of a decibel
    s32 cents;
    u8 pan;
    u8 span;
};

struct AXART_RMT {
    AXART_ART art;
    u32 on;
};

struct AXART_FADER {
    AXART_ART art;
    s32 attenuation;   // tenths of a decibel, 16.16
};

struct AXART_SOUND {
    AXART_SOUND* next;
    AXART_SOUND* prev;
    AXVPB* axvpb;
    f32 sampleRate;
    AXART_ART* articulators;
    // The pitch last handed to the voice.
    s32 cents;
    u32 ratioSet;
};

void AXARTInit();
void AXARTQuit();
// Each sound in the list hands its articulators' sum to its voice.
void AXARTServiceSounds();
void AXARTSet3DDopplerScale(f32 scale);
void AXARTSet3DDistanceScale(f32 scale);

void AXARTInitSound(AXART_SOUND* sound, AXVPB* voice, u32 sampleRate);
// A sound joins the serviced list with a mixer channel for its voice
// (centred, ahead, 0 dB) and leaves it with the channel.
void AXARTAddSound(AXART_SOUND* sound);
void AXARTRemoveSound(AXART_SOUND* sound);
void AXARTAddArticulator(AXART_SOUND* sound, AXART_ART* articulator);

void AXARTInitArtVolume(AXART_VOLUME* articulator);   // 0 dB
void AXARTInitArtPitch(AXART_PITCH* articulator);     // 0 cents
void AXARTInitArt3D(AXART_3D* articulator);           // ahead, at the listener, no update
void AXARTInitArtRmt(AXART_RMT* articulator);         // off
void AXARTInitArtFader(AXART_FADER* articulator);     // 0 dB
