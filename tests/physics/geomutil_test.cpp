// Geoms from model parts: the name tags, the primitives fitted to part
// meshes, the convexity check, the geoms and masses the containers build,
// and the queries against part geoms.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "render/resources/model.h"
#include "support/math_support.h"

namespace {

// Corner positions and three indices per triangle, in the layout fit() hands to analyzeMesh: the
// vertices as a run of CVector read from the first x with sizeof(CVector) as the stride, and the
// u16 indices packed.
struct SMesh {
    std::vector<CVector> vertices;
    std::vector<u16> indices;
};

// A box mesh of 12 outward-wound triangles, corner 0 at (lo.x, lo.y, lo.z)
// before the turn about y by the angle (radians) and the move to centre.
SMesh boxMesh(const CVector& centre, const CVector& size, float turnY = 0.0f)
{
    // Bits 0, 1 and 2 of a corner's number choose the high side in x, y and z, so corner 5 is high
    // x, low y, high z before the turn. The quads below and the tests that move a corner by number
    // rely on this numbering.
    SMesh m;
    const float c = cosf(turnY), s = sinf(turnY);
    for (int i = 0; i < 8; i++) {
        const CVector local((i & 1 ? 0.5f : -0.5f) * size.x, (i & 2 ? 0.5f : -0.5f) * size.y,
                            (i & 4 ? 0.5f : -0.5f) * size.z);
        // A positive angle carries local x towards -z and local z towards +x; y is left as it is.
        // The turn comes before the move, so the box spins about its own centre and not about the
        // origin.
        m.vertices.push_back(centre + CVector(c * local.x + s * local.z, local.y, -s * local.x + c * local.z));
    }
    // Faces as corner quads; each is wound outwards below.
    const int quads[6][4] = { { 0, 2, 6, 4 }, { 1, 5, 7, 3 }, { 0, 4, 5, 1 },
                              { 2, 3, 7, 6 }, { 0, 1, 3, 2 }, { 4, 6, 7, 5 } };
    // The winding is worked out from the normal and not trusted to the table. For quad 0, 2, 6, 4
    // (the low x face) the edges run +y then +z, so the normal points to +x, into the box, and the
    // quad has to be turned round.
    for (const auto& q : quads) {
        const CVector a = m.vertices[q[0]], b = m.vertices[q[1]], d = m.vertices[q[2]];
        const CVector n((b.y - a.y) * (d.z - b.z) - (b.z - a.z) * (d.y - b.y),
                        (b.z - a.z) * (d.x - b.x) - (b.x - a.x) * (d.z - b.z),
                        (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x));
        // Corners a and d are opposite ends of the quad's diagonal, so their midpoint is the
        // middle of the face and the vector from the box's centre to it points outwards.
        const CVector out = (a + d) * 0.5f - centre;
        const bool flip = n.x * out.x + n.y * out.y + n.z * out.z < 0.0f;
        const int order[6] = { q[0], q[1], q[2], q[0], q[2], q[3] };
        // Reading the six indices backwards reverses both triangles at once: 0, 2, 6, 0, 6, 4
        // becomes 4, 6, 0, 6, 2, 0, which keeps the same diagonal.
        for (int k = 0; k < 6; k++)
            m.indices.push_back((u16)order[flip ? 5 - k : k]);
    }
    return m;
}

// A wedge: the right triangle (0, 0), (2, 0), (0, 1) in x and y, from
// z = -1 to 1, its faces wound outwards. Its centroid is (2/3, 1/3, 0),
// not its box's middle (1, 1/2, 0).
SMesh wedgeMesh()
{
    // Vertices 0 to 2 are the end at z = -1 and 3 to 5 the same corners at z = 1, so i and i + 3
    // share x and y. The first two faces are the ends and the other six pair up into three
    // rectangular sides, giving five flat faces from eight triangles.
    SMesh m;
    const float tri[3][2] = { { 0, 0 }, { 2, 0 }, { 0, 1 } };
    for (float z : { -1.0f, 1.0f })
        for (const auto& t : tri)
            m.vertices.push_back(CVector(t[0], t[1], z));
    const int faces[8][3] = { { 0, 1, 2 }, { 3, 4, 5 }, { 0, 1, 4 }, { 0, 4, 3 },
                              { 1, 2, 5 }, { 1, 5, 4 }, { 2, 0, 3 }, { 2, 3, 5 } };
    // A point strictly within the solid. Since the solid is convex, the vector from here to a
    // corner of a face has a positive dot product with that face's outward normal, so one corner
    // is enough to decide the winding.
    const CVector inside(2.0f / 3.0f, 1.0f / 3.0f, 0.0f);
    for (const auto& f : faces) {
        const CVector a = m.vertices[f[0]], b = m.vertices[f[1]], c = m.vertices[f[2]];
        const CVector u = b - a, v = c - b;
        const CVector n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
        const CVector out = a - inside;
        const bool flip = n.x * out.x + n.y * out.y + n.z * out.z < 0.0f;
        // Swapping the last two corners reverses the triangle while its first corner stays in
        // place.
        m.indices.insert(m.indices.end(), { (u16)f[0], (u16)(flip ? f[2] : f[1]), (u16)(flip ? f[1] : f[2]) });
    }
    return m;
}

// Runs analyzeMesh on a freshly reset info, so nothing from an earlier fit can leak into this one,
// and returns its result with the message copied out. The mesh must have at least one vertex, as
// the address of the first is taken. After a convex fit the info still refers to the mesh's
// arrays, so the mesh has to live as long as the info is used for its hull.
int fit(SGeomInfo& info, int type, const SMesh& m, std::string* error)
{
    info.setDefaults();
    info.type = type;
    // Starts empty so that the copy below reads a proper string even when analyzeMesh writes no
    // message.
    char text[kGeomErrorSize] = "";
    const int ok = info.analyzeMesh(&m.vertices[0].x, (int)m.vertices.size(), (int)sizeof(CVector), m.indices.data(),
                                    (int)m.indices.size() / 3, text);
    *error = text;
    return ok;
}

// A model of collision parts only, each a box mesh named as given.
struct SPartsModel {
    // The parts stand 2 apart along x, starting at 0. With the default size of 1 this leaves gaps
    // of 1 between neighbours, which the ray tests use to pass between two parts.
    explicit SPartsModel(const std::vector<std::string>& names, const CVector& size = CVector(1, 1, 1))
    {
        std::vector<SMesh> meshes;
        for (size_t i = 0; i < names.size(); i++)
            meshes.push_back(boxMesh(CVector(2.0f * (float)i, 0, 0), size));
        build(names, meshes);
    }
    SPartsModel(const std::vector<std::string>& names, const std::vector<SMesh>& meshes) { build(names, meshes); }

    // Fills the model by hand: node i carries the name and collision part i points back to it
    // through its node index, so names and parts stay in step. There must be at least as many
    // meshes as names. The arrays are fresh copies, so the meshes passed in may go away
    // afterwards.
    void build(const std::vector<std::string>& names, const std::vector<SMesh>& meshes)
    {
        // The model is constructed and its tables allocated before the loop, which writes straight
        // into nodeNames and collisionParts.
        model.construct();
        model.allocMemory(0, (int)names.size(), 0, 0, 1, 0);
        for (size_t i = 0; i < names.size(); i++) {
            strncpy(model.nodeNames[i], names[i].c_str(), CModel::kNameSize - 1);
            const SMesh& m = meshes[i];
            CCollisionMesh* c = model.collisionParts[i];
            c->node = (int)i;
            c->vertexCount = (int)m.vertices.size();
            c->vertices = new CVector[m.vertices.size()];
            memcpy(c->vertices, m.vertices.data(), m.vertices.size() * sizeof(CVector));
            c->triangleCount = (int)m.indices.size() / 3;
            c->indices = new u16[m.indices.size()];
            memcpy(c->indices, m.indices.data(), m.indices.size() * sizeof(u16));
            c->triangleBytes = new u8[(size_t)c->triangleCount];
            // The whole part gets one byte value, its index modulo 31, so that parts can be told
            // apart: part 5 carries 5, and the container test reads that back as the geom's ground
            // type.
            memset(c->triangleBytes, (int)(i % 31), (size_t)c->triangleCount);
        }
    }
    CModel model;
};

// Gives each test its own initialised physics and takes it down afterwards. Tests that use
// gPhysics->space or gPhysics->world need this fixture; the plain TEST cases here touch neither.
// Objects local to a test body are destroyed before TearDown runs, so the containers go while the
// physics is still up.
class GeomUtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scratch memory is global and TearDown leaves it in place, so only the first test to find
        // it missing sets it up.
        if (!gScratchMemory)
            initScratchMemory();
        gPhysics->init();
    }
    void TearDown() override { gPhysics->kill(); }
};

TEST(GeomUtil, PartNamesChooseShapeAndSurface)
{
    // The names cover tags in mixed case and after either a dot or an underscore. With both slick
    // and sticky present the material is 4, the same as for slick alone. In "boxy" the letters are
    // there but do not count as a tag.
    struct SCase {
        const char* name;
        int result, type, material;
    } const cases[] = {
        { "crate_box_StIcKy", 1, 1, 2 },
        { "lid.CONVEX_SLICK_STICKY", 1, 6, 4 },
        { "ball.sphere", 1, 2, 0 },
        { "pipe_Cylinder", 1, 4, 0 },
        { "arm_capsule_slick", 1, 3, 4 },
        { "plain_part", 0, 9, 7 },
        { "boxy", 0, 9, 7 },
    };
    for (const SCase& c : cases) {
        SGeomInfo info;
        info.setDefaults();
        // Values that none of the tagged names produce. A name without a shape tag must leave both
        // untouched, while a tagged name without a material must set the material to 0 and not
        // keep the 7.
        info.type = 9;
        info.material = 7;
        EXPECT_EQ(c.result, info.analyzePartName(c.name)) << c.name;
        EXPECT_EQ(c.type, info.type) << c.name;
        EXPECT_EQ(c.material, info.material) << c.name;
    }
}

TEST(GeomUtil, FitsPrimitivesToPartMeshes)
{
    std::string error;
    SGeomInfo info;
    // A cube of side 2 at (1, 0, 0): its faces' normals become the axes.
    const SMesh cube = boxMesh(CVector(1, 0, 0), CVector(2, 2, 2));
    ASSERT_EQ(1, fit(info, eGeomTypeBox, cube, &error)) << error;
    EXPECT_NEAR(1.0f, info.position.x, 1e-5f);
    EXPECT_NEAR(0.0f, info.position.y, 1e-5f);
    EXPECT_NEAR(0.0f, info.position.z, 1e-5f);
    EXPECT_NEAR(2.0f, info.size.x, 1e-5f);
    EXPECT_NEAR(2.0f, info.size.y, 1e-5f);
    EXPECT_NEAR(2.0f, info.size.z, 1e-5f);
    for (int k = 0; k < 3; k++) {
        const CVector axis = k == 0 ? info.orientation.getBodyXAxisInInertialSpace()
                                    : k == 1 ? info.orientation.getBodyYAxisInInertialSpace()
                                             : info.orientation.getBodyZAxisInInertialSpace();
        // For a unit vector the absolute components add up to 1 only along a coordinate axis; at
        // 45° between two axes they would give about 1.414. Which face ends up as which axis is
        // left open, since a cube gives no reason to prefer one.
        EXPECT_NEAR(1.0f, fabsf(axis.x) + fabsf(axis.y) + fabsf(axis.z), 1e-5f) << "axis " << k << " is a face normal";
    }

    // The expected size is in the fitted shape's own axes, not the mesh's. A capsule keeps its
    // length in z and a cylinder in y, so a 5 x 2 x 2 box lying along x comes back as 2, 5, 2. A
    // box side of 0.2 is raised to 0.5.
    struct SCase {
        const char* what;
        int type;
        SMesh mesh;
        const char* error;   // null: fits
        CVector size;
    } const cases[] = {
        { "cube as a cylinder", eGeomTypeCylinder, cube,
          "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a kludge.)", {} },
        { "a thin slab keeps the smallest side", eGeomTypeBox, boxMesh(CVector(0, 0, 0), CVector(3, 0.2f, 2)),
          nullptr, { 3, 0.5f, 2 } },
        { "a capsule's long side becomes z", eGeomTypeCapsule, boxMesh(CVector(0, 0, 0), CVector(1, 4, 1)), nullptr,
          { 1, 1, 4 } },
        { "a cylinder's odd side becomes y", eGeomTypeCylinder, boxMesh(CVector(0, 0, 0), CVector(3, 3, 1)), nullptr,
          { 3, 1, 3 } },
        { "a cylinder lying along x", eGeomTypeCylinder, boxMesh(CVector(0, 0, 0), CVector(5, 2, 2)), nullptr,
          { 2, 5, 2 } },
    };
    for (const SCase& c : cases) {
        const int ok = fit(info, c.type, c.mesh, &error);
        // A failed fit is judged by its return value and its exact message; the size is not looked
        // at.
        if (c.error) {
            EXPECT_EQ(0, ok) << c.what;
            EXPECT_EQ(c.error, error) << c.what;
            continue;
        }
        ASSERT_EQ(1, ok) << c.what << ": " << error;
        EXPECT_NEAR(c.size.x, info.size.x, 1e-4f) << c.what;
        EXPECT_NEAR(c.size.y, info.size.y, 1e-4f) << c.what;
        EXPECT_NEAR(c.size.z, info.size.z, 1e-4f) << c.what;
    }

    // A flat quad: two triangles at vertex 0 with one normal.
    SMesh quad;
    // Both triangles lie in the plane y = 0, so there is no second or third face direction from
    // which to build a box's axes.
    quad.vertices = { CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 0, 1), CVector(0, 0, 1) };
    quad.indices = { 0, 2, 1, 0, 3, 2 };
    EXPECT_EQ(0, fit(info, eGeomTypeBox, quad, &error));
    EXPECT_EQ("Mesh isn't a simple box, it's probably a degenerate plane", error);
    // A wedge: a face at 45° to another.
    SMesh wedge;
    // Three faces lie in the coordinate planes and meet at vertex 1. The fourth, through 0, 3 and
    // 2, has its normal along (1, 1, 1), whose cosine against the others is about 0.577 in size:
    // neither 0 for perpendicular nor 1 for parallel.
    wedge.vertices = { CVector(1, 0, 0), CVector(0, 0, 0), CVector(0, 0, 1), CVector(0, 1, 0) };
    wedge.indices = { 1, 0, 2, 1, 3, 0, 1, 2, 3, 0, 3, 2 };
    EXPECT_EQ(0, fit(info, eGeomTypeBox, wedge, &error));
    EXPECT_EQ("Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor parallel.", error);
    // Indices beyond the vertices are refused, not read.
    SMesh broken = cube;
    broken.indices[4] = 200;
    EXPECT_EQ(0, fit(info, eGeomTypeBox, broken, &error));
}

TEST_F(GeomUtilTest, PrimitivesCarryTheSkinAndRefuseWhatIsTooSmall)
{
    char error[kGeomErrorSize];
    SGeomInfo info;
    info.setDefaults();
    info.type = eGeomTypeCapsule;
    info.size = CVector(1, 1, 4);
    info.material = eGeomMaterialSticky;
    info.groundType = 7;
    phGeom* capsule = info.createGeom(gPhysics->space, 4, 0x50D7, error);
    ASSERT_NE(nullptr, capsule) << error;
    float r, l;
    GeomCapsuleGetParams(capsule, &r, &l);
    // Half the width plus a skin of 0.025: 0.5 + 0.025.
    EXPECT_FLOAT_EQ(0.525f, r);
    // The length is that of the straight part, without the two round ends: 4 - 2 * 0.5 = 3, plus
    // the same 0.025.
    EXPECT_FLOAT_EQ(3.025f, l);
    EXPECT_EQ(eGeomMaterialSticky, GeomGetMaterial(capsule));
    EXPECT_EQ(7, GeomGetGroundType(capsule));
    EXPECT_EQ(0x50D7u, GeomGetCollideBits(capsule));
    GeomDestroy(capsule);

    // The messages are compared whole, so their number format is part of the check: six decimals
    // for the capsule and the short form for the box and sphere. The capsule is refused at a width
    // of 0.8, where the one above passed at 1.
    struct SCase {
        int type;
        CVector size;
        const char* error;
    } const cases[] = {
        { eGeomTypeCapsule, { 0.8f, 0.8f, 3 }, "Invalid bounding box for capsule: X:0.800000 Y:0.800000 Z:3.000000" },
        { eGeomTypeBox, { 0.4f, 1, 1 }, "Invalid size: 0.4,1,1" },
        { eGeomTypeSphere, { 1, 1, 100000 }, "Invalid size: 1,1,100000" },
    };
    for (const SCase& c : cases) {
        info.type = c.type;
        info.size = c.size;
        // A refusal returns null and fills in the error, so there is no geom to destroy here.
        EXPECT_EQ(nullptr, info.createGeom(gPhysics->space, 4, 1, error)) << c.error;
        EXPECT_STREQ(c.error, error);
    }
    info.type = eGeomTypeSphere;
    info.size = CVector(2, 2, 2);
    phGeom* sphere = info.createGeom(gPhysics->space, 4, 1, error);
    ASSERT_NE(nullptr, sphere);
    EXPECT_FLOAT_EQ(1.025f, GeomSphereGetRadius(sphere));
    GeomDestroy(sphere);
}

TEST(GeomUtil, ConvexHullsWithinTheirTolerance)
{
    // A unit cube with corner 6 pushed out of the plane of the top face's
    // triangle that does not hold it: the extent grows to 1.05, the
    // tolerance to 0.041.
    struct SCase {
        float push;
        bool valid;
    } const cases[] = { { 0.0f, true }, { 0.03f, true }, { 0.05f, false } };
    for (const SCase& c : cases) {
        SMesh m = boxMesh(CVector(0, 0, 0), CVector(1, 1, 1));
        // Corner 6 is at low x, high y, high z. Moving it along z keeps it within the planes of
        // its x and y faces, so only the high z face bends.
        m.vertices[6].z += c.push;
        char error[kGeomErrorSize] = "";
        EXPECT_EQ(c.valid, validConvexHull(&m.vertices[0].x, 8, m.indices.data(), 12, error)) << c.push;
        if (!c.valid) {
            // Searched for and not compared whole, because the message may hold other text round
            // this sentence.
            EXPECT_NE(nullptr, strstr(error, "Vertex 6 is 0.05 ft out of spec.  Allowable limit is 0.041ft")) << error;
        }
    }
    // A hull's centre and size about it.
    SGeomInfo info;
    std::string error;
    // The mesh is a temporary, so the checks below read only values stored in the info itself and
    // never follow its hull into the mesh.
    ASSERT_EQ(1, fit(info, eGeomTypeConvex, boxMesh(CVector(3, 1, 0), CVector(2, 1, 4)), &error));
    EXPECT_NEAR(3.0f, info.position.x, 1e-4f);
    EXPECT_NEAR(1.0f, info.position.y, 1e-4f);
    EXPECT_NEAR(4.0f, info.size.z, 1e-4f);
    // The count is of the corners and not of the 36 indices.
    EXPECT_EQ(8, info.hullVertexCount);
}

TEST_F(GeomUtilTest, ContainersFromModelParts)
{
    // 31 tagged parts build; a 32nd is too many; untagged parts are skipped.
    std::vector<std::string> names(31, "block_BOX");
    names.push_back("trim");
    SPartsModel fine(names);
    CGeomContainer container;
    phBody* body = BodyCreate(gPhysics->world);
    CVector centre;
    char error[kGeomErrorSize] = "";
    ASSERT_EQ(1, container.setup(&fine.model, body, 2.0f, eGeomTypeModelParts, CBoundingBox3D(), 4, 1, &centre,
                                 error))
        << error;
    EXPECT_EQ(31, container.geomCount);
    EXPECT_EQ(nullptr, container.singleGeom);
    // Parts of equal mass balance midway between the first and the last, (0 + 60) / 2 = 30. Had
    // the untagged part at x = 62 been counted, the centre would be at 31.
    EXPECT_NEAR(30.0f, centre.x, 1e-3f) << "parts 0 to 60 ft along x";
    // The mass passed in is the total for the body, shared by the 31 parts, and not a mass for
    // each of them.
    EXPECT_NEAR(2.0f, BodyGetMassValue(body), 1e-4f);
    EXPECT_EQ(5, GeomGetGroundType(container.geoms[5])) << "the part's own ground type";
    EXPECT_EQ(body, GeomGetBody(container.geoms[0]));

    names.back() = "trim_box";
    SPartsModel tooMany(names);
    EXPECT_EQ(0, container.setup(&tooMany.model, body, 2.0f, eGeomTypeModelParts, CBoundingBox3D(), 4, 1, &centre,
                                 error));
    EXPECT_STREQ("Too many geoms", error);
    // The same container is set up again and again in this test. The failed setup also drops the
    // 31 geoms it held before, so a failure leaves it empty and not with its old contents.
    EXPECT_EQ(0, container.geomCount);

    SPartsModel cube({ "seat_cylinder" });
    EXPECT_EQ(0, container.setup(&cube.model, body, 2.0f, eGeomTypeModelParts, CBoundingBox3D(), 4, 1, &centre,
                                 error));
    EXPECT_STREQ("Error with part 'seat_cylinder'.  Can't determine cylinder axis from box size.  (Box can't be a "
                 "cube.  Yes, this is a kludge.)",
                 error);

    // Types 1 to 4 fit the box: one unrotated geom at the body's centre.
    const CBoundingBox3D box(CVector(-1, 0, -1), CVector(1, 1, 1));
    // The shape comes from the box passed in, not from the model's parts: this is the same model
    // whose cylinder part was refused just above.
    ASSERT_EQ(1, container.setup(&cube.model, body, 0.032f, eGeomTypeBox, box, 4, 1, &centre, error)) << error;
    ASSERT_NE(nullptr, container.singleGeom);
    EXPECT_EQ(container.singleGeom, container.getSingleGeom());
    EXPECT_NEAR(0.5f, centre.y, 1e-6f);
    float lengths[3];
    GeomBoxGetLengths(container.singleGeom, lengths);
    // The box is 2 x 1 x 2 and the skin of 0.025 is added once to each full side, giving 2.025 and
    // 1.025.
    EXPECT_FLOAT_EQ(2.025f, lengths[0]);
    EXPECT_FLOAT_EQ(1.025f, lengths[1]);
    EXPECT_NEAR(0.032f, BodyGetMassValue(body), 1e-6f);

    // The hull of the only part; two parts have none.
    SPartsModel hull({ "cushion_CONVEX" });
    ASSERT_EQ(1, container.setup(&hull.model, body, 1.0f, eGeomTypeConvex, box, 4, 1, &centre, error)) << error;
    EXPECT_NE(nullptr, container.singleGeom);
    // Both parts are tagged and would be valid hulls, so the refusal comes from their number
    // alone.
    SPartsModel two({ "a_convex", "b_convex" });
    EXPECT_EQ(0, container.setup(&two.model, body, 1.0f, eGeomTypeConvex, box, 4, 1, &centre, error));
    EXPECT_STREQ("Can't find single collision part for convex hull", error);

    // Any other type builds nothing and succeeds.
    EXPECT_EQ(1, container.setup(&cube.model, body, 1.0f, eGeomTypeNone, box, 4, 1, &centre, error));
    EXPECT_EQ(nullptr, container.getSingleGeom());
    container.freeMemory();
    BodyDestroy(body);
}

TEST_F(GeomUtilTest, CylinderAndHullPartsAreTheirOwnShapes)
{
    char error[kGeomErrorSize] = "";
    // A cylinder part: a cylinder geom with the skin on its radius and
    // length.
    SGeomInfo pipe;
    pipe.setDefaults();
    pipe.type = eGeomTypeCylinder;
    pipe.size = CVector(1, 3, 1);
    phGeom* cylinder = pipe.createGeom(gPhysics->space, 4, 1, error);
    ASSERT_NE(nullptr, cylinder) << error;
    EXPECT_EQ(eGeomCylinder, GeomGetClass(cylinder));
    float r, l;
    GeomCylinderGetParams(cylinder, &r, &l, nullptr);
    EXPECT_FLOAT_EQ(0.525f, r);
    EXPECT_FLOAT_EQ(3.025f, l);
    GeomDestroy(cylinder);

    // A convex part: the hull itself about its centre of mass, with the
    // hull's mass. A box-shaped hull of 2 x 1 x 4 at (3, 1, 0) weighs and
    // turns as that box does.
    SGeomInfo hull;
    std::string reason;
    // Named and not passed as a temporary, since createGeom and getMass below still need the
    // hull's vertices and indices.
    const SMesh block = boxMesh(CVector(3, 1, 0), CVector(2, 1, 4));
    ASSERT_EQ(1, fit(hull, eGeomTypeConvex, block, &reason)) << reason;
    phGeom* convex = hull.createGeom(gPhysics->space, 4, 1, error);
    ASSERT_NE(nullptr, convex) << error;
    EXPECT_EQ(eGeomConvex, GeomGetClass(convex));
    CVector* verts;
    int vertexCount, faceCount, edgeCount;
    u8(*faces)[16];
    SCollisionConvexHull::SEdge* edges;
    CVector centre;
    GeomConvexGetParamsLocal(convex, &verts, &vertexCount, &faces, &faceCount, &edges, &edgeCount, &centre);
    EXPECT_EQ(8, vertexCount);
    // The 12 triangles are merged into flat faces, two to each side of the block.
    EXPECT_EQ(6, faceCount);
    for (int i = 0; i < vertexCount; i++) {
        // The corners are stored relative to the hull's centre, so they lie at half the size, (1,
        // 0.5, 2), and the offset of (3, 1, 0) is gone.
        EXPECT_NEAR(1.0f, fabsf(verts[i].x), 1e-4f) << i;
        EXPECT_NEAR(0.5f, fabsf(verts[i].y), 1e-4f) << i;
        EXPECT_NEAR(2.0f, fabsf(verts[i].z), 1e-4f) << i;
    }
    GeomDestroy(convex);
    Mass got, want;
    // The mass is given in the model's frame, not about the hull's centre, so the box it is
    // compared with has to be moved to (3, 1, 0) before the centres and inertias can match.
    hull.getMass(&got, 2.0f);
    MassSetBox(&want, 2.0f, 2, 1, 4);
    MassTranslate(&want, 3, 1, 0);
    EXPECT_NEAR(want.mass, got.mass, 1e-3f);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(want.centerOfMass[k], got.centerOfMass[k], 1e-4f) << k;
    // The inertia is stored as three rows of four, so the twelve values include the fourth column
    // as well as the 3 x 3 matrix.
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(want.inertia[k], got.inertia[k], 1e-2f) << k;

    // From a model: a tagged cylinder part and the hull of the only part.
    SPartsModel parts({ "pipe_CYLINDER" }, CVector(1, 3, 1));
    CGeomContainer container;
    phBody* body = BodyCreate(gPhysics->world);
    ASSERT_EQ(1, container.setup(&parts.model, body, 2.0f, eGeomTypeModelParts, CBoundingBox3D(), 4, 1, &centre,
                                 error))
        << error;
    ASSERT_NE(nullptr, container.getSingleGeom());
    EXPECT_EQ(eGeomCylinder, GeomGetClass(container.getSingleGeom()));
    // A convex part among the tagged ones: its own hull.
    SPartsModel tagged({ "cushion_CONVEX" }, CVector(2, 1, 4));
    ASSERT_EQ(1, container.setup(&tagged.model, body, 3.0f, eGeomTypeModelParts, CBoundingBox3D(), 4, 1, &centre,
                                 error))
        << error;
    ASSERT_NE(nullptr, container.singleGeom);
    EXPECT_EQ(eGeomConvex, GeomGetClass(container.singleGeom));
    // The only part stands at x = 0 in the model, so its centre of mass is already the model's
    // origin.
    expectNear(CVector(0, 0, 0), centre, 1e-4f);
    Mass m;
    BodyGetMass(body, &m);
    // Takes the total mass and not a density. For 3 over 2 x 1 x 4 the moments about the centre
    // are 3/12 * (1 + 16) = 4.25 about x, 5 about y and 1.25 about z.
    MassSetBoxTotal(&want, 3.0f, 2, 1, 4);
    EXPECT_NEAR(3.0f, m.mass, 1e-4f);
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(want.inertia[k], m.inertia[k], 1e-3f) << k;
    EXPECT_EQ(body, GeomGetBody(container.singleGeom));
    container.freeMemory();
    BodyDestroy(body);
}

// The whole model's hull is one convex geom about the hull's centroid,
// which becomes the body's origin, with the whole mass.
TEST_F(GeomUtilTest, TheWholeModelsHullIsOneConvexGeom)
{
    const SMesh wedge = wedgeMesh();
    SPartsModel model({ "wedge_CONVEX" }, { wedge });
    CGeomContainer container;
    phBody* body = BodyCreate(gPhysics->world);
    CVector centre;
    char error[kGeomErrorSize] = "";
    // This is the wedge's own bounding box, with its middle at (1, 1/2, 0). A centre taken from
    // the box and not from the hull would therefore fail the check below.
    const CBoundingBox3D box(CVector(0, 0, -1), CVector(2, 1, 1));
    ASSERT_EQ(1, container.setup(&model.model, body, 3.0f, eGeomTypeConvex, box, 4, 1, &centre, error)) << error;
    ASSERT_NE(nullptr, container.singleGeom);
    EXPECT_EQ(eGeomConvex, GeomGetClass(container.singleGeom));
    EXPECT_EQ(0, container.geomCount);
    expectNear(CVector(2.0f / 3.0f, 1.0f / 3.0f, 0.0f), centre, 1e-4f);
    // The size is that of a box centred on the centroid which still holds the whole hull, so it is
    // twice the longest reach on each axis. In x the reach is 2 - 2/3 = 4/3, giving 8/3, although
    // the wedge itself is only 2 long.
    expectNear(CVector(8.0f / 3.0f, 4.0f / 3.0f, 2.0f), container.singleSize, 1e-4f);
    CVector* verts;
    int vertexCount, faceCount, edgeCount;
    u8(*faces)[16];
    SCollisionConvexHull::SEdge* edges;
    CVector hullCentre;
    GeomConvexGetParamsLocal(container.singleGeom, &verts, &vertexCount, &faces, &faceCount, &edges, &edgeCount,
                             &hullCentre);
    ASSERT_EQ(6, vertexCount);
    // The two triangular ends and three rectangular sides, merged from the mesh's eight triangles.
    EXPECT_EQ(5, faceCount);
    // The corners keep the mesh's order, so they can be compared index by index once the centroid
    // is taken off.
    for (int i = 0; i < vertexCount; i++)
        expectNear(wedge.vertices[(size_t)i] - centre, verts[i], 1e-4f);
    Mass m;
    BodyGetMass(body, &m);
    EXPECT_NEAR(3.0f, m.mass, 1e-4f);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(0.0f, m.centerOfMass[k], 1e-5f) << "the body's origin is the centroid";
    // About the centroid the wedge turns more easily about z than the box
    // round it would: I_zz = m (a² + b²) / 18 for legs a = 2, b = 1.
    EXPECT_NEAR(3.0f * 5.0f / 18.0f, m.inertia[10], 1e-3f);
    EXPECT_EQ(body, GeomGetBody(container.singleGeom));
    EXPECT_EQ(1u, GeomGetCollideBits(container.singleGeom));
    container.freeMemory();
    BodyDestroy(body);
}

// A ray meets a convex geom on its hull; other queries, and rays against
// other geoms, meet the box they are given.
TEST_F(GeomUtilTest, RaysMeetAConvexGeomOnItsHull)
{
    SGeomInfo wedge;
    std::string reason;
    const SMesh mesh = wedgeMesh();   // the hull points into it
    ASSERT_EQ(1, fit(wedge, eGeomTypeConvex, mesh, &reason)) << reason;
    char error[kGeomErrorSize] = "";
    phGeom* convex = wedge.createGeom(gPhysics->space, 4, 1, error);
    ASSERT_NE(nullptr, convex) << error;
    SGeomInfo block;
    block.setDefaults();
    block.type = eGeomTypeBox;
    block.size = wedge.size;
    phGeom* cube = block.createGeom(gPhysics->space, 4, 1, error);
    ASSERT_NE(nullptr, cube) << error;
    // The box round the hull about its centroid, in the geom's frame.
    const CBoundingBox3D local(wedge.size * -0.5f, wedge.size * 0.5f);

    // Points in the wedge's model frame.
    struct SCase {
        const char* what;
        bool ray, onHull;
        CVector from, to;
        bool hit;
        float hitY;   // in the model frame
    } const cases[] = {
        { "down onto the slope", true, true, { 0.5f, 5, 0 }, { 0.5f, -5, 0 }, true, 0.75f },
        { "down near the sharp edge", true, true, { 1.9f, 5, 0.5f }, { 1.9f, -5, 0.5f }, true, 0.05f },
        { "beside the wedge", true, true, { 1.0f, 5, 1.5f }, { 1.0f, -5, 1.5f }, false, 0 },
        { "over the slope, inside its box", true, true, { 2.5f, 0.9f, 0 }, { 1.5f, 0.9f, 0 }, false, 0 },
        { "the same against a box geom", true, false, { 2.5f, 0.9f, 0 }, { 1.5f, 0.9f, 0 }, true, 0.9f },
        { "a sphere over the slope", false, true, { 1.8f, 0.8f, 0 }, { 1.8f, 0.8f, 0 }, true, 0 },
    };
    // Body x points along world -z and body z along world +x. Running the cases in this pose as
    // well shows that the ray is brought into the geom's frame before it meets the hull.
    CMatrix turned;   // a quarter turn about y
    turned.identity();
    turned.setBodyXAxisInInertialSpace(CVector(0, 0, -1));
    turned.setBodyZAxisInInertialSpace(CVector(1, 0, 0));
    CMatrix straight;
    straight.identity();
    for (const CMatrix* axes : { &straight, &turned }) {
        const CVector at(10, 2, -4);
        float R[12];
        matrixToPhysicsRotation(*axes, R);
        const float p[3] = { at.x, at.y, at.z };
        // From the wedge's model frame to the world: take off the centroid, which is the geom's
        // origin, then turn, then move. The pose goes to collideGeom through p and R; the geoms
        // themselves are never moved.
        auto world = [&](const CVector& v) { return at + axes->xformB2I(v - wedge.position); };
        for (const SCase& c : cases) {
            // A new query for each case, so the first result read below cannot be left over from
            // an earlier one.
            CCollisionInfo query;
            if (c.ray)
                query.setupRay(world(c.from), world(c.to));
            else
                query.setupSphere(world(c.from), 0.05f);
            const bool hit = collideGeom(c.onHull ? convex : cube, p, R, query, local);
            EXPECT_EQ(c.hit, hit) << c.what;
            if (hit && c.ray) {
                const CVector point = query.resultList[0].point;
                // Both poses leave y directions alone, so one expected height serves for either.
                // On the slope at x = 0.5 it is 2 + 0.75 - 1/3, about 2.417.
                EXPECT_NEAR(at.y + c.hitY - wedge.position.y, point.y, 1e-3f) << c.what;
            }
        }
    }
    GeomDestroy(convex);
    GeomDestroy(cube);
}

TEST_F(GeomUtilTest, RotatedPartsSitAroundTheCentreOfMass)
{
    SGeomInfo parts[2];
    for (SGeomInfo& p : parts) {
        p.setDefaults();
        p.type = eGeomTypeBox;
        p.size = CVector(1, 1, 1);
    }
    parts[0].position = CVector(-2, 0, 0);
    parts[1].position = CVector(4, 0, 0);
    // One part turned 90° about y.
    parts[1].orientation.setBodyXAxisInInertialSpace(CVector(0, 0, -1));
    parts[1].orientation.setBodyZAxisInInertialSpace(CVector(1, 0, 0));
    CGeomContainer container;
    phBody* body = BodyCreate(gPhysics->world);
    CVector centre;
    char error[kGeomErrorSize] = "";
    ASSERT_EQ(1, container.setup(2, parts, body, 1.0f, 4, 1, &centre, error)) << error;
    EXPECT_EQ(nullptr, container.singleGeom);
    EXPECT_EQ(2, container.geomCount);
    // Two equal cubes at -2 and 4 balance at 1, which puts them 3 to either side of the body's
    // origin.
    EXPECT_NEAR(1.0f, centre.x, 1e-5f);
    EXPECT_NEAR(-3.0f, GeomGetTransformPosition(container.geoms[0])[0], 1e-5f);
    EXPECT_NEAR(3.0f, GeomGetTransformPosition(container.geoms[1])[0], 1e-5f);
    Mass m;
    BodyGetMass(body, &m);
    EXPECT_NEAR(0.0f, m.centerOfMass[0], 1e-5f) << "the body's origin is the centre of mass";
    // One rotated part alone still goes through a transform.
    ASSERT_EQ(1, container.setup(1, parts + 1, body, 1.0f, 4, 1, &centre, error));
    // A geom attached directly would take on the body's own orientation, so the part's turn has to
    // be held by a transform. The container therefore counts it in geomCount and leaves singleGeom
    // null.
    EXPECT_EQ(nullptr, container.singleGeom);
    EXPECT_EQ(1, container.geomCount);
    EXPECT_EQ(0, container.setup(0, parts, body, 1.0f, 4, 1, &centre, error));
    EXPECT_STREQ("Must have at least one geom", error);
    BodyDestroy(body);
}

TEST_F(GeomUtilTest, QueriesMeetPartGeomsOnly)
{
    SPartsModel model({ "left_box", "right_box" });
    CGeomContainer container;
    CVector centre;
    char error[kGeomErrorSize] = "";
    ASSERT_EQ(1, container.setup(&model.model, nullptr, 1.0f, eGeomTypeModelParts, CBoundingBox3D(), 4, 1, &centre,
                                 error))
        << error;
    struct SCase {
        CVector from, to;
        bool hit;
        int part;
    } const cases[] = {
        // Without a body the parts sit about the origin: 0 at x = -1, 1 at 1.
        { { 1, 5, 0 }, { 1, -5, 0 }, true, 1 },
        { { -1, 5, 0 }, { -1, -5, 0 }, true, 0 },
        { { 0, 5, 0 }, { 0, -5, 0 }, false, -1 },
    };
    for (const SCase& c : cases) {
        CCollisionInfo query;
        query.setupRay(c.from, c.to);
        // A value neither part has. The query works through the parts with its own context, so the
        // caller's index must be put back afterwards, on a miss as well as on a hit; the part that
        // was hit is read from the result's context.
        query.context.partIndex = 9;
        EXPECT_EQ(c.hit, container.collideWithMe(query)) << c.from.x;
        EXPECT_EQ(9, query.context.partIndex) << "restored";
        if (c.hit) {
            EXPECT_EQ(c.part, query.resultList[0].context.partIndex) << c.from.x;
        }
    }
    // A single geom answers nothing.
    const CBoundingBox3D box(CVector(-1, -1, -1), CVector(1, 1, 1));
    // The ray below goes straight through this box, so the false answer comes from the container
    // holding a single geom and not from a miss.
    ASSERT_EQ(1, container.setup(&model.model, nullptr, 1.0f, eGeomTypeBox, box, 4, 1, &centre, error));
    CCollisionInfo query;
    query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    EXPECT_FALSE(container.collideWithMe(query));
}

TEST(GeomUtil, DefinitionRecordsAreReadInOrder)
{
    // Word 0 only fills the place of the type, which is written separately as an integer. Words 1
    // to 15 are used: position, size, then nine floats that form an identity matrix.
    std::vector<float> words = { 0, 1, 2, 3, 4, 5, 6, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0 };
    const s32 type = 2, ground = 16, material = 4;
    std::string bytes((const char*)&type, 4);
    bytes += std::string((const char*)&words[1], 15 * 4);
    bytes += std::string((const char*)&ground, 4) + std::string((const char*)&material, 4);
    // One integer, fifteen floats and two more integers, of four bytes each: 4 + 60 + 8 = 72.
    ASSERT_EQ(72u, bytes.size());
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    SGeomInfo info;
    info.setDefaults();
    info.loadBinary(in);
    EXPECT_EQ(2, info.type);
    EXPECT_EQ(CVector(1, 2, 3), info.position);
    EXPECT_EQ(CVector(4, 5, 6), info.size);
    EXPECT_EQ(16, info.groundType);
    EXPECT_EQ(4, info.material);
    // Cut short: the fields not read keep their values.
    CInStreamMemory cut(bytes.data(), 8);
    info.setDefaults();
    // Set after the defaults, so that finding 3 again shows the field was left alone and not reset
    // by the short read.
    info.groundType = 3;
    info.loadBinary(cut);
    EXPECT_EQ(2, info.type);
    EXPECT_EQ(1.0f, info.position.x);
    EXPECT_EQ(3, info.groundType);
}

TEST(GeomUtil, ActorMaterialsExcludeConveyorsGlassAndUnknowns)
{
    // Runs past both ends of the valid range, so -1, 17 and 18 must be refused along with 5 and 8,
    // leaving fifteen values that are accepted.
    for (int m = -1; m <= 18; m++)
        EXPECT_EQ(m >= 0 && m <= 16 && m != 5 && m != 8, isActorGeomMaterialValid(m)) << m;
}

} // namespace
