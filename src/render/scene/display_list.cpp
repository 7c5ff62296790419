#include "render/scene/display_list.h"

#include <string.h>

#include "core/text/text_font.h"
#include "framework/editor_tools.h"
#include "render/resources/mini3d.h"

void CDisplayListPrim::setText(const char* from)
{
    size_t n = from ? strlen(from) : 0;
    if (n > kMaxText)
        n = kMaxText;
    if (n)
        memcpy(text, from, n);
    text[n] = 0;
}

static void primDefaults(CDisplayListPrim& p, s32 type)
{
    memset((void*)&p, 0, sizeof p);
    p.type = type;
    p.colour = 0xFFFFFFFF;
    p.rotation.identity();
}

void CDisplayListPrim_Sphere::setDefaults() { primDefaults(*this, eDisplayListPrimSphere); }
void CDisplayListPrim_Line3D::setDefaults() { primDefaults(*this, eDisplayListPrimLine3D); }
void CDisplayListPrim_Text2D::setDefaults() { primDefaults(*this, eDisplayListPrimText2D); }
void CDisplayListPrim_Text3DPos::setDefaults() { primDefaults(*this, eDisplayListPrimText3DPos); }
void CDisplayListPrim_BoxSolid3D::setDefaults() { primDefaults(*this, eDisplayListPrimBoxSolid3D); }

void CDisplayList::addPrim(const CDisplayListPrim& prim)
{
    if (primCount < kMaxPrims)
        prims[primCount++] = prim;
}

static void drawPrim(const CDisplayListPrim& p)
{
    switch (p.type) {
    case eDisplayListPrimSphere: {
        CMatrix identity;
        identity.identity();
        CMini3D::instance(identity, p.point1);
        int lighting = CMini3D::useLighting;
        if (p.unlit)
            CMini3D::setLightEnable(0);
        CMini3D::setARGB(p.colour);
        gEd->drawSphere(p.radius, p.detail);
        if (p.unlit)
            CMini3D::setLightEnable(lighting);
        CMini3D::instanceRestore();
        break;
    }
    case eDisplayListPrimLine3D:
        gEd->drawLine(p.point1, p.point2, p.colour);
        break;
    case eDisplayListPrimBoxSolid3D:
        CMini3D::instance(p.rotation, p.point1);
        CMini3D::setARGB(p.colour);
        gEd->drawBoxSolid(p.box);
        CMini3D::instanceRestore();
        break;
    case eDisplayListPrimText2D:
        if (gEdFont)
            gEdFont->drawText(p.x, p.y, p.colour, 0xFF000000, p.text);
        break;
    case eDisplayListPrimText3DPos: {
        STLVertex v;
        float point[3] = { p.point1.x, p.point1.y, p.point1.z };
        if (gEdFont && CMini3D::returnCode(point) == 0) {
            CMini3D::rotatePoint(point, &v);
            gEdFont->drawText((int)v.sx, (int)v.sy, p.colour, 0xFF000000, p.text);
        }
        break;
    }
    default:
        break;
    }
}

void CDisplayList::renderPrims() const
{
    for (int i = 0; i < primCount; i++)
        drawPrim(prims[i]);
}
