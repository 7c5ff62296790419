/*
 * Writes one debug message for a line of dialogue, in the voiced form only when the voice instance
 * tests true and the cue has a name; a null tag is printed as empty quotes.
 */
#include "game/dialogue_log.h"

#include "console/os.h"
#include "core/memory/debug_print.h"
#include "platform/gcrun.h"
#include "sound/st_sound_handles.h"

void logDialogueLine(const char* tag, const HSound& cue, const HSoundInstance& voice)
{
    const double seconds = (double)OSGetTime() / OS_TIMER_CLOCK;
    const int frame = runFrameNumber();
    const char* name = cue.getName();
    if (voice && name)
        debugText("DIALOGUE", "DIALOGUE: frame %d at %.4f s: '%s' voiced by '%s' for %.3f s\n", frame, seconds,
                  tag ? tag : "", name, cue.getLengthInSeconds());
    else
        debugText("DIALOGUE", "DIALOGUE: frame %d at %.4f s: '%s' not voiced\n", frame, seconds, tag ? tag : "");
}
