// A whole frame of a level drawn by a view, headless, against the console's
// frame of 33.3 ms: the level's step (its fog and ambient ramps), then the
// view builds the display list (visibility, lights, the shadow scene, the
// level's nodes) and renders it through the GX back end's software
// rasteriser at 640 x 480: the clear, the level's opaque parts lit by the
// lights chosen for each, a transparent pane and the frame flip. A second
// frame has the hall's six people in it, each skinned on the figure rig:
// converted from their sources as the disc builder converts them, cached
// from a scratch disc as the game caches a person's model, and pushed into
// the list at their places as the game's model actors push theirs.

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/dfm_instance.h"
#include "animation/skeletal_system.h"
#include "budget.h"
#include "actorbase/actor_base.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "discbuild/gltf_read.h"
#include "discbuild/host_file.h"
#include "discbuild/skeleton_build.h"
#include "discbuild/skinned_model_build.h"
#include "game/game_seams.h"
#include "platform/gx/wiirend.h"
#include "ratio.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "render/resources/mini3d.h"
#include "render/resources/renderpacket_writer.h"
#include "render/resources/texture_cache.h"
#include "scratch.h"
#include "support/set_builder.h"
#include "world/baseview.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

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
        // The hall with its two lights as a set file, loaded; its parts are
        // lent to the loaded room.
        const CBoundingBox3D hall(CVector(-20, -5, -5), CVector(20, 5, 55));
        CSetBuilder builder;
        if (builder.addRoom("Hall", hall) != 0)
            return false;
        const CVector lights[2] = {CVector(-8, 4, 10), CVector(8, 4, 40)};
        for (const CVector& at : lights) {
            CBasicLightInfo l;
            l.setDefaults();
            l.position = at;
            l.size = CVector(60, 30, 60);
            l.colour = 0x00FFE0C0;
            l.precomputeStuff();
            const int index = builder.addLight(l);
            if (index < 0)
                return false;
            builder.room(0).lights.push_back(index);
        }
        DynamicString error;
        if (!builder.buildPvsFromLinks() || !builder.load(error, "hall"))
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
        gPortalSet->setAmbientLight(0.2f, 0.2f, 0.2f, 0.0f);
        return true;
    }
};

// A directory that stands for the disc while the benchmark runs, removed
// with everything in it at exit.
const std::string& scratchDisc()
{
    static std::string dir;
    if (dir.empty()) {
        dir = makeBenchScratch("ruvu-view-bench");
        if (dir.empty())
            return dir;
        snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", dir.c_str());
    }
    return dir;
}

// Writes the bytes as the disc file of that name ("/"-separated); false
// with the reason.
bool writeDiscFile(const std::string& name, const void* data, size_t size, std::string& error)
{
    const std::string path = scratchDisc() + "/" + name;
    if (scratchDisc().empty() || !makeParentDirectories(path) || !writeHostFile(path, data, size)) {
        error = "can't write " + path;
        return false;
    }
    return true;
}

// A plain material "materials/<name>.mtb"; the name is a disc name, whose
// folders a backslash separates.
bool writePlainMaterial(std::string name, std::string& error)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    std::vector<u8> bytes;
    writePlainMaterialBinary(bytes);
    return writeDiscFile("materials/" + name + ".mtb", bytes.data(), bytes.size(), error);
}

// The figure rig's skeleton, the stock materials the material cache starts
// with, and each person's model with its materials, plain.
bool writePeopleDisc(const char* const* people, int count, std::string& error)
{
    const std::string skeletal = RUVU_SOURCE_DIR "/disc-src/loose/skeletal";
    std::string text;
    SRigFiles rig;
    if (!readHostFile(skeletal + "/figure.skeleton", text)) {
        error = "can't read " + skeletal + "/figure.skeleton";
        return false;
    }
    if (!convertRigSidecar(text, skeletal, rig, error) ||
        !writeDiscFile("skeletal/figure.skb", rig.skeleton.data(), rig.skeleton.size(), error))
        return false;
    for (int stock = 0; stock < eStockMaterialCount; stock++)
        if (!writePlainMaterial(CMaterialCache::getStockMaterialName((EStockMaterial)stock), error))
            return false;
    for (int i = 0; i < count; i++) {
        tinygltf::Model gltf;
        int scene = 0;
        if (!loadGltf(skeletal + "/" + people[i] + ".gltf", gltf, &scene, error))
            return false;
        std::vector<std::string> materials;
        for (int m = 0; m < (int)gltf.materials.size(); m++)
            if (addMaterialName(gltf, m, materials, error) < 0)
                return false;
        for (const std::string& m : materials)
            if (!writePlainMaterial(m, error))
                return false;
        std::string bfm;
        int header = 0;
        if (!convertSkinnedGltf(gltf, people[i], bfm, header, error) ||
            !writeDiscFile(std::string("skeletal/") + people[i] + ".bfm", bfm.data(), bfm.size(), error))
            return false;
    }
    return true;
}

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

// The hall's people where the entrance hall has its host and guides, a
// visitor among the pillars, all facing the camera.
struct SPeople {
    enum { kPeople = 6 };
    CDeformableModelInstance people[kPeople];
    CXForm placements[kPeople];
    int added = 0;   // the nodes the last frame added

    bool cache(std::string& error)
    {
        static const char* const kNames[kPeople] = { "host_01", "guide_male_01", "guide_female_01", "guide_female_03",
                                                     "guide_male_02", "visitor_01" };
        static const CVector kPlaces[kPeople] = { CVector(0, -5, 11), CVector(-8, -5, 21), CVector(-3, -5, 21),
                                                  CVector(3, -5, 21), CVector(8, -5, 21), CVector(5, -5, 30) };
        static bool written;
        if (!written && !writePeopleDisc(kNames, kPeople, error))
            return false;
        written = true;
        if (!CMaterialCache::isInitialised()) {
            initSkeletalSystem();
            CMaterialCache::init();
        }
        CMatrix facing;
        facing.identity();
        for (int i = 0; i < kPeople; i++) {
            DynamicString why;
            CStrList warnings;
            people[i].setModelName((std::string(kNames[i]) + ".dfm").c_str());
            if (!people[i].cache(why, warnings, false)) {
                error = (const char*)why;
                return false;
            }
            placements[i].setupLocalToParent(kPlaces[i], facing);
        }
        return true;
    }
    void addToDisplayList(CDisplayList& dl)
    {
        added = 0;
        for (int i = 0; i < kPeople; i++) {
            dl.instance(placements[i]);
            added += CActor::addDfmInstanceToDisplayList(dl, &people[i], nullptr, nullptr) != nullptr;
            dl.instanceRestore();
        }
    }
};

// The view with the people added after the level's nodes.
class CHallView : public CBaseView {
public:
    SPeople* people = nullptr;

    void addToDisplayList(CDisplayList& dl) override
    {
        CBaseView::addToDisplayList(dl);
        if (people)
            people->addToDisplayList(dl);
    }
};

void BM_view_frame(benchmark::State& state)
{
    const bool withPeople = state.range(1) != 0;
    gxSetRasterThreads((int)state.range(0));
    state.counters["threads"] = gxRasterThreads();
    std::unique_ptr<SHall> hall(new SHall);
    std::unique_ptr<SPeople> people(new SPeople);
    std::string error;
    if (!startRenderer() || !hall->build()) {
        state.SkipWithError("the renderer or the level could not be started");
        return;
    }
    if (withPeople && !people->cache(error)) {
        state.SkipWithError(("the people could not be cached: " + error).c_str());
        return;
    }
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CHallView view;
    view.people = withPeople ? people.get() : nullptr;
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
    if (withPeople && people->added != SPeople::kPeople)
        state.SkipWithError("the view did not draw every person");
    gxSetRasterThreads(0);
    gPortalSet->unload();
}

}  // namespace

BENCHMARK(BM_view_frame)
    ->ArgNames({ "threads", "people" })
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    installSeams();
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(budgetTable(reporter, { { "BM_view_frame/threads:1/people:0/real_time", kConsoleFrameMs },
                                  { "BM_view_frame/threads:0/people:0/real_time", kConsoleFrameMs },
                                  { "BM_view_frame/threads:1/people:1/real_time", kConsoleFrameMs },
                                  { "BM_view_frame/threads:0/people:1/real_time", kConsoleFrameMs } })
              .c_str(),
          stdout);
    benchmark::Shutdown();
    return 0;
}
