// The disc builder's sound definition converter: "NAME.sounds", a readable
// list of cues, becomes the sound definition "NAME.snb" the sound engine
// loads at start-up (its bank is named "ruvu", so "sound/ruvu.sounds").
//
// One cue a line: its name, its channel (1 for a line of dialogue, which is
// then also found by the part of its name after the last '/'), and the
// names of its samples, separated by spaces. Blank lines and lines starting
// with "//" are skipped.
//
//     DRG_YesA 1 en_drg_yes_a
#pragma once

#include <string>

// The definition's bytes for the source text; false with the reason (and
// the line) for a line without a name and a channel, or a repeated name.
bool buildSoundDefinition(const std::string& text, std::string& bytes, std::string& error);

// The disc builder's converter: reads sourcePath, gives the definition and
// renames discName from ".sounds" to ".snb".
bool buildSoundSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
