// The sample disc's sets as the disc builder writes them, loaded by the
// level object over a test disc with the stock materials; the tests that
// look at a sample set's world (rays, breakers, bodies) start from here.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "discbuild/set_build.h"
#include "render/resources/material_cache.h"
#include "physics/world/physics.h"
#include "render/resources/texture_cache.h"
#include "support/actor_support.h"
#include "support/disc_source_paths.h"
#include "support/disc_support.h"
#include "support/material_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

class SampleSetWorld : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        // The level's contact queries of the bodies take their records from it.
        ownScratch = !gScratchMemory;
        if (ownScratch)
            initScratchMemory();
        gPortalSet->unload();
        game->unscaledFrameTime = 1.0f / 30.0f;
        initTexture(768);
        addStockMaterials(disc);
        addBuiltInTextures(disc);
    }
    void TearDown() override
    {
        // The pieces' bodies go before their world.
        gPortalSet->resetChunks();
        gPhysics->kill();
        gPortalSet->unload();
        CMaterialCache::kill();
        killTexture();
        ActorTest::TearDown();
        if (ownScratch)
            killScratchMemory();
    }
    void load(const char* base)
    {
        std::string discName = std::string("sets/") + base + ".set", bytes, error;
        ASSERT_TRUE(buildSetSource(kSets + "/" + base + ".set", discName, bytes, error)) << error;
        // The set's materials, plain white: what is drawn does not matter here.
        std::string text;
        ASSERT_TRUE(readHostFile(kSets + "/" + base + ".set", text));
        SSetFileSource set;
        ASSERT_TRUE(parseSetText(text, kSets, base, kPods, set, error)) << error;
        for (const std::vector<u8>& record : set.materials)
            disc.addFile("materials/" + std::string((const char*)record.data()) + ".mtb",
                         materialFileBytes(makeMaterial("white.tga")));
        CMaterialCache::init();
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString why;
        CStrList warnings;
        ASSERT_TRUE(gPortalSet->loadBstStream(in, base, why, warnings)) << (const char*)why;
        gPortalSet->resetState();
    }
    // A ray's hit: the nearest, or none (t 1 or more).
    CCollisionInfo ray(const CVector& from, const CVector& to)
    {
        CCollisionInfo q;
        q.setupRay(from, to);
        gPortalSet->collisionDetection(q);
        return q;
    }
    const CCollisionPart* partHit(const CCollisionInfo& q)
    {
        const SCollisionContext& c = q.getResult().context;
        if (q.t >= 1.0f || c.roomIndex < 0 || c.partIndex < 0)
            return nullptr;
        const CRoom* room = gPortalSet->getRoom(c.roomIndex);
        return c.partIndex < room->collisionPartCount ? &room->collisionParts[c.partIndex] : nullptr;
    }
    CScopedDiscRoot disc;
    bool ownScratch = false;
};

