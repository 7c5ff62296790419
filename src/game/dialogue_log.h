// The record of the dialogue said. Each line whose text the game shows with
// its voice is noted on the "DIALOGUE" debug channel with the picture its
// text first shows in (the run's frame number) and the time base in seconds
// at that frame, so that a run's pictures and sound can be held against the
// lines it said:
//
//   DIALOGUE: frame 186 at 6.2062 s: 'DRG_NPC20' voiced by 'DRG_NPC20' for 2.140 s
//   DIALOGUE: frame 240 at 8.0080 s: 'DRG_NPC2001' not voiced
#pragma once

class HSound;
class HSoundInstance;

// A line said this frame: its text's tag, the cue of its voice and the
// instance its start gave (empty when the voice did not start, or the line
// is shown silent).
void logDialogueLine(const char* tag, const HSound& cue, const HSoundInstance& voice);
