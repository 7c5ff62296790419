// Feeds arbitrary bytes to the film player as a film on the disc: the
// container (header, frame table, records, pictures, sound) and its
// drawing. The first byte picks the reader:
//   0: the console's film player alone, the film opened, preloaded and
//      played to the end with its sound, its last picture drawn into a
//      corner of the screen;
//   1: the game's video, which opens the film, steps it at the retraces and
//      draws the first frame due through the graphics back end, full
//      screen: a frame drawn full screen takes longer than all the reading
//      and decoding of an input, and the later ones check nothing the first
//      does not.
// The pictures are JPEG, which a library the fuzzer does not see into
// decodes: no form feeds the decoder alone, and small films the disc
// builder writes are the seeds. One thread draws, so that no input waits on
// waking others. Quiet: the film player's report of each refusal is off
// (fuzz_support.h).

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "console/gx_state.h"
#include "console/gx.h"
#include "console/thp.h"
#include "console/vi.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "platform/gcvideo.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"

namespace {

const int kMostFrames = 16;   // frames played of one film
const int kMostDrawn = 1;     // frames the game's video draws of one film

void play()
{
    THPSimpleInit();
    if (THPSimpleOpen("film.thp")) {
        u32 need = THPSimpleCalcNeedMemory();
        u8* memory = need <= (64u << 20) ? (u8*)aligned_alloc(32, (need + 31) & ~31u) : nullptr;
        if (memory && THPSimpleSetBuffer(memory) && THPSimplePreLoad(FALSE)) {
            THPSimpleAudioStart();
            s16 sound[2 * 240];
            for (int i = 0; i < kMostFrames; i++) {
                s32 result = THPSimpleDecode(i & 1);
                memset(sound, 0, sizeof sound);
                THPSimpleAudioOutput(sound, 240, 127);
                if (result == kTHPDecodeNoReadBuffer)
                    break;
            }
            THPSimpleDrawCurrentFrame(getGXRenderModeObj(), 0, 0, 16, 16);
            GXDrawDone();
        }
        THPSimpleClose();
        free(memory);
    }
    THPSimpleQuit();
}

// As the video player drives the game's video: a pass at each retrace, a
// frame drawn when one is due.
void playVideo()
{
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    if (!video.open("film.thp", error, warnings)) {
        checkFuzzRule(!error.isEmpty(), "thp", "a film that does not open says why");
        video.close();
        return;
    }
    int drawn = 0;
    for (int retrace = 0; retrace < 8 * kMostFrames && drawn < kMostDrawn; retrace++) {
        VIWaitForRetrace();
        const int result = video.process();
        if (result == 1) {
            video.render();
            drawn++;
        } else if (result <= 0) {
            break;
        }
    }
    video.close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    gxSetRasterThreads(1);
    CMini3D::init();
    setupScreen();
    enableVSync = 0;
    useFuzzDirectoryAsDisc();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (2u << 20))
        return 0;
    writeFuzzFile(fuzzDirectory() + "/film.thp", data + 1, size - 1);
    if (data[0] % 2 == 0)
        play();
    else
        playVideo();
    return 0;
}
