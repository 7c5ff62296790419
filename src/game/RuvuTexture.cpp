#include "game/RuvuTexture.h"

#include "render/resources/mini3d.h"

void loadRuvuTexture(RuvuTexture& t, const char* name)
{
    t.tex.setName(name);
    CMini3D::cacheTextureUngracefully(&t.tex);
    SAPITextureFormat format;
    if (CMini3D::getTextureFormat(&t.tex, &format)) {
        t.width = (u32)format.width;
        t.height = (u32)format.height;
    } else {
        t.width = t.height = 0;
    }
}

void releaseRuvuTexture(RuvuTexture& t)
{
    if (t.tex.name[0])
        CMini3D::releaseTexture(&t.tex);
    t.tex = textureStruct();
    t.width = t.height = 0;
}

void cacheTextureByName(textureStruct& t, const char* name)
{
    t.setName(name);
    CMini3D::cacheTextureUngracefully(&t);
}

bool isRuvuTextureInCache(const textureStruct& t)
{
    return t.name[0] && CMini3D::isTextureInCache(const_cast<textureStruct*>(&t));
}

void drawRuvuPicture(const textureStruct& texture, float x, float y, float width, float height, int alignX,
                     int alignY, u8 alpha)
{
    if (width <= 0.0f || height <= 0.0f || alpha == 0 || !isRuvuTextureInCache(texture))
        return;
    auto start = [](float at, float size, int alignment) {
        return alignment == 2 ? at - size : alignment == 3 ? at - size / 2.0f : at;
    };
    const float left = start(x, width, alignX), top = start(y, height, alignY);
    const float right = left + width, bottom = top + height;

    const u32 savedPolyFlag = CMini3D::polyFlag;
    const int savedBlend = CMini3D::blendFlag;
    CMini3D::texture(const_cast<textureStruct*>(&texture), 0);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::setSrcBlend(eSrcBlendSourceAlpha);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0;
    CMini3D::setupFlags();
    const float z = CMini3D::getNext2DZ();
    const float rhw = z != 0.0f ? 1.0f / z : 0.0f;
    const u32 colour = (u32)alpha << 24 | 0xFFFFFFu;
    const SD3DTLVertex v[4] = {
        { left, top, z, rhw, colour, 0, 0.0f, 0.0f },
        { right, top, z, rhw, colour, 0, 1.0f, 0.0f },
        { right, bottom, z, rhw, colour, 0, 1.0f, 1.0f },
        { left, bottom, z, rhw, colour, 0, 0.0f, 1.0f },
    };
    static const u16 kIndices[6] = { 0, 1, 2, 0, 2, 3 };
    CMini3D::polyList(v, 4, kIndices, 2);
    CMini3D::blendFlag = savedBlend;
    CMini3D::polyFlag = savedPolyFlag;
    CMini3D::setupFlags();
}
