// A whole frame of a level drawn by a view, headless, against the console's
// frame of 33.3 ms: the level's step (its fog and ambient ramps), then the
// view builds the display list (visibility, lights, the shadow scene, the
// level's nodes) and renders it through the GX back end's software
// rasteriser at 640 x 480: the clear, the level's opaque parts lit by the
// lights chosen for each, a transparent pane and the frame flip.

#include <stdio.h>

#include <memory>
#include <vector>

#include "budget.h"
#include "console/gx_state.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "ratio.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "render/resources/renderpacket_writer.h"
#include "render/resources/texture_cache.h"
#include "render/scene/baseview.h"
#include "world/portal_set.h"

namespace {

const double kConsoleFrameMs = 1000.0 / 30.0;

// Quads as triangles, loaded as one mesh.
struct SGeometry {
    CQuadMeshBuilder builder;

    void quad(const CVector& a, const CVector& b, const CVector& c, const CVector& d, const CVector& n)
    {
        builder.quad(a, b, c, d, n);
    }
    // The six faces of a box, facing in when inward.
    void box(const CBoundingBox3D& b, bool inward)
    {
        const CVector& l = b.min;
        const CVector& h = b.max;
        const float s = inward ? 1.0f : -1.0f;
        auto q = [&](CVector a, CVector c, CVector d, CVector e, CVector n) {
            if (inward)
                quad(a, c, d, e, n);
            else
                quad(e, d, c, a, n * s);
        };
        q(CVector(l.x, l.y, l.z), CVector(h.x, l.y, l.z), CVector(h.x, l.y, h.z), CVector(l.x, l.y, h.z), CVector(0, 1, 0));
        q(CVector(l.x, h.y, l.z), CVector(l.x, h.y, h.z), CVector(h.x, h.y, h.z), CVector(h.x, h.y, l.z), CVector(0, -1, 0));
        q(CVector(l.x, l.y, l.z), CVector(l.x, l.y, h.z), CVector(l.x, h.y, h.z), CVector(l.x, h.y, l.z), CVector(1, 0, 0));
        q(CVector(h.x, l.y, l.z), CVector(h.x, h.y, l.z), CVector(h.x, h.y, h.z), CVector(h.x, l.y, h.z), CVector(-1, 0, 0));
        q(CVector(l.x, l.y, l.z), CVector(l.x, h.y, l.z), CVector(h.x, h.y, l.z), CVector(h.x, l.y, l.z), CVector(0, 0, 1));
        q(CVector(l.x, l.y, h.z), CVector(h.x, l.y, h.z), CVector(h.x, h.y, h.z), CVector(l.x, h.y, h.z), CVector(0, 0, -1));
    }
    bool load(CMesh& mesh, const CBoundingBox3D& bounds) const
    {
        std::vector<u8> record;
        DynamicString error;
        if (!builder.writeRecord(bounds, record, error))
            return false;
        CInStreamMemory in(record.data(), (int)record.size());
        return mesh.readHeader(in, error) && mesh.readData(in, error);
    }
};

// A hall 40 wide, 10 high and 60 deep with eight pillars, two lights and a
// pane of glass, seen from one end.
struct SHall {
    enum { kPillars = 8 };
    CRenderPart parts[kPillars + 2];
    CMaterial wall, glass;
    CMaterial* materials[2];

    bool build()
    {
        DynamicString error;
        CStrList warnings;
        gPortalSet->unload();
        if (!gPortalSet->load("hall", error, warnings))
            return false;
        const CBoundingBox3D hall(CVector(-20, -5, -5), CVector(20, 5, 55));
        if (!gPortalSet->addRoom("Hall", hall))
            return false;
        SGeometry walls;
        walls.box(hall, true);
        if (!walls.load(parts[0], hall))
            return false;
        parts[0].worldBox = hall;
        for (int i = 0; i < kPillars; i++) {
            const float x = (i & 1) ? 10.0f : -10.0f, z = 8.0f + 6.0f * (i / 2);
            const CBoundingBox3D b(CVector(x - 1, -5, z - 1), CVector(x + 1, 5, z + 1));
            SGeometry pillar;
            pillar.box(b, false);
            if (!pillar.load(parts[1 + i], b))
                return false;
            parts[1 + i].worldBox = b;
        }
        const CBoundingBox3D pane(CVector(-6, -4, 30), CVector(6, 4, 30.2f));
        SGeometry g;
        g.quad(CVector(-6, -4, 30.1f), CVector(6, -4, 30.1f), CVector(6, 4, 30.1f), CVector(-6, 4, 30.1f),
               CVector(0, 0, -1));
        CRenderPart& glassPart = parts[kPillars + 1];
        if (!g.load(glassPart, pane))
            return false;
        glassPart.worldBox = pane;
        glassPart.materialIndex = 1;
        for (CRenderPart& p : parts)
            p.renderType = 7;
        wall.cachedMarker = glass.cachedMarker = 1;
        glass.alphaMode = kMaterialAlphaBlend;
        materials[0] = &wall;
        materials[1] = &glass;
        if (!gPortalSet->setMaterials(materials, 2) || !gPortalSet->setRoomRenderParts(0, parts, kPillars + 2))
            return false;
        const CVector lights[2] = {CVector(-8, 4, 10), CVector(8, 4, 40)};
        for (const CVector& at : lights) {
            CBasicLightInfo l;
            l.setDefaults();
            l.position = at;
            l.size = CVector(60, 30, 60);
            l.colour = 0x00FFE0C0;
            l.precomputeStuff();
            const int index = gPortalSet->addLight(l);
            if (index < 0 || !gPortalSet->getRoom(0)->addStaticLight(index))
                return false;
        }
        gPortalSet->setAmbientLight(0.2f, 0.2f, 0.2f, 0.0f);
        return gPortalSet->buildPvsFromLinks();
    }
};

bool startRenderer()
{
    static bool started, ok;
    if (started)
        return ok;
    started = true;
    CMini3D::init();
    initTexture(768);
    DynamicString error;
    ok = CMini3D::setAcceleration(error) != 0;
    return ok;
}

void BM_view_frame(benchmark::State& state)
{
    gxSetRasterThreads((int)state.range(0));
    state.counters["threads"] = gxRasterThreads();
    std::unique_ptr<SHall> hall(new SHall);
    if (!startRenderer() || !hall->build()) {
        state.SkipWithError("the renderer or the level could not be started");
        return;
    }
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CBaseView view;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.position = view.visPos = CVector(0.0f, 1.0f, 0.0f);
    view.renderOptions.postProcessMainScene = false;
    for (auto _ : state) {
        gPortalSet->process(1.0f / 30.0f);
        view.createDisplayList(*list);
        view.renderDisplayList(*list);
        CMini3D::endScene();
        CMini3D::toggle();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    // The hall's parts went through the lit pass: its room is marked drawn.
    if (gPortalSet->getRoom(0)->renderCounter != 3)
        state.SkipWithError("the view did not draw the hall");
    gxSetRasterThreads(0);
    gPortalSet->unload();
}

}  // namespace

BENCHMARK(BM_view_frame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(budgetTable(reporter, { { "BM_view_frame/threads:1/real_time", kConsoleFrameMs },
                                  { "BM_view_frame/threads:0/real_time", kConsoleFrameMs } })
              .c_str(),
          stdout);
    benchmark::Shutdown();
    return 0;
}
