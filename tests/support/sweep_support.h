// The tests of the main world's broad phase: a sweep space with a world of
// its own over a level box, the sweep objects emptied before and after.
#pragma once

#include <gtest/gtest.h>

#include "core/math/box3d.h"
#include "physics/core/collision_space.h"
#include "physics/core/velocity.h"
#include "physics/world/sweep_objects.h"

class SweepSpaceTest : public testing::Test {
protected:
    explicit SweepSpaceTest(const CBoundingBox3D& levelBox) : levelBox(levelBox) {}
    void SetUp() override
    {
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree(levelBox);
        world = WorldCreate();
        space = phSweepSpaceCreate(nullptr);
    }
    void TearDown() override
    {
        SpaceDestroy(space);
        WorldDestroy(world);
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
    }

    CBoundingBox3D levelBox;
    phWorld* world = nullptr;
    phSpace* space = nullptr;
};
