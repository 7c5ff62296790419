// A whole front-end frame of the create-profile screen (its background,
// the option tabs, the labels and the keyboard's 33 keys, the hints and the
// pointer) drawn by the menu controller through the GX back end's software
// rasteriser at 640 x 480 and flipped, against the console's frame of
// 33.3 ms. The pictures are plain squares on a disc made in a scratch folder
// (the captions are left out: that disc has no font).

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "budget.h"
#include "console/host.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "game/game_seams.h"
#include "platform/gx/wiirend.h"
#include "ratio.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "render/resources/texture_writer.h"
#include "scratch.h"
#include "ui/menu.h"

namespace {

const double kConsoleFrameMs = 1000.0 / 30.0;

// A 32 x 32 picture of one colour as "<root>/art/<name>.tex".
bool writePicture(const std::string& root, const char* textureName, u32 argb)
{
    std::string name = textureName;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    const std::string path = root + "/art/" + name + ".tex";
    std::vector<char> parents(path.begin(), path.end());
    parents.push_back(0);
    hostMakeParentDirectories(parents.data());
    std::vector<u8> rgba(32 * 32 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = (u8)(argb >> 16);
        rgba[i + 1] = (u8)(argb >> 8);
        rgba[i + 2] = (u8)argb;
        rgba[i + 3] = (u8)(argb >> 24);
    }
    const u8* faces[1] = { rgba.data() };
    STextureWriteOptions options;
    std::vector<u8> bytes;
    DynamicString error;
    if (!writeTextureFile(faces, 32, 32, options, bytes, error))
        return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return true;
}

bool startMenus()
{
    static bool started, ok;
    if (started)
        return ok;
    started = true;
    const std::string dir = makeBenchScratch("ruvu-menu-bench");
    if (dir.empty())
        return false;
    const char* root = dir.c_str();
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", root);
    CStrList names;
    listMenuPictureNames(names);
    ok = writePicture(root, "white.tga", 0xFFFFFFFFu) && writePicture(root, "_swatch_gray_000.tga", 0xFF000000u);
    for (int i = 0; i < names.n() && ok; i++)
        ok = writePicture(root, names[i], 0xC0406080u + (u32)(i * 0x030507));
    if (!ok)
        return false;
    installSeams();
    CMini3D::init();
    initTexture(768);
    DynamicString error;
    if (!CMini3D::setAcceleration(error))
        return false;
    enableVSync = 0;
    gMenuController->setupMenus();
    const int stack[] = { eMenuStart, eMenuCreateProfile };
    gMenuController->setStack(stack, 2);
    gMenuController->activateMenuSystem();
    return true;
}

void BM_create_screen_frame(benchmark::State& state)
{
    if (!startMenus()) {
        state.SkipWithError("the renderer or the menus could not be started");
        return;
    }
    for (auto _ : state)
        gMenuController->renderScreen();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    if (!gMenuController->isMenuActive() || gMenuController->getActiveMenu()->getType() != eMenuCreateProfile)
        state.SkipWithError("the create screen was not on top");
}

}  // namespace

BENCHMARK(BM_create_screen_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(budgetTable(reporter, { { "BM_create_screen_frame/real_time", kConsoleFrameMs } }).c_str(), stdout);
    benchmark::Shutdown();
    return 0;
}
