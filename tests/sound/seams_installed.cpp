// The seams the start of the program installs for the libraries these tests link.
#include "support/seam_support.h"

#include "framework/framework_seams.h"
#include "platform/platform_seams.h"
#include "render/render_seams.h"
#include "sound/sound_seams.h"

namespace {

const bool kSeamsInstalled = installSeamsBeforeTests([] {
    installPlatformSeams();
    installFrameworkSeams();
    installRenderSeams();
    installSoundSeams();
});

} // namespace
