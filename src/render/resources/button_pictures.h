// The game's controller button pictures ("controller_buttons.tga") in the
// texture cache. Once cached they take the place of the sheet the platform
// draws in code (platform/buttonsheet.h): the renderer installs the
// platform's seam gSelectCachedButtonPictures, which selects them while the
// cache holds them.
#pragma once

// Caches the pictures and installs the seam; false when the disc has no
// such texture (the platform's sheet stays in use).
bool cacheButtonPictures();
// Called by the texture cache's reset: pictures cached before are cached
// again.
void recacheButtonPicturesAfterReset();
bool areButtonPicturesCached();
// The seam removed and the pictures forgotten (the texture cache stops).
void forgetButtonPictures();
