// The disc builder's sound definition converter: "NAME.sounds", a readable
// definition, becomes the sound definition "NAME.snb" the sound engine
// loads at start-up (its bank is named "ruvu", so "sound/ruvu.sounds").
//
// One statement a line; blank lines and "//" comments are skipped. The
// tables:
//
//     channel NAME MIX-VOLUME DEFAULT-USER-VOLUME
//     priority-ramp SECONDS                (a unit of volume change takes)
//     priority NAME DUCK-AMOUNT            (in order of importance)
//     reverb NAME ROOM ROOM-HF DECAY HF-RATIO REFLECTIONS REFLECTIONS-DELAY
//            REVERB REVERB-DELAY DIFFUSION DENSITY HF-REFERENCE
//     snapshot NAME CUE VOLUME [CUE VOLUME]...
//
// A cue in one line: its name, its channel (1 for a line of dialogue, which
// is then also found by the part of its name after the last '/') and the
// samples of one random choice, loaded on demand:
//
//     DRG_YesA 1 en\DRG_YesA
//
// or as a block, each field in a line of its own (the defaults stand for
// fields left out), with its tree of sounds:
//
//     cue SFX/SFX_Button_Select {
//         channel 0                    priority 0
//         max-instances 1              3d no
//         volume 0.8 [VARIATION]       pitch 1.0 [VARIATION]
//         fade-in SECONDS              fade-out SECONDS
//         reverb FACTOR                stop-when-voices-end yes|no
//         distance MIN MAX             doppler FACTOR
//         random [crossfade SECONDS] {
//             sample sfx\button_select [static|stream|demand] [loop]
//                    [marker POSITION NAME]...
//         }
//         sequence {
//             ...
//         }
//     }
//
// A "{" ends the line that opens a block; a "}" stands on a line of its own.
#pragma once

#include <string>

// The definition's bytes for the source text; false with the reason (and
// the line) for a statement that does not read, a repeated cue, a snapshot
// of an unknown cue or a table too long for the engine.
bool buildSoundDefinition(const std::string& text, std::string& bytes, std::string& error);

// The disc builder's converter: reads sourcePath, gives the definition and
// renames discName from ".sounds" to ".snb".
bool buildSoundSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
