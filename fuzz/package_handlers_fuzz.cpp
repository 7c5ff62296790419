// Feeds arbitrary bytes to the game's own package handlers: the bytes are
// the package "package\fuzz.pkg" of a temporary disc, loaded through the
// package loop with the handlers the game registers ("1tex", "_smf",
// "ssmf", "_mat", "_cin", "_sub", the effects' "_zfa", the physics
// definitions' "phy2"), over the caches they fill. A streaming
// model ("ssmf") keeps its header, and a full model ("_smf") of the same
// name later in the package is its second stage, which must agree with it.
// The handlers stop on damaged data with the game's fatal exits; those are
// the refusals expected here, but one for memory running out is a finding.
// The caches are emptied after each input.

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/dvd.h"
#include "core/io/package.h"
#include "core/io/woxstream_file.h"
#include "core/text/subtitle.h"
#include "effects/vizarovev.h"
#include "fuzz_game.h"
#include "fuzz_support.h"
#include "gamebase/cinemat_stream.h"
#include "physics/world/physics_file.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"

namespace {

CFuzzGame* gHandlersGame;

void setUpOnce()
{
    if (gHandlersGame)
        return;
    makeFuzzDiscFolder("package");
    writeFuzzStockMaterials({ "plain" });
    registerFuzzGameClasses();
    initTexture(768);
    CMaterialCache::init();
    CModelCache::init();
    CSubtitleCache::init();
    static CFuzzGame game;
    gHandlersGame = &game;
    gVizarovev->init();
    game.registerPackageLoadHandlers();
}

std::string lowered(const char* text, size_t size)
{
    std::string lower(text, size);
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    return lower;
}

// The handlers stop on a damaged chunk with the fatal exit, each with its
// own message (the model's, the cinematic's, the material's, the subtitle
// set's reasons, which may say a loader could not get the memory a count
// asked for): those are refusals. A fatal exit that is itself memory
// running out is not: a count the loader took from the bytes and allocated
// for without a bound. The messages quote names from the bytes, so words
// the input holds itself say nothing.
bool isHandlersRefusal(const std::string& message, const u8* data, size_t size)
{
    if (message.empty())
        return false;
    // The effect file's refusal of a variable type it cannot make.
    if (message.compare(0, 25, "VIZAROVEV - Out of memory") == 0)
        return true;
    const std::string text = lowered(message.data(), message.size());
    const std::string input = lowered((const char*)data, size);
    static const char* const kExhausted[] = { "out of memory", "out of it", "can't allocate", "couldn't allocate" };
    for (const char* words : kExhausted)
        if (text.find(words) != std::string::npos && input.find(words) == std::string::npos)
            return false;
    return true;
}

void emptyCaches()
{
    resetPhysicsManager();   // first: its definitions hold models of the cache
    CModelCache::removeUnused(false);
    resetStreamingCinematCache();
    CMaterialCache::removeUnused(false);
    CMini3D::resetTextureCache();
    CSubtitleCache::removeUnused(false);
    gVizarovev->resetEffectCache();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    setUpOnce();   // first, so that what it keeps does not take the heap holes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    setUpOnce();
    DVDHostSetMemoryFile("package/fuzz.pkg", data, (u32)size);
    std::string message;
    bool loaded = false;
    char error[kPackageErrorSize] = "";
    // Outside the catch, so that it is closed after a fatal exit too.
    CInStreamFile* in = new CInStreamFile();
    const bool fatal = catchFatalExit(
        [&] {
            if (!in->open("package", "fuzz.pkg", eFileModeBinary))
                abort();
            loaded = loadPackage(*in, error);
        },
        &message);
    in->close();
    delete in;
    if (fatal)
        checkFuzzRule(isHandlersRefusal(message, data, size), "package_handlers",
                      ("a fatal exit is a handler's refusal: " + message).c_str());
    else if (!loaded)
        checkFuzzRule(error[0] != 0, "package_handlers", "every failure says why");
    emptyCaches();
    return 0;
}
