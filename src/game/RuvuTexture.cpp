#include "game/RuvuTexture.h"

#include "render/resources/chudpoly.h"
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
    CHUDPoly poly;
    poly.x = x;
    poly.y = y;
    poly.width = width;
    poly.height = height;
    poly.alignX = alignX;
    poly.alignY = alignY;
    poly.texture = const_cast<textureStruct*>(&texture);
    poly.colour = (u32)alpha << 24 | 0xFFFFFFu;
    // Each picture nearer than the one before, so later ones draw over it.
    poly.z = CMini3D::getNext2DZ();
    // The room's pictures are blended by their alpha (soft edges, the
    // see-through quadrant images); the disc builder marks every picture
    // with alpha a cut-out, whose alpha test would drop those pixels.
    poly.alphaTest = false;
    poly.draw(ePolyBlendAlpha, 3);
}
