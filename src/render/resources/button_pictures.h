// The game's controller button pictures ("controller_buttons.tga") in the
// texture cache. Once cached they take the place of the sheet the platform
// draws in code (platform/buttonsheet.h): the renderer installs the
// platform's seam gButtonPictures (platform/platform_hooks.h), which selects
// them once they are asked for and while the cache holds them.
#pragma once

// Installs the seam; part of installRenderSeams.
void installButtonPictures();
// Caches the pictures and lets the platform select them; false when the
// disc has no such texture (the platform's sheet stays in use).
bool cacheButtonPictures();
// Called by the texture cache's reset: pictures cached before are cached
// again.
void recacheButtonPicturesAfterReset();
bool areButtonPicturesCached();
// The pictures forgotten, the platform's sheet in use again (the texture
// cache stops).
void forgetButtonPictures();
