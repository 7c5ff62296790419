// The doorways of a level set: their record, box and debug marks.
#include <string.h>

#include "core/io/woxstream.h"
#include "core/math/mathutil.h"
#include "core/text/woxstring.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/mini3d.h"
#include "render/resources/mini3d_vertex.h"
#include "world/portal_set.h"

// Loads a doorway from its file record, computes the box round its outline and draws the outline's
// points as marks on the screen. The record is copied straight over the object, so the order and
// size of the members are the file format, and this check catches only a change of the total size.
// readBinary bounds pointCount, which the box and the marks then use as their loop limit over
// points.
static_assert(sizeof(SDoorway) == SDoorway::kRecordSize, "a doorway is its 280-byte record");

SDoorway::SDoorway()
{
    memset((void*)this, 0, sizeof *this);
    // Room 0 is a valid index, so the zero fill can't stand for "no room"; computeSceneGraph skips
    // -1.
    rooms[0] = rooms[1] = -1;
}

// With axes the box is fitted to the outline's own directions; without, it is aligned to the world
// axes, and stays empty when there are no points.
void SDoorway::getBoundingBox(CBoundingBox3D* box, CMatrix* axes) const
{
    if (axes) {
        findBestOrientedBoundingBox(pointCount, points, (int)sizeof(CVector), box, axes);
        return;
    }
    box->empty();
    for (int i = 0; i < pointCount; i++)
        box->add(points[i]);
}

bool SDoorway::isDegenerate(const CBoundingBox3D& box)
{
    const CVector extent = box.max - box.min;
    const int thin = (extent.x < 0.5f) + (extent.y < 0.5f) + (extent.z < 0.5f);
    return thin != 1;
}

void SDoorway::renderDebug(u32 colour) const
{
    static const int kOffsets[9][2] = { { 0, 0 },  { 1, 1 },  { -1, 1 }, { 1, -1 }, { -1, -1 },
                                        { 2, 2 },  { -2, 2 }, { 2, -2 }, { -2, -2 } };
    static const u16 kQuad[6] = { 0, 1, 2, 0, 2, 3 };
    textureStruct white;
    CMini3D::getWhiteTexture(&white);
    CMini3D::texture(&white, 0);
    CMini3D::setDefaultMaterialStates();
    for (int i = 0; i < pointCount; i++) {
        STLVertex v;
        CMini3D::rotatePoint(&points[i].x, &v);
        // Bit 16: nearer than the near plane, behind the camera here.
        if (v.clipCode & 16)
            continue;
        // Nine one-pixel quads along both diagonals make an X five pixels wide, the same size at
        // any distance.
        for (const auto& o : kOffsets) {
            const float x = v.sx + (float)o[0], y = v.sy + (float)o[1];
            SD3DTLVertex dot[4];
            const float corners[4][2] = { { -0.5f, -0.5f }, { 0.5f, -0.5f }, { 0.5f, 0.5f }, { -0.5f, 0.5f } };
            for (int k = 0; k < 4; k++)
                dot[k] = SD3DTLVertex{ x + corners[k][0], y + corners[k][1], v.z, v.rhw, colour, 0, 0.0f, 0.0f };
            CMini3D::polyList(dot, 4, kQuad, 2);
        }
    }
}

// The object is overwritten before the checks, so after a refusal it holds the refused values and
// must not be used.
bool SDoorway::readBinary(const u8* record, int setRoomCount, String& refusal)
{
    u32 words[kRecordSize / 4];
    memcpy(words, record, kRecordSize);
    // The fix works on whole 32-bit words, so the record has room for 4-byte fields only.
    for (u32& w : words)
        FixBytes(w);
    memcpy((void*)this, words, kRecordSize);
    if (pointCount < 0 || pointCount > kMaxPoints) {
        refusal.printf("SDoorway - %d outline points (at most %d)", pointCount, (int)kMaxPoints);
        return false;
    }
    for (int k = 0; k < 2; k++) {
        if (rooms[k] < 0 || rooms[k] >= setRoomCount) {
            refusal.printf("SDoorway - Room %d of %d", rooms[k], setRoomCount);
            return false;
        }
    }
    // The file's links are rebuilt: a doorway links its rooms.
    linkCount = rooms[0] == rooms[1] ? 1 : 2;
    // Both entries are written even when the rooms are the same; linkCount 1 then hides the
    // second.
    links[0] = (u32)rooms[0];
    links[1] = (u32)rooms[1];
    return true;
}
