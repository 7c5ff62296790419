/*
 * Defines the platform's four seam objects and the do-nothing default tables that three of them
 * point to. Each table holds lambdas without captures, which convert to the plain function
 * pointers the structs need.
 */
#include "platform/platform_hooks.h"

namespace {

const SButtonPictures kNoButtonPictures = {
    [](int) { return false; },
};

const SSoundControl kNoSound = {
    [](bool, bool) { return false; },
    []() {},
};

const SFilmDiscErrors kNoFilm = {
    []() {},
};

} // namespace

TSeam<const SRendererCalls> gRendererCalls("gRendererCalls", "render");
TSeam<const SButtonPictures> gButtonPictures("gButtonPictures", "render", &kNoButtonPictures);
TSeam<const SSoundControl> gSoundControl("gSoundControl", "sound", &kNoSound);
TSeam<const SFilmDiscErrors> gFilmDiscErrors("gFilmDiscErrors", "gamebase", &kNoFilm);
