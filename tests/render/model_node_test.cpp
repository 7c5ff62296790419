// A model instance as a node of the frame: its box placed by the actor's
// transform, its flags from its materials and the caller's, the instance
// stack left as it was.
#include <memory>

#include "core/math/xform.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "mini3d_fixture.h"
#include "render/resources/model.h"
#include "render/resources/model_instance.h"
#include "render/scene/display_list.h"
#include "render/scene/model_node.h"
#include "support/model_support.h"

namespace {

// Gives each test a fresh renderer state, a model cache and an empty display list, and takes them
// down in the reverse order.
class ModelNode : public ModelCacheTest {
protected:
    void SetUp() override
    {
        resetMini3D();
        ModelCacheTest::SetUp();
        list.reset(new CDisplayList);
    }
    void TearDown() override
    {
        // The list goes first because its nodes hold pointers to model data. Left to the
        // destructor, it would outlive the cache.
        list.reset();
        ModelCacheTest::TearDown();
        resetMini3D();
    }
    std::unique_ptr<CDisplayList> list;
};

TEST_F(ModelNode, PlacedByTheActorsTransform)
{
    addModel("box", sampleModelFile());
    CModelInstance instance;
    CXForm at;
    at.identity();
    at.setTrans(CVector(10, 0, 20));
    EXPECT_EQ(nullptr, addModelInstanceNode(*list, &instance, at, 0)) << "not cached";
    instance.setModelName("box");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(instance.cache(error, warnings, false)) << (const char*)error;
    CDisplayListNode* n = addModelInstanceNode(*list, &instance, at, eDLNodeCastsShadow);
    ASSERT_NE(nullptr, n);
    // Any instance pushed to place the node has been popped again.
    EXPECT_EQ(0, list->instanceDepth);
    EXPECT_EQ(&instance, n->userData);
    EXPECT_EQ(CVector(10, 0, 20), n->origin);
    // The transform has no rotation, so the centre of the box just moves by the translation.
    const CVector centre = instance.getBoundingBox().center() + CVector(10, 0, 20);
    EXPECT_EQ(centre, n->centre);
    EXPECT_TRUE(n->flags & eDLNodeHasOpaque);
    EXPECT_TRUE(n->flags & eDLNodeCastsShadow);
}

}   // namespace

namespace {

TEST_F(ModelNode, AnInstanceAddedWithoutTheCullingTestKeepsItsFlagsAndOptions)
{
    addModel("box", sampleModelFile());
    CModelInstance instance;
    instance.setModelName("box");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(instance.cache(error, warnings, false)) << (const char*)error;
    // "plain" is opaque and "glass" blended, both lit.
    EXPECT_EQ(eDLNodeHasOpaque | eDLNodeHasTransparent, instance.getDisplayListFlags());
    // This empties the display list itself; list.reset() would delete it.
    list->reset();
    // A view far from the instance: the culled add refuses it.
    list->visibleVolume.setToBox(CBoundingBox3D(CVector(500, 500, 500), CVector(510, 510, 510)));
    CXForm at;
    at.identity();
    // The instance is cached by now, so the null result comes from the culling and not from a
    // missing model.
    EXPECT_EQ(nullptr, addModelInstanceNode(*list, &instance, at, 0));
    SModelRenderOptions options;
    options.setDefaults();
    options.renderTransparent = false;
    CDisplayListNode* n = instance.addToDisplayListNoTrivialReject(*list, eDLNodeHasOpaque | eDLNodeCastsShadow, options);
    ASSERT_NE(nullptr, n);
    // The model has a transparent material too, but that flag is absent: this call takes the
    // caller's flags as given. eDLNodeNoInstance is masked out so that the comparison covers the
    // caller's flags.
    EXPECT_EQ((u32)(eDLNodeHasOpaque | eDLNodeCastsShadow), n->flags & ~(u32)eDLNodeNoInstance);
    EXPECT_EQ(instance.getBoundingBox().center(), n->centre);
    // Mirrors the data behind userData on this path, where the other add stores the instance
    // pointer directly. The order of the fields must match what the add writes.
    struct SData {
        const CModelInstance* instance;
        SModelRenderOptions options;
    };
    const SData* data = (const SData*)n->userData;
    EXPECT_EQ(&instance, data->instance);
    EXPECT_TRUE(data->options.renderOpaque);
    EXPECT_FALSE(data->options.renderTransparent) << "the options are the caller's";
}

} // namespace
