// The joint description scripts and level properties hand a physics actor:
// its layout, the script constructor's defaults and the anchor taken from an
// actor's model tag.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include "actors/joint_data.h"

namespace {

TEST(JointData, LayoutAndDefaults)
{
    EXPECT_EQ(48u, sizeof(SJointData));
    EXPECT_EQ(32u, offsetof(SJointData, wPos));
    EXPECT_EQ(44u, offsetof(SJointData, actor));
    SJointData data;
    memset((void*)&data, 0x5A, sizeof data);
    data.setDefaults();
    EXPECT_EQ(ePhysicsJointBasic, data.type);
    EXPECT_EQ(CVector(0, 0, 0), data.axis);
    EXPECT_EQ(0.0f, data.loStop);
    EXPECT_EQ(0.0f, data.hiStop);
    EXPECT_FLOAT_EQ(0.8f, data.stopERP);
    EXPECT_FLOAT_EQ(0.2f, data.stopCFM);
    EXPECT_EQ(CVector(0, 0, 0), data.wPos);
    EXPECT_EQ(0, data.actor.slot) << "no partner";
}

TEST(JointData, AnchorFromAnActorsTag)
{
    // An actor at (10, 0, 0) whose axes are (0, 0, -1), (0, 1, 0), (1, 0, 0);
    // its tag one foot along its own x.
    CMatrix rotation;
    rotation.setBodyXAxisInInertialSpace(CVector(0, 0, -1));
    rotation.setBodyYAxisInInertialSpace(CVector(0, 1, 0));
    rotation.setBodyZAxisInInertialSpace(CVector(1, 0, 0));
    CXForm tag;
    tag.identity();
    tag.setTrans(CVector(1, 0, 0));
    SJointData data;
    data.setDefaults();
    ASSERT_TRUE(data.setPosFromTag(CVector(10, 0, 0), rotation, &tag));
    EXPECT_NEAR(10.0f, data.wPos.x, 1e-6f);
    EXPECT_NEAR(0.0f, data.wPos.y, 1e-6f);
    EXPECT_NEAR(-1.0f, data.wPos.z, 1e-6f);
    // No such tag: false, the anchor kept.
    data.wPos = CVector(7, 7, 7);
    EXPECT_FALSE(data.setPosFromTag(CVector(10, 0, 0), rotation, nullptr));
    EXPECT_EQ(CVector(7, 7, 7), data.wPos);
}

} // namespace
