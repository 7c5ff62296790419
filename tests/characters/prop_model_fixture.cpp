/*
 * Builds a small skinned world in memory for each test and takes it down again. SetUp describes a
 * skeleton, a model and a cloth in source structs, has the writers turn the first two into file
 * bytes and puts all three on the test disc, so a test loads them as ordinary files. A test then
 * calls deliverDefinition for the variants it wants, and setUp for each actor that is to use them.
 * Both work on the game object and caches that SetUp prepared.
 */
#include "prop_model_fixture.h"

#include <string.h>

#include "animation/bonesim.h"
#include "animation/character_info.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "support/actor_support.h"
#include "support/material_support.h"

void PropModelTest::SetUp()
{
    SkeletalCacheTest::SetUp();
    disc.addFile("materials/broken.mtb", materialFileBytes(makeMaterial("missing.tga")));
    registerActorTestClasses();
    // Kept before the test game is built, so that TearDown can put the earlier pointer back.
    saved = gGameBase;
    game = std::make_unique<CTestGame>();
    CCharacterInfoManager::reset();
    CSkeletalSimFileCache::reset();

    SSkeletonSource skeleton;
    skeleton.bones = boneChain({ "anchor", "b1", "b2", "tip" });
    skeleton.animations.push_back(fileLessAnimation("bind", 1));
    skeleton.animations.push_back(fileLessAnimation("sway", 31));
    const struct {
        const char* name;
        int signal;
    } kSignalled[] = { { "signal", 1 }, { "quiet", 2 }, { "odd", 9 } };
    for (const auto& s : kSignalled) {
        SSkeletonSource::SAnimation a = fileLessAnimation(s.name, 11);
        a.signals.push_back({ 2, s.signal });
        skeleton.animations.push_back(a);
    }
    disc.addFile("skeletal/plant.skb", skeletonFileBytes(skeleton));

    SDeformableModelSource model;
    model.lodCount = 0;
    model.skeleton = "plant.skb";
    // Each origin is relative to the parent bone, so the tip hangs at 0 - 1 - 1 - 1 = -3.
    model.boneOrigins = { CVector(0, 0, 0), CVector(0, -1, 0), CVector(0, -1, 0), CVector(0, -1, 0) };
    // The index of each bone's child; -1 ends the chain at the tip.
    model.childBones = { 1, 2, 3, -1 };
    const char* const parts[] = { "pot", "leaf", "c_leaf" };
    // Part i hangs on bone i, its box reaching 1 down, as far as the next bone.
    for (int i = 0; i < 3; i++)
        model.parts.push_back({ parts[i], i, CBoundingBox3D(CVector(-0.5f, -1, -0.5f), CVector(0.5f, 0, 0.5f)) });
    SDeformableModelSource::STag sync;
    sync.name = "sync";
    sync.tagToBone.identity();
    sync.tagToBone.setTrans(CVector(2, 0, 0));
    model.tags.push_back(sync);
    model.materials = { "plain" };
    std::string bfm, error;
    ASSERT_TRUE(writeDeformableModelFile(model, bfm, error)) << error;
    disc.addFile("skeletal/plant.bfm", bfm);
    disc.addFile("skeletal/plant.jug", clothText());
}

void PropModelTest::TearDown()
{
    // The actors go first, while the game object and the definitions still exist.
    game->unloadLevel();
    game.reset();
    gGameBase = saved;
    CCharacterInfoManager::reset();
    CSkeletalSimFileCache::reset();
    removeUnusedSkeletalAssets();
    SkeletalCacheTest::TearDown();
}

std::string PropModelTest::clothText()
{
    // The 2 under "Bones" counts the records the loop appends, so the two must change together.
    std::string text = "Cloth\n17\nBones\n2\nlabel\n";
    for (const char* bone : { "b1", "b2" })
        text += std::string(bone) +
                "\n0,0.98,32,0.01,0,0,-1,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625,0\n";
    return text + "Collide\n0\nLinks\nReserved\n0\nScale\n1\n";
}

void PropModelTest::deliverDefinition(const std::vector<std::string>& variants, int clothFidelity,
                                      int brokenVariant, bool leafOn)
{
    SCharacterInfoSource source;
    source.name = "plant";
    for (size_t i = 0; i < variants.size(); i++) {
        SCharacterInfoSource::SVariant v;
        v.model = "plant.dfm";
        v.name = variants[i];
        v.clothFidelity = clothFidelity;
        for (const char* part : { "pot", "leaf", "c_leaf" }) {
            v.parts.push_back(SCharacterInfoSource::SPart{ part });
            // The whole name is compared, so "c_leaf" stays on when "leaf" is switched off.
            if (!leafOn && strcmp(part, "leaf") == 0)
                v.parts.back().flags = 1;
        }
        // The default of -1 matches no index and leaves every variant without the record.
        if ((int)i == brokenVariant)
            v.materials = { { "broken", "plain" } };
        source.variants.push_back(v);
    }
    std::vector<u8> bytes;
    std::string why;
    // A failure here leaves only this function; the calling test runs on without the definition.
    ASSERT_TRUE(writeCharacterInfoFile(source, bytes, why)) << why;
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CCharacterInfoManager::packageHandler__cib(0, "plant", in);
}

bool PropModelTest::setUp(CActor* actor, const char* name, const CVector& at, std::string* error)
{
    actor->setName(name);
    game->addActorToList(actor);
    actor->setPos(&at, nullptr);
    DynamicString why;
    CStrList warnings;
    const bool ok = actor->setup(why, warnings);
    // Filled on success too, with whatever text set-up left; the warnings are dropped.
    if (error)
        *error = why.text;
    return ok;
}
