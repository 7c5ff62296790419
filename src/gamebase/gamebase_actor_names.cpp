// The actor-name display: every actor the view may show gets its name on a
// dark strip above its box, turned to face the camera, so that a developer
// can tell the level's actors apart in the running game. The labels are
// gathered while the display list is built and drawn by its callback in
// the transparent pass.

#include <string.h>

#include "actorbase/actor_base.h"
#include "core/math/xform.h"
#include "core/text/strutil.h"
#include "gamebase/gamebase.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/editor_tools.h"

namespace {

// Drawn in the transparent pass without lighting.
const int kActorNameRenderMask = eDLNodeHasTransparent | eDLNodeAllUnlit;
const u32 kActorNameColour = 0xFF00FF00;
const u32 kActorNameBacking = 0x88000000;
// The strip's half height, and the gap between the box's top and the name.
const float kActorNameHalfHeight = 0.75f;

SD3DLVertex labelVertex(const CVector& p, u32 colour, float u, float v)
{
    SD3DLVertex out;
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    out.w = 1.0f;
    out.color = colour;
    out.specular = 0;
    out.u = u;
    out.v = v;
    return out;
}

// One quad of the corners in order, as two triangles.
void drawLabelQuad(const SD3DLVertex (&corners)[4])
{
    static const u16 kQuad[6] = { 0, 1, 2, 0, 2, 3 };
    CMini3D::polyList(corners, 4, kQuad, 2);
}

} // namespace

CGameBase::SActorNameDisplayListData* CGameBase::setupActorNameDisplayListData(CDisplayList& list)
{
    static SActorNameLabel labels[kMaxActorNameLabels];
    int count = 0;
    for (CActorBase* a = getFirstActor(); a && count < kMaxActorNameLabels; a = a->getNextInList()) {
        CXForm x;
        x.setupLocalToParent(a->getPos(), a->getDirMat());
        list.instance(x);
        const int flags = list.checkBox(a->getBoundingBox(), kActorNameRenderMask);
        list.instanceDepth--;
        if (!(flags & (eDLNodeHasOpaque | eDLNodeHasTransparent)))
            continue;
        SActorNameLabel& label = labels[count++];
        copyCut(label.name, sizeof label.name, a->getName());
        label.position[0] = a->getPos().x;
        label.position[1] = a->getPos().y + a->getBoundingBox().max.y + kActorNameHalfHeight;
        label.position[2] = a->getPos().z;
        // Camera paths show their spline's own line colour once they exist.
        label.colour = kActorNameColour;
    }
    if (count == 0)
        return nullptr;
    SActorNameDisplayListData* data =
        (SActorNameDisplayListData*)list.allocUserData((int)sizeof(SActorNameDisplayListData), nullptr);
    data->count = count;
    data->labels = (SActorNameLabel*)list.allocUserData(count * (int)sizeof(SActorNameLabel), labels);
    return data;
}

void CGameBase::addDebugActorName3DToDisplayList(CDisplayList& list)
{
    SActorNameDisplayListData* data = setupActorNameDisplayListData(list);
    if (!data)
        return;
    CBoundingBox3D bounds;
    bounds.empty();
    for (int i = 0; i < data->count; i++) {
        const float* p = data->labels[i].position;
        bounds.add(CVector(p[0], p[1], p[2]));
    }
    list.addNodeNoTrivialReject(bounds, actorNameDisplayListCallback, kActorNameRenderMask, 0, data);
}

void CGameBase::actorNameDisplayListCallback(SDisplayListCallbackInfo* info)
{
    renderActorNameDebug3d((SActorNameDisplayListData*)info->node->userData);
}

void CGameBase::renderActorNameDebug3d(SActorNameDisplayListData* data)
{
    // The names need the glyphs of a bitmap font, and its pages cached to
    // draw them; otherwise only the strips show where the names would be.
    CBitFont* font = dynamic_cast<CBitFont*>(gEdFont);
    const int savedSrcBlend = CMini3D::srcBlend;
    const int savedDestBlend = CMini3D::destBlendFlag;
    const int savedBlendFlag = CMini3D::blendFlag;
    const u32 savedPolyFlag = CMini3D::polyFlag;
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 64;
    CMini3D::setSrcBlend(eSrcBlendSourceAlpha);
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));

    float glyphHeight = 0.0f;
    if (font)
        glyphHeight = (float)(font->maxGlyphHeight > 0 ? font->maxGlyphHeight : font->getNominalHeight()) * font->scale;
    const float s = glyphHeight > 0.0f ? kActorNameHalfHeight / glyphHeight : 0.0f;

    CMatrix view;
    CMini3D::getViewOrientation(&view);
    CXForm facing;
    facing.setupLocalToParent(CVector(0.0f, 0.0f, 0.0f), view);
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);

    for (int i = 0; i < data->count; i++) {
        const SActorNameLabel& label = data->labels[i];
        const CVector at(label.position[0], label.position[1], label.position[2]);
        float width = 0.0f;
        if (font) {
            for (const char* p = label.name; *p; p += CBitFont::charLength(p)) {
                if (const SBitFontGlyph* g = font->getCharInfo(p))
                    width += (float)g->width * s;
            }
        }
        const CVector right = CVector(width * 0.5f, 0.0f, 0.0f) * facing + at;
        const CVector left = CVector(-width * 0.5f, 0.0f, 0.0f) * facing + at;
        CVector up = ((left + right) * 0.5f - eye).crossProduct(right - left);
        const float length = up.length();
        up = length > 0.0f ? up * (kActorNameHalfHeight / length) : CVector(0.0f, 0.0f, 0.0f);

        CMini3D::setDefaultMaterialStates();
        CMini3D::selectWhiteTexture(0);
        const SD3DLVertex backing[4] = {
            labelVertex(left + up, kActorNameBacking, 0.5f, 0.5f),
            labelVertex(right + up, kActorNameBacking, 0.5f, 0.5f),
            labelVertex(right - up, kActorNameBacking, 0.5f, 0.5f),
            labelVertex(left - up, kActorNameBacking, 0.5f, 0.5f),
        };
        drawLabelQuad(backing);

        if (!font || width <= 0.0f || !font->isCached())
            continue;
        font->selectTexture(0, 0);
        CMini3D::setTextureClamp(0, 0);
        const CVector along = (right - left) * (1.0f / width);
        CVector edge = left;
        for (const char* p = label.name; *p; p += CBitFont::charLength(p)) {
            const SBitFontGlyph* g = font->getCharInfo(p);
            if (!g)
                continue;
            const CVector next = edge + along * ((float)g->width * s);
            const SD3DLVertex glyph[4] = {
                labelVertex(edge + up, label.colour, g->uMin, g->vMin),
                labelVertex(next + up, label.colour, g->uMax, g->vMin),
                labelVertex(next - up, label.colour, g->uMax, g->vMax),
                labelVertex(edge - up, label.colour, g->uMin, g->vMax),
            };
            drawLabelQuad(glyph);
            edge = next;
        }
    }

    CMini3D::setTextureClamp(0, 0);
    CMini3D::setSrcBlend((ESourceBlend)savedSrcBlend);
    CMini3D::polyFlag = savedPolyFlag;
    CMini3D::blendFlag = savedBlendFlag;
    CMini3D::setDestBlend(savedDestBlend);
}
