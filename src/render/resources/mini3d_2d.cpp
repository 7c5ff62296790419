// CMini3D's 2D drawing: filled boxes, outlines, lines and sprites, each at a
// new depth, and the aligned allocation of vertex memory.
#include "core/memory/woxiheap.h"
#include "render/resources/mini3d.h"

float CMini3D::getNext2DZ()
{
    z2d -= 0.01f;
    if (z2d < nearClip)
        z2d = nearClip;
    return z2d;
}

void CMini3D::boxFill(int x1, int y1, int x2, int y2)
{
    const float z = getNext2DZ();
    const float rhw = 1.0f / z;
    const float left = (float)x1, top = (float)y1, right = (float)(x2 + 1), bottom = (float)(y2 + 1);
    SD3DTLVertex* v = (SD3DTLVertex*)tempVertexBuffer;
    v[0] = SD3DTLVertex{left, top, z, rhw, constantColorARGB, 0, 0.5f, 0.5f};
    v[1] = SD3DTLVertex{right, top, z, rhw, constantColorARGB, 0, 0.5f, 0.5f};
    v[2] = SD3DTLVertex{right, bottom, z, rhw, constantColorARGB, 0, 0.5f, 0.5f};
    v[3] = SD3DTLVertex{left, bottom, z, rhw, constantColorARGB, 0, 0.5f, 0.5f};
    setDefaultMaterialStates();
    selectWhiteTexture(0);

    // The box carries its colour in its vertices: no depth test or write,
    // and a white constant colour meanwhile.
    const u32 savedPolyFlag = polyFlag, savedBasePolyFlag = basePolyFlag;
    const float sa = constantColorA, sr = constantColorR, sg = constantColorG, sb = constantColorB;
    polyFlag = 0;
    basePolyFlag = 0x204;
    setARGB(1.0f, 1.0f, 1.0f, 1.0f);
    quadList(kSD3DTLVertexDesc, v, 4);
    polyFlag = savedPolyFlag;
    basePolyFlag = savedBasePolyFlag;
    setARGB(sa, sr, sg, sb);
}

void CMini3D::boxOutline(int x1, int y1, int x2, int y2)
{
    boxFill(x1, y1, x2, y1 + 1);
    boxFill(x1, y2 - 1, x2, y2);
    boxFill(x1, y1, x1 + 1, y2);
    boxFill(x2 - 1, y1, x2, y2);
}

void CMini3D::hLine(int x1, int y, int x2)
{
    boxFill(x1, y, x2, y);
}

void CMini3D::vLine(int x, int y1, int y2)
{
    boxFill(x, y1, x, y2);
}

void CMini3D::drawSprite(const int* screenRect, const int* textureRect, int n)
{
    setupFlags();
    if (pAPIDLLdrawSprite)
        pAPIDLLdrawSprite(screenRect, textureRect, n, (int)gPolyFlag);
}

void* CMini3D::alloc32(int n)
{
    return ourMemAlign(32, n * 32);
}

void CMini3D::free32(void* p)
{
    if (p)
        ourFree(p);
}
