#include "console/frame_writer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "console/gx_state.h"
#include "console/host.h"
#include "console/png_file.h"

static int gEvery;
static bool gLastHookAdded;

static bool writePicture(const SGXPicture& picture, const char* name)
{
    char path[2048];
    if (!hostOutputPath(name, path, sizeof path) || !pngWrite(path, picture.rgba, picture.width, picture.height, false)) {
        fprintf(stderr, "ruvu: can't write the frame %s\n", name);
        return false;
    }
    return true;
}

static void onDisplayCopy(const SGXPicture& picture)
{
    if (gEvery <= 0 || picture.copyNumber % (u32)gEvery)
        return;
    char name[64];
    snprintf(name, sizeof name, "frames/frame_%06u.png", picture.copyNumber);
    writePicture(picture, name);
}

bool frameWriterWriteLast()
{
    SGXPicture picture = gxDisplayPicture(nullptr);
    if (!picture.rgba) {
        fprintf(stderr, "ruvu: no frame was copied for display; last_frame.png not written\n");
        return false;
    }
    return writePicture(picture, "last_frame.png");
}

static void writeLastAtExit()
{
    frameWriterWriteLast();
}

bool frameWriterEveryOption(const char* value)
{
    char* end;
    errno = 0;
    long n = strtol(value, &end, 10);
    if (errno || end == value || *end || n < 1 || n > 1000000)
        return false;
    gEvery = (int)n;
    gxSetDisplayCopyHook(onDisplayCopy);
    return true;
}

bool frameWriterLastOption(const char*)
{
    if (!gLastHookAdded) {
        gLastHookAdded = true;
        hostAddExitHook(writeLastAtExit);
    }
    return true;
}
