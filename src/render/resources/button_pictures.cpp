// The controller button pictures of the disc ("art\controller_buttons.tex")
// in the texture cache, and the platform's seam that selects them for its
// screens and for the icons of laid-out text.

#include "render/resources/button_pictures.h"

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/buttonsheet.h"
#include "platform/platform_hooks.h"
#include "platform/textpoly_draw.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"

namespace {

textureStruct buttonPictures;
bool wanted;   // cached once: a cache reset caches them again
bool offered;  // asked for since the cache started: the platform may select them

textureStruct& handle()
{
    if (!buttonPictures.name[0])
        buttonPictures.setName(kButtonPicturesTextureName);
    return buttonPictures;
}

bool selectCachedButtonPictures(int stage)
{
    if (!offered || getTextureCacheSlotCount() == 0 || !CMini3D::isTextureInCache(&handle()))
        return false;
    // The platform's own drawing sets the stage behind the renderer's back.
    CMini3D::invalidateTextureStage(stage);
    CMini3D::texture(&handle(), stage);
    return true;
}

const SButtonPictures kButtonPictures = { selectCachedButtonPictures };

} // namespace

void installButtonPictures()
{
    gButtonPictures.install(&kButtonPictures);
}

bool cacheButtonPictures()
{
    offered = true;
    DynamicString error;
    CStrList warnings;
    const bool cached = CMini3D::cacheTexture(&handle(), error, warnings);
    wanted = wanted || cached;
    return cached;
}

void recacheButtonPicturesAfterReset()
{
    if (wanted)
        cacheButtonPictures();
}

bool areButtonPicturesCached()
{
    return getTextureCacheSlotCount() > 0 && CMini3D::isTextureInCache(&handle());
}

void forgetButtonPictures()
{
    offered = false;
    buttonPictures = textureStruct();
    wanted = false;
}
