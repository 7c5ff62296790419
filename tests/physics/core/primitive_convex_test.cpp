// The convex geom's builder (merged faces, outlines, edge directions, the
// centre), its limits and warnings, its mass against closed forms, and the
// result conversion of its colliders.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "collision/collision_info.h"
#include "console/host.h"
#include "core/memory/scratch.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "support/convex_support.h"
#include "support/math_support.h"

namespace {

// Builds hulls from small triangle meshes and checks the stored faces and edge directions, the
// mass integrals and the contacts the colliders report. buildConvex makes the geoms from a mesh,
// and the tests release what they build with GeomDestroy. Input the builder or the mass functions
// refuse ends the process, so those cases run under EXPECT_EXIT with the expected message. The
// collider tests need the scratch stack, which their fixture prepares, and run the table in both
// orders of the pair.
phConvex* buildConvex(const SMeshSource& m, char* warning = nullptr, bool* warned = nullptr)
{
    return static_cast<phConvex*>(CreateConvex(nullptr, m.verts.data(), m.vertexCount(), m.tris.data(),
                                               m.triangleCount(), warning, warned));
}

// Counts up to the 0xFF end mark. A list of 16 corners has no mark, so the bound is tested before
// the read; otherwise the count would run past the list.
int faceCorners(const phConvex* g, int f)
{
    int n = 0;
    while (n < 16 && g->faceVerts[f][n] != 0xFF)
        n++;
    return n;
}

// The cube with a corner added halfway along the top face's edge from
// corner 3 to corner 2, in both faces that meet there: two outlines with a
// straight corner.
SMeshSource cubeWithStraightCorner()
{
    const SMeshSource cube = boxMesh(1, 1, 1);
    SMeshSource m;
    m.verts = cube.verts;
    m.addVertex(0, 0.5f, -0.5f);
    // Triangles come in pairs per cube face, so t / 2 is the face: 6 and 7 are the top, 8 and 9
    // the back.
    for (int t = 0; t < cube.triangleCount(); t++) {
        const unsigned short* tri = &cube.tris[3 * t];
        // The cube's top (+y) and back (-z) faces are replaced below.
        const bool top = t / 2 == 3, back = t / 2 == 4;
        if (!top && !back)
            m.addTriangle(tri[0], tri[1], tri[2]);
    }
    // The top is now a fan from vertex 8 with the outline 2, 6, 7, 3, 8, and the back a fan from 0
    // with 0, 2, 8, 3, 1. Both have five corners, and the one at 8 measures 180 degrees.
    m.addTriangle(8, 2, 6);
    m.addTriangle(8, 6, 7);
    m.addTriangle(8, 7, 3);
    m.addTriangle(0, 2, 8);
    m.addTriangle(0, 8, 3);
    m.addTriangle(0, 3, 1);
    return m;
}

TEST(ConvexGeom, BuildsFacesEdgesAndCentre)
{
    // A low pyramid without its base: no face is turned against another.
    SMeshSource roof;
    roof.addVertex(0, 0.1f, 0);
    // The base corners lie 120 degrees apart on the unit circle, 0.1 below the apex at vertex 0.
    for (int i = 0; i < 3; i++)
        roof.addVertex(cosf(2.0943951f * i), 0, sinf(2.0943951f * i));
    roof.addTriangle(0, 2, 1);
    roof.addTriangle(0, 3, 2);
    roof.addTriangle(0, 1, 3);
    // The edges column counts directions, with parallel edges taken once. The cube's 12 edges give
    // 3. The 16-sided prism has 8 directions around its caps and 1 along its length, so 9, and 16
    // sides plus 2 caps make 18 faces. The tetrahedron has no parallel edges and keeps all 6.
    struct SCase {
        const char* what;
        SMeshSource mesh;
        int faces, cornersEach, edges;
        CVector centre;
        float minDistOut;   // -1: not checked here
        float centreTol = 1e-4f;
    } const cases[] = {
        { "cube", boxMesh(1, 1, 1), 6, 4, 3, CVector(0, 0, 0), 0.5f },
        { "cube, other diagonals", boxMesh(1, 1, 1, 0, 0, 0, true), 6, 4, 3, CVector(0, 0, 0), 0.5f },
        { "tetrahedron", tetrahedronMesh(), 4, 3, 6, CVector(0, 0, 0), 1.0f / sqrtf(3.0f) },
        // Wholly on one side of the origin: one move between the nearest
        // face and the face opposite it.
        { "box off the origin", boxMesh(2, 4, 6, 10, 0, 0), 6, 4, 3, CVector(10, 0, 0), 1.0f },
        { "open roof", roof, 3, 3, 6, CVector(0, 0, 0), -1.0f },
        // The side faces' distances tie only to rounding: the walk settles
        // within its step of 0.005 to 0.01.
        { "16-sided prism", prismMesh(16, 1, 2), 18, -1, 9, CVector(0, 0, 0), -1.0f, 0.01f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        bool warned = false;
        phConvex* g = buildConvex(c.mesh, nullptr, &warned);
        EXPECT_FALSE(warned);
        EXPECT_EQ(eGeomConvex, GeomGetClass(g));
        EXPECT_EQ(c.mesh.vertexCount(), g->vertexCount);
        EXPECT_EQ(c.faces, g->faceCount);
        EXPECT_EQ(c.edges, g->edgeCount);
        // The prism mixes four-cornered sides with 16-cornered caps, so its -1 skips this check.
        for (int f = 0; f < g->faceCount && c.cornersEach > 0; f++)
            EXPECT_EQ(c.cornersEach, faceCorners(g, f)) << "face " << f;
        expectNear(c.centre, g->centerLocal, c.centreTol);
        if (c.minDistOut >= 0.0f) {
            EXPECT_NEAR(c.minDistOut, GeomConvexMinDistOut(g), 1e-4f);
        }
        GeomDestroy(g);
    }

    // The open roof's nearest face plane from the origin, which the search
    // never leaves.
    phConvex* g = buildConvex(roof);
    // The apex and two base corners, in the winding of the roof's first triangle, so n points
    // outwards and n * a is the plane's distance from the origin, about 0.098. The other two
    // planes are equally far by symmetry.
    const CVector a(0, 0.1f, 0), b(cosf(2.0943951f), 0, sinf(2.0943951f)), c(1, 0, 0);
    CVector n = (b - a).crossProduct(c - b);
    n *= 1.0f / n.length();
    EXPECT_NEAR(n * a, GeomConvexMinDistOut(g), 1e-5f);
    GeomDestroy(g);
}

TEST(ConvexGeom, FaceListsEndWith0xFFOnlyWhenShorterThan16)
{
    // 15 corners leave room for the end mark, 16 fill the list completely.
    for (int sides : { 15, 16 }) {
        SCOPED_TRACE(sides);
        phConvex* g = buildConvex(prismMesh(sides, 1, 2));
        int caps = 0;
        for (int f = 0; f < g->faceCount; f++) {
            const int n = faceCorners(g, f);
            // The sides of the prism have four corners, so five or more means a cap.
            if (n < 5)
                continue;
            caps++;
            EXPECT_EQ(sides, n);
            // Every listed corner is a vertex of the cap it lies on.
            for (int k = 0; k < n; k++)
                EXPECT_LT(g->faceVerts[f][k], 2 * sides);
        }
        EXPECT_EQ(2, caps);
        GeomDestroy(g);
    }
}

TEST(ConvexGeom, ANearlyStraightOutlineCornerWarnsAndTheGeomIsBuilt)
{
    char warning[kConvexWarnTextSize] = "";
    bool warned = false;
    phConvex* g = buildConvex(cubeWithStraightCorner(), warning, &warned);
    EXPECT_TRUE(warned);
    EXPECT_STREQ("Two edges are nearly co-linear, must be less than 179.77 deg, is 180.00\n", warning);
    // The two halves of the split edge run in a direction the cube already has, so the extra
    // corner adds neither a face nor an edge direction.
    EXPECT_EQ(6, g->faceCount);
    EXPECT_EQ(3, g->edgeCount);
    GeomDestroy(g);
}

TEST(ConvexGeom, WorldDataFollowThePoseAndShareTheLocalArrays)
{
    phConvex* g = buildConvex(boxMesh(2, 2, 2));
    // A quarter turn about z: the body's x axis along the world's y.
    const float turnZ[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
    GeomSetRotation(g, turnZ);
    GeomSetPosition(g, 5, 0, 0);
    g->computeAABB();
    CVector *world, *local, centre, localCentre;
    u8(*faces)[16], (*localFaces)[16];
    SCollisionConvexHull::SEdge *edges, *localEdges;
    int nv, nf, ne;
    GeomConvexGetParams(g, &world, &nv, &faces, &nf, &edges, &ne, &centre);
    GeomConvexGetParamsLocal(g, &local, &nv, &localFaces, &nf, &localEdges, &ne, &localCentre);
    // Faces and edges must be the very same arrays in both views, so a change through one pointer
    // shows in the other. Vertices and centre depend on the pose and are compared by value.
    EXPECT_EQ(faces, localFaces);
    EXPECT_EQ(edges, localEdges);
    expectNear(CVector(5, 0, 0), centre, 1e-5f);
    expectNear(CVector(0, 0, 0), localCentre, 1e-5f);
    expectNear(CVector(-1, -1, -1), local[0], 1e-6f);
    // The turn takes (x, y) to (-y, x): (-1, -1, -1) becomes (1, -1, -1), and the move by 5 gives
    // (6, -1, -1).
    expectNear(CVector(6, -1, -1), world[0], 1e-5f);
    const float box[6] = { 4, 6, -1, 1, -1, 1 };
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(box[i], g->aabb[i], 1e-5f) << i;
    GeomDestroy(g);
}

// ---- Refused input ---------------------------------------------------------------------------------

// Triangles with vertices of their own, spread by a small generator so
// that no two share a normal.
SMeshSource scatteredTriangles(int count)
{
    SMeshSource m;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same triangles on
    // each run.
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65535.0f * 2.0f - 1.0f;
    };
    for (int t = 0; t < count; t++) {
        for (int k = 0; k < 3; k++) {
            // x and y are drawn in statements of their own because the order in which call
            // arguments are evaluated is unspecified; three draws inside the call could land in
            // different coordinates.
            const float x = next(), y = next();
            m.addVertex(x, y, next());
        }
        m.addTriangle(3 * t, 3 * t + 1, 3 * t + 2);
    }
    return m;
}

// Triangles that each hold an edge along x (their own), turned about x by
// different angles.
SMeshSource fanAboutX(int count)
{
    SMeshSource m;
    for (int t = 0; t < count; t++) {
        // For 17 triangles the angles run from 0.3 to 3.02, less than half a turn, so no two
        // normals are parallel and the triangles do not merge into one face.
        const float a = 0.3f + 0.17f * t;
        m.addVertex(0, 0, (float)t);
        m.addVertex(1, 0, (float)t);
        m.addVertex(0.5f, cosf(a), (float)t + sinf(a));
        m.addTriangle(3 * t, 3 * t + 1, 3 * t + 2);
    }
    return m;
}

// One flat polygon of n corners as a fan.
SMeshSource flatFan(int n)
{
    SMeshSource m;
    // The minus on the sine makes the corners run so that the normal of the fan points to +y.
    for (int i = 0; i < n; i++)
        m.addVertex(cosf(6.2831853f * i / n), 0, -sinf(6.2831853f * i / n));
    for (int k = 1; k < n - 1; k++)
        m.addTriangle(0, k, k + 1);
    return m;
}

TEST(ConvexGeomDeathTest, InputBeyondTheBuildersLimitsIsRefusedByName)
{
    SMeshSource pastTheArray = boxMesh(1, 1, 1);
    // Entry 4 is the second index of triangle 1, hence the triangle and vertex named in the
    // message.
    pastTheArray.tris[4] = 9;
    SMeshSource manyVertices = boxMesh(1, 1, 1);
    for (int i = 8; i < 256; i++)
        manyVertices.addVertex(0, 0, 0);
    // With 256 vertices index 255 is inside the array, but as a byte in a face list it would read
    // as the 0xFF end mark.
    manyVertices.tris[0] = 255;
    // Three points on one line, and a triangle that names a corner twice: neither has an area, so
    // no face is left of the two.
    SMeshSource flat;
    flat.addVertex(0, 0, 0);
    flat.addVertex(1, 0, 0);
    flat.addVertex(2, 0, 0);
    flat.addTriangle(0, 1, 2);
    flat.addTriangle(0, 0, 1);
    // A row has to reach its own limit before any other. flatFan(17) has 17 outline edges, within
    // the 28, but one corner too many; fanAboutX(17) has 17 faces and at most 35 directions,
    // within 36 and 48, but 17 edges along x. The 17 scattered triangles offer 51 directions, past
    // 48.
    struct SCase {
        const char* what;
        SMeshSource mesh;
        const char* message;
    } const cases[] = {
        { "vertex past the array", pastTheArray, "phConvex::setParams - Triangle 1 names vertex 9 of 8" },
        { "index 255", manyVertices, "ConvexHull beyond the limit of 255 vertices" },
        { "37 faces", prismMesh(40, 1, 1), "ConvexHull beyond the limit of 36 faces" },
        { "29 outline edges", flatFan(29), "ConvexHull beyond the limit of 28 outline edges on a face" },
        { "17 corners", flatFan(17), "ConvexHull beyond the limit of 16 vertices on a face" },
        { "49 directions", scatteredTriangles(17), "ConvexHull beyond the limit of 48 edge directions" },
        { "17 parallel edges", fanAboutX(17), "ConvexHull beyond the limit of 16 edges in one direction" },
        { "only triangles of no area", flat, "phConvex::setParams - ConvexHull with no faces, and 2 tri faces" },
        // A flat square: one face whose four edges run two ways.
        { "two edge directions", flatFan(4), "phConvex::setParams - ConvexHull not at least 3 edges, 2 edges" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The exit happens in a child process, so the loop goes on with the next row. The message
        // is matched as a regular expression against what the child wrote to stderr.
        EXPECT_EXIT(buildConvex(c.mesh), testing::ExitedWithCode(kHostExitFatal), c.message);
    }
}

TEST(ConvexGeom, TrianglesOfNoAreaAreSkipped)
{
    SMeshSource m = boxMesh(1, 1, 1);
    m.addTriangle(0, 1, 1);
    // The new vertex lies on the line of an existing edge, outside the cube. Its triangle has a
    // zero cross product and so no normal to sort it into a face by.
    m.addVertex(2, -0.5f, -0.5f);
    m.addTriangle(0, 1, 8);   // on the line through corners 0 and 1
    phConvex* g = buildConvex(m);
    EXPECT_EQ(6, g->faceCount);
    EXPECT_EQ(3, g->edgeCount);
    // Four corners on each face show that vertex 8 did not get into an outline.
    for (int f = 0; f < g->faceCount; f++)
        EXPECT_EQ(4, faceCorners(g, f));
    GeomDestroy(g);
}

// ---- Mass --------------------------------------------------------------------------------------------

void expectMass(const Mass& m, float mass, const CVector& centre, float diagonal)
{
    EXPECT_NEAR(mass, m.mass, 1e-5f * mass);
    expectNear(centre, CVector(m.centerOfMass[0], m.centerOfMass[1], m.centerOfMass[2]), 1e-4f);
    // One diagonal value is enough because the cubes and the tetrahedron have the same inertia
    // about every axis through their centre.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(i == j ? diagonal : 0.0f, m.inertia[4 * i + j], 1e-5f * mass) << i << j;
}

TEST(ConvexMass, ClosedMeshesAgainstClosedForms)
{
    SMeshSource withSliver = boxMesh(1, 1, 1);
    withSliver.addTriangle(0, 1, 1);
    // A unit cube has m / 12 · (1 + 1) = m / 6. In the moved case an inertia taken about the
    // origin would gain m · 10² = 100 on two of the axes, so 1 / 6 shows that it is taken about
    // the centre of mass.
    struct SCase {
        const char* what;
        SMeshSource mesh;
        int kind;   // 0 at density 1, 1 at density 3, 2 total mass 8
        float mass;
        CVector centre;
        float diagonal;
    } const cases[] = {
        { "unit cube", boxMesh(1, 1, 1), 0, 1, CVector(0, 0, 0), 1.0f / 6 },
        { "at density 3", boxMesh(1, 1, 1), 1, 3, CVector(0, 0, 0), 3.0f / 6 },
        { "total 8", boxMesh(1, 1, 1), 2, 8, CVector(0, 0, 0), 8.0f / 6 },
        { "moved to (10, 0, 0): about its centre", boxMesh(1, 1, 1, 10, 0, 0), 0, 1, CVector(10, 0, 0), 1.0f / 6 },
        { "a triangle of no area added", withSliver, 0, 1, CVector(0, 0, 0), 1.0f / 6 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Mass m;
        const SMeshSource& s = c.mesh;
        if (c.kind == 0)
            massUniformDensityConvex(&m, s.verts.data(), s.vertexCount(), s.tris.data(), s.triangleCount());
        else if (c.kind == 1)
            MassSetConvex(&m, 3, s.verts.data(), s.vertexCount(), s.tris.data(), s.triangleCount());
        else
            MassSetConvexTotal(&m, 8, s.verts.data(), s.vertexCount(), s.tris.data(), s.triangleCount());
        expectMass(m, c.mass, c.centre, c.diagonal);
    }

    // The regular tetrahedron of edge a = 2√2: volume 8/3, inertia m a²/20
    // about every axis through its centre.
    Mass m;
    const SMeshSource t = tetrahedronMesh();
    massUniformDensityConvex(&m, t.verts.data(), 4, t.tris.data(), 4);
    // With a² = 8 the expected inertia is 8/3 · 8 / 20, about 1.067.
    expectMass(m, 8.0f / 3.0f, CVector(0, 0, 0), 8.0f / 3.0f * 8.0f / 20.0f);
}

TEST(ConvexMassDeathTest, NonPositiveInputAndStrayIndicesAreFatal)
{
    const SMeshSource cube = boxMesh(1, 1, 1);
    const float* v = cube.verts.data();
    const unsigned short* t = cube.tris.data();
    const char* const counts = "Non-Positive vertex or face count in mesh mass calculation";
    Mass m;
    // A density of 0 and a negative total mass end with the same message as an empty triangle
    // list.
    EXPECT_EXIT(MassSetConvex(&m, 0, v, 8, t, 12), testing::ExitedWithCode(kHostExitFatal), counts);
    EXPECT_EXIT(MassSetConvexTotal(&m, -1, v, 8, t, 12), testing::ExitedWithCode(kHostExitFatal), counts);
    EXPECT_EXIT(massUniformDensityConvex(&m, v, 8, t, 0), testing::ExitedWithCode(kHostExitFatal), counts);
    // The cube's triangles use vertices 0 to 7, so announcing seven makes index 7 the first one
    // out of range.
    EXPECT_EXIT(massUniformDensityConvex(&m, v, 7, t, 12), testing::ExitedWithCode(kHostExitFatal),
                "Vertex index 7 past the 7 vertices of a mesh mass calculation");
}

// ---- Result conversion -------------------------------------------------------------------------------

TEST(ConvexResultConversion, ValidResultsBecomeContactsWithoutGapsAndAtMost12)
{
    // The limit of 12 applies to the results looked at, not to the contacts written. Mask 0x81
    // marks results 0 and 7 invalid, so the first 12 yield 10 contacts, and the valid results 12
    // to 15 do not fill the gap.
    struct SCase {
        const char* what;
        int results;
        u32 invalidMask;
        int written;
    } const cases[] = {
        { "none", 0, 0, 0 },
        { "three, the middle one invalid", 3, 0x2, 2 },
        { "16 valid: 12", 16, 0, 12 },
        { "16, two of the first 12 invalid: 10", 16, 0x81, 10 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult results[16];
        CCollisionInfo q;
        q.setResultList(results, 0, 16);
        for (int i = 0; i < c.results; i++) {
            SCollisionResult* r = q.nextResult();
            // The position carries the result's index, which lets the loop below tell which result
            // a contact came from.
            r->point = CVector((float)i, 0, 0);
            r->normal = CVector(0, 1, 0);
            r->depth = -0.5f;
            r->context.material = 7;
            r->context.breakerIndex = i;
            r->valid = !(c.invalidMask >> i & 1);
        }
        // The marker lies behind the contact in each element. Stepping by sizeof(ContactGeom)
        // instead of the stride passed in would overwrite it.
        struct SPadded {
            ContactGeom geom;
            int marker;
        } out[16];
        memset(out, 0, sizeof out);
        for (SPadded& o : out)
            o.marker = 99;
        ASSERT_EQ(c.written, processContactList(&q, nullptr, nullptr, &out[0].geom, (int)sizeof(SPadded), false));
        int from = 0;
        // from follows the source results and skips the invalid ones. With mask 0x2, contact 0
        // comes from result 0 and contact 1 from result 2.
        for (int k = 0; k < c.written; k++, from++) {
            while (c.invalidMask >> from & 1)
                from++;
            EXPECT_EQ((float)from, out[k].geom.position[0]) << k;
            EXPECT_EQ(1.0f, out[k].geom.normal[1]);
            EXPECT_EQ(0.5f, out[k].geom.depth) << "the depth's magnitude";
            EXPECT_EQ(7, out[k].geom.material);
            EXPECT_EQ(from, out[k].geom.breakerIndex);
            EXPECT_EQ(99, out[k].marker) << "written at the stride";
        }
    }
}


// ---- Colliders through the table ---------------------------------------------------------------------

namespace pairs {

// A unit cube hull at the origin against another geom: each contact's normal
// and depth as the table gives them for (cube, other) and, negated, for
// (other, cube).
struct SPairCase {
    const char* what;
    phGeom* other;
    int count;
    // Given for the cube as first geom and pointing from the other geom towards the cube: down for
    // a shape lying on top.
    CVector normal;
    float depth;
};

void expectPair(phGeom* cube, const SPairCase& c)
{
    for (int swapped = 0; swapped < 2; swapped++) {
        SCOPED_TRACE(swapped ? "other first" : "convex first");
        Contact contacts[16] = {};
        // The stride is that of Contact, because the ContactGeom being filled is a member of the
        // larger record.
        const int n = swapped ? Collide(c.other, cube, 16, &contacts[0].geom, (int)sizeof(Contact))
                              : Collide(cube, c.other, 16, &contacts[0].geom, (int)sizeof(Contact));
        // A failed ASSERT leaves this helper but not the calling test, which still destroys the
        // other geom.
        ASSERT_EQ(c.count, n);
        const CVector normal = swapped ? -c.normal : c.normal;
        for (int i = 0; i < n; i++) {
            const ContactGeom& g = contacts[i].geom;
            expectNear(normal, CVector(g.normal[0], g.normal[1], g.normal[2]), 1e-5f);
            EXPECT_NEAR(c.depth, g.depth, 1e-4f) << i;
        }
    }
}

} // namespace pairs

// A world step's worth of set-up: the scratch stack the colliders use.
struct ConvexColliders : testing::Test {
    void SetUp() override
    {
        // The scratch stack is global and outlives a single test, so it is set up once and found
        // ready by the tests that follow.
        if (!gScratchMemory)
            initScratchMemory();
    }
};

TEST_F(ConvexColliders, EveryShapeAgainstAConvexCube)
{
    phGeom* cube = buildConvex(boxMesh(1, 1, 1));
    cube->computeAABB();
    // The bounds are computed after the geom is placed, so that they cover its final pose.
    auto placed = [](phGeom* g, float y, const float* R = nullptr) {
        if (R)
            GeomSetRotation(g, R);
        GeomSetPosition(g, 0, y, 0);
        g->computeAABB();
        return g;
    };
    const CVector down(0, -1, 0), up(0, 1, 0);
    // The cube's top is at y = 0.5. The sphere at 0.6 with radius 0.2 reaches down to 0.4, and so
    // does the box at 0.9 with half height 0.5: both are 0.1 deep. The plane at -0.4 is 0.1 above
    // the cube's bottom. The rows named apart end at 0.6, a gap of 0.1, and expect no contact.
    const pairs::SPairCase cases[] = {
        { "sphere on top", placed(CreateSphere(nullptr, 0.2f), 0.6f), 1, down, 0.1f },
        { "box face down on top", placed(CreateBox(nullptr, 1, 1, 1), 0.9f), 4, down, 0.1f },
        // The capsule's axis is its z: lying along z on the top.
        { "capsule lying on top", placed(CreateCapsule(nullptr, 0.2f, 0.6f), 0.6f), 2, down, 0.1f },
        // The plane y = -0.4 handed to the query as w = 0.4.
        { "plane under the bottom", CreatePlane(nullptr, 0, 1, 0, -0.4f), 4, up, 0.1f },
        { "convex cube on top", placed(buildConvex(boxMesh(1, 1, 1)), 0.9f), 4, down, 0.1f },
        // Radius 0.4: a square companion whose corners lie inside the top.
        { "upright cylinder on top", placed(CreateCylinder(nullptr, 0.4f, 1), 0.9f), 4, down, 0.1f },
        { "sphere apart", placed(CreateSphere(nullptr, 0.2f), 0.8f), 0, down, 0 },
        { "convex apart", placed(buildConvex(boxMesh(1, 1, 1)), 1.1f), 0, down, 0 },
    };
    for (const pairs::SPairCase& c : cases) {
        SCOPED_TRACE(c.what);
        pairs::expectPair(cube, c);
        GeomDestroy(c.other);
    }
    // The pointer is back at the base of the stack only if what the colliders pushed was also
    // released, including in the pairs without contact.
    EXPECT_EQ(gScratchMemory, gScratchMemoryStackPtr) << "every collider popped its query";
    GeomDestroy(cube);
}

TEST_F(ConvexColliders, AResizedCylinderCollidesWithItsNewSize)
{
    phGeom* cube = buildConvex(boxMesh(1, 1, 1));
    cube->computeAABB();
    phGeom* cylinder = CreateCylinder(nullptr, 0.4f, 1);
    // With length 1 the lower cap is at 1.05 - 0.5 = 0.55, just clear of the cube's top at 0.5.
    GeomSetPosition(cylinder, 0, 1.05f, 0);
    ContactGeom contacts[kConvexMaxContacts];
    EXPECT_EQ(0, Collide(cube, cylinder, 12, contacts, (int)sizeof(ContactGeom)));
    // Longer by 0.3: its lower cap 0.1 into the cube's top.
    GeomCylinderSetParams(cylinder, 0.4f, 1.3f);
    // The cap is now at 1.05 - 0.65 = 0.4. A collision shape kept from the first call, at the old
    // length, would still report nothing.
    ASSERT_EQ(4, Collide(cube, cylinder, 12, contacts, (int)sizeof(ContactGeom)));
    EXPECT_NEAR(0.1f, contacts[0].depth, 1e-4f);
    GeomDestroy(cylinder);
    GeomDestroy(cube);
}

} // namespace
