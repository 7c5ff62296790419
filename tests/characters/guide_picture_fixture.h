// Pictures of a character of the sample's people: a guide on the figure
// rig, its textures, materials, rig and skinned model converted by the disc
// builder from their sources, set up as the game sets characters up and
// drawn lit against a plain background. Each test loads its own level.
#pragma once

#include <gtest/gtest.h>

#include "animation/skeletal_system.h"
#include "support/character_fixture.h"
#include "console/gx_state.h"
#include "core/text/strlist.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "render/scene/editor_tools.h"
#include "support/backend_support.h"
#include "support/golden_support.h"
#include "support/guide_disc_support.h"
#include "support/material_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

class GuidePictureTest : public CharacterTest {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        CharacterTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
        initSkeletalSystem();
        ASSERT_NO_FATAL_FAILURE(addGuideToDisc(disc));
    }
    void TearDown() override
    {
        CharacterTest::TearDown();
        killSkeletalSystem();
        CMaterialCache::kill();
        enableVSync = 1;
        killTexture();
        CMini3D::setDefaultMaterialStates();
    }

    // The guide, of the test's character class, set up at the origin facing
    // +z, enabled and listed.
    template <class T>
    T* guide()
    {
        T* c = new T;
        c->setName("guide");
        c->modelInstance.setModelName("guide_female_01.dfm");
        game->addActorToList(c);
        const CVector at(0, 0, 0);
        c->setPos(&at, nullptr);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(c->setupGracefully(error, warnings)) << (const char*)error;
        c->enable(true);
        game->characters[game->characterCount++] = c;
        return c;
    }

    // The character drawn lit from the eye looking along the angles (zoom
    // 2), above a grey slab whose top is the floor when a slab is given,
    // compared with the golden picture of the name.
    SGXPicture drawGuide(CCharacter* c, const char* golden, const CVector& eye, const CEulerAngles& look,
                         const CBoundingBox3D* slab = nullptr)
    {
        CMini3D::beginScene();
        CMini3D::setARGB(0xFF7890A8u);
        CMini3D::clear(1 | 2 | 16);
        CMini3D::setNearFarClippingPlane(0.1f, 100.0f);
        CMini3D::setZoom(2.0f, eZoomKeep4x3);
        CMini3D::setViewPosition(eye);
        CMini3D::setViewOrientation(look);
        CMini3D::setOrigin(CVector(0, 0, 0));
        if (slab) {
            CMini3D::setLightEnable(0);
            CMini3D::setARGB(0xFF606468u);
            gEd->drawBoxSolid(*slab);
        }
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::setAmbientLight(0.45f, 0.45f, 0.45f);
        CMini3D::setLightVector(CVector(0.2f, -0.5f, -0.8f), 0);
        CMini3D::setLightColor(0.7f, 0.7f, 0.7f, 0);
        CMini3D::setLightEnable(1);
        drawInstanceLit(c->modelInstance);
        CMini3D::setLightEnable(0);
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, golden), golden, picture.rgba, picture.width, picture.height,
                          "characters_");
        return picture;
    }

    CScopedDiscRoot disc;
};
