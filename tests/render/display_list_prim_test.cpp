// Primitive records in the display list: what each kind adds (2D node or
// node, its flags, box and arena copy), the refused kinds, the instance
// stack left as found, and what the gauge and the simple mesh draw.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "render/scene/display_list.h"
#include "scene_fixture.h"

namespace {

// Gives each test a newly made and reset list on top of the base scene, so node counts and arena
// use start from a known state.
class DisplayListPrim : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        list.reset(new CDisplayList);
        list->reset();
    }
    std::unique_ptr<CDisplayList> list;
};

// Shows that a text record takes arena space for the characters it has, not for its whole text
// array.
TEST_F(DisplayListPrim, ATextCopiesItsFixedFieldsAndItsCharactersOnly)
{
    CDisplayListPrim_Text2D t;
    t.kind = eDLPrimText2D;
    t.setDefaults();
    t.setText("0123456789");
    ASSERT_NE(nullptr, list->addPrim(t));
    ASSERT_EQ(1, list->node2DCount);
    EXPECT_EQ(10000, list->nodes2D[0].layer);
    // The bytes before the characters, then ten characters and the terminating zero. The arena
    // rounds up to 8: if the text began at offset 40, 51 bytes would take 56.
    const int copied = (int)((const char*)t.text - (const char*)&t) + 11;
    EXPECT_EQ((copied + 7) & ~7, list->userDataUsed);
    EXPECT_STREQ("0123456789", ((const CDisplayListPrim_Text2D*)list->nodes2D[0].userData)->text);
}

TEST_F(DisplayListPrim, EachRecordsDefaultsGiveItItsKind)
{
    // A record on the stack holds whatever was there before: its defaults
    // alone must make it draw as its own kind.
    struct Case {
        u32 kind;
        // Takes an untyped pointer so that one table can hold the setDefaults of unrelated record
        // types.
        void (*fill)(void* record);
    } const cases[] = {
        { eDLPrimText2D, [](void* r) { ((CDisplayListPrim_Text2D*)r)->setDefaults(); } },
        { eDLPrimText3DPos, [](void* r) { ((CDisplayListPrim_Text3DPos*)r)->setDefaults(); } },
        { eDLPrimBoxOutline2D, [](void* r) { ((CDisplayListPrim_BoxOutline2D*)r)->setDefaults(); } },
        { eDLPrimGauge2D, [](void* r) { ((CDisplayListPrim_Gauge2D*)r)->setDefaults(); } },
        { eDLPrimSphere, [](void* r) { ((CDisplayListPrim_Sphere*)r)->setDefaults(); } },
        { eDLPrimBoxSolid3D, [](void* r) { ((CDisplayListPrim_BoxSolid3D*)r)->setDefaults(); } },
        { eDLPrimLine3D, [](void* r) { ((CDisplayListPrim_Line3D*)r)->setDefaults(); } },
        { eDLPrimCylinder, [](void* r) { ((CDisplayListPrim_Cylinder*)r)->setDefaults(); } },
        { eDLPrimSimpleMesh, [](void* r) { ((CDisplayListPrim_SimpleMesh*)r)->setDefaults(); } },
    };
    for (const Case& c : cases) {
        // Raw storage aligned for the records and filled with a non-zero pattern. The kind is then
        // set to a valid but wrong one, so a setDefaults that leaves it alone fails the
        // comparison.
        alignas(16) unsigned char record[4096];
        memset(record, 0xA5, sizeof record);
        ((CDisplayListPrim*)record)->kind = eDLPrimBoxTextured2D;
        c.fill(record);
        EXPECT_EQ(c.kind, ((const CDisplayListPrim*)record)->kind);
    }

    // A text made from its defaults is drawn as a text, not as a textured box.
    CDisplayListPrim_Text2D t;
    t.kind = eDLPrimBoxTextured2D;
    t.setDefaults();
    t.setText("list");
    CDisplayListPrim_Text2D plain;
    plain.kind = eDLPrimText2D;
    plain.setDefaults();
    ASSERT_NE(nullptr, list->addPrim(t));
    ASSERT_NE(nullptr, list->addPrim(plain));
    ASSERT_EQ(2, list->node2DCount);
    // Equal callbacks show that both nodes draw the same way, though one record began with another
    // kind.
    EXPECT_EQ(list->nodes2D[1].callback, list->nodes2D[0].callback);
    EXPECT_STREQ("list", ((const CDisplayListPrim_Text2D*)list->nodes2D[0].userData)->text);
}

TEST_F(DisplayListPrim, KindsOutsideTheirRangeAreRefused)
{
    CDisplayListPrim_Gauge2D gauge;
    gauge.setDefaults();
    struct Case {
        u32 kind;
        bool as2D;
    };
    // Each entry point gets a kind that belongs to the other, and both get eDLPrimKindCount. The
    // record is really a gauge throughout, so the refusal has to come from its kind before any 3D
    // field is read.
    const Case cases[] = {{eDLPrimAxis, true}, {eDLPrimGauge2D, false}, {eDLPrimKindCount, false},
                          {eDLPrimKindCount, true}};
    for (const Case& c : cases) {
        gauge.kind = c.kind;
        if (c.as2D)
            EXPECT_EQ(nullptr, list->addPrim2D(gauge, 1)) << c.kind;
        else
            EXPECT_EQ(nullptr, list->addPrim3D((const CDisplayListPrim3D&)(const CDisplayListPrim&)gauge)) << c.kind;
    }
    // A refusal must leave no half-made node behind.
    EXPECT_EQ(0, list->nodeCount);
    EXPECT_EQ(0, list->node2DCount);
}

TEST_F(DisplayListPrim, ThreeDKindsAreTransparentNodesLitOnlyWhenAsked)
{
    CDisplayListPrim_Sphere sphere;
    sphere.kind = eDLPrimSphere;
    sphere.setDefaults();
    sphere.centre = CVector(0, 0, 50);
    sphere.radius = 2.0f;
    CDisplayListPrim_Cylinder cylinder;
    cylinder.kind = eDLPrimCylinder;
    cylinder.setDefaults();
    cylinder.start = CVector(0, 0, 40);
    cylinder.end = CVector(0, 4, 40);
    cylinder.radius = 1.0f;
    cylinder.unlit = false;
    CDisplayListPrim_Ellipsoid ellipsoid;
    // This record is filled by hand instead of by setDefaults, so it is zeroed first. The axes
    // need identity afterwards, because a zeroed matrix would flatten the shape to a point.
    memset((void*)&ellipsoid, 0, sizeof ellipsoid);
    ellipsoid.kind = eDLPrimEllipsoid;
    ellipsoid.radiusX = ellipsoid.radiusY = ellipsoid.radiusZ = 1.0f;
    ellipsoid.position = CVector(1, 2, 30);
    ellipsoid.axes.identity();
    ellipsoid.unlit = true;
    struct Case {
        const CDisplayListPrim* prim;
        bool unlitBefore;
        u32 flags;
        CVector centre;
    };
    // The sphere's two rows differ only in bit 0x40, which follows its unlit field. A cylinder's
    // centre is the middle of its axis: from (0, 0, 40) to (0, 4, 40) gives (0, 2, 40).
    const Case cases[] = {
        {&sphere, true, 0x942, CVector(0, 0, 50)},
        {&sphere, false, 0x902, CVector(0, 0, 50)},
        {&cylinder, false, 0x942, CVector(0, 2, 40)},   // drawn lit, flagged unlit
        {&ellipsoid, true, 0x942, CVector(1, 2, 30)},
    };
    for (const Case& c : cases) {
        sphere.unlit = c.unlitBefore;
        list->reset();
        // Adding a primitive must leave the instance stack at the depth it found, or later nodes
        // would be placed by the wrong instance.
        const int depth = list->instanceDepth;
        // The cast to a 3D node holds because every row is a 3D kind; a 2D kind gives a different
        // node type.
        CDisplayListNode* n = (CDisplayListNode*)list->addPrim(*c.prim);
        ASSERT_NE(nullptr, n) << c.prim->kind;
        // The mask leaves bit 3 and everything above bit 15 out of the comparison.
        EXPECT_EQ(c.flags, n->flags & 0xFFF7u) << c.prim->kind;
        EXPECT_EQ(c.centre, n->centre) << c.prim->kind;
        EXPECT_EQ(depth, list->instanceDepth);
    }
}

// The length is the value's share of the range times the inner width, rounded: 0.5 of 9 is 4.5 and
// gives 5. Values outside the range stop at 0 or the full width, and an empty range gives 0
// instead of dividing by zero.
TEST(DisplayListPrimGauge, BarLengths)
{
    struct Case {
        float value, minimum, maximum;
        int inner, expected;
    };
    const Case cases[] = {
        {0.5f, 0, 1, 9, 5}, {0.0f, 0, 1, 9, 0}, {-1.0f, 0, 1, 9, 0},
        {2.0f, 0, 1, 9, 9}, {1.0f, 1, 1, 9, 0}, {0.25f, 0, 1, 8, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, getGaugeBarLength(c.value, c.minimum, c.maximum, c.inner)) << c.value;
}

}   // namespace

namespace {

TEST_F(DisplayListPrim, ASimpleMeshDrawsFansAndOutlinesEveryFace)
{
    CDisplayListPrim_SimpleMesh mesh;
    mesh.kind = eDLPrimSimpleMesh;
    mesh.setDefaults();
    mesh.vertexCount = 4;
    const CVector v[4] = {CVector(0, 0, 10), CVector(1, 0, 10), CVector(1, 1, 10), CVector(0, 1, 10)};
    for (int i = 0; i < 4; i++)
        mesh.vertices[i] = v[i];
    // A quad (two triangles), then a face of two vertices (none, but two
    // outline edges).
    const int faces[] = {4, 0, 1, 2, 3, 2, 0, 2};
    // The face array is a stream of a vertex count followed by that many indices, so two faces
    // take eight integers here. A fan of n vertices makes n - 2 triangles: 2 for the quad, none
    // for the pair.
    mesh.faceCount = 2;
    memcpy(mesh.faces, faces, sizeof faces);
    mesh.outline = true;
    mesh.outlineColour = 0xFFFF0000u;
    CDisplayListNode* n = list->addPrim3D(mesh);
    ASSERT_NE(nullptr, n);
    // Bound and emptied only after the node was added, so the calls counted below come from the
    // callback alone.
    bindRecordingEntries(recordingEntries(), 1);
    takeRecordedCalls();
    SDisplayListCallbackInfo info;
    info.reset();
    // Set after reset, so that reset cannot wipe it.
    info.node = n;
    n->callback(&info);
    int polygons = 0, lines = 0;
    std::string polyCall;
    for (const std::string& call : takeRecordedCalls()) {
        if (call.compare(0, 8, "polyList") == 0) {
            polygons++;
            polyCall = call;
        }
        lines += call.compare(0, 8, "lineList") == 0;
    }
    EXPECT_EQ(1, polygons);
    EXPECT_NE(std::string::npos, polyCall.find("(ptr,4,ptr,2,")) << polyCall;   // 4 vertices, 2 triangles
    // The outline closes each face, so the pair counts its one edge in both directions.
    EXPECT_EQ(4 + 2, lines);
}

}   // namespace
