// Feeds outside bytes to the readers of an effect's lists as the effect file
// holds them: the variables, the reference frames, the modules; bytes that
// begin with the effect file's version word are read as a whole file. The loaders
// refuse bad bytes with a fatal exit, which is caught here; any other fatal
// message is a finding. Whatever loads is then cached as the game caches an
// effect (a texture the disc lacks is the game's fatal exit there too, and
// the effect goes unused) and used as an effect is: every variable
// evaluated, an instance set up, its frames computed, every shape asked for
// points and every region and shape module for containment.

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "animation/skeletal_system.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/woxstring.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "fuzz_support.h"
#include "render/resources/material_cache.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"
#include "render/resources/texture_writer.h"

namespace {

// The beginnings of the messages by which the loaders refuse bytes.
const char* const kRefusals[] = {
    "Variable with ",
    "VIZAROVEV - Out of memory",
    "Wrong CDynamicFloat binary version",
    "Wrong CKeyFrameControl binary version",
    "Wrong CWaveformControl binary version",
    "Wrong CKeyFramedARGB binary version",
    "CKeyFrameControl: ",
    "CFloatDistribution: ",
    "CFloatDistributionCurve: ",
    "CEffect variables: ",
    "CVizarovevRefFrameArray: ",
    "createNewReferenceFrame() - Unknown frame type",
    "VIZAROVEV: Reference frame ",
    "VIZAROVEV: Module ",
    "VIZAROVEV: Region module ",
    "VIZAROVEV: Unknown module type ",
    "VIZAROVEV: ",
    "Unknown Vizarovev shape type",
    "Invalid effect version ",
    "Corrupt skipping asset build dependency list",
};

// The game's fatal exits while caching what an effect names: a texture
// that is not on the disc or whose name is too long.
bool isMissingAsset(const std::string& message)
{
    for (const char* end : { "': Error loading file", ": texture name is too long" })
        if (message.size() >= strlen(end) && message.compare(message.size() - strlen(end), strlen(end), end) == 0)
            return true;
    return false;
}

// Caches the effect as the game does before its first use; false when
// what it names is missing, which leaves it unfit to use.
bool cache(CEffect& effect)
{
    std::string message;
    if (!catchFatalExit([&] { effect.cache(); }, &message))
        return true;
    if (!isMissingAsset(message))
        expectFatalMessage(message, {});
    return false;
}

void exercise(CEffect& effect)
{
    const float times[] = { -1.0f, 0.0f, 0.5f, 3.0f };
    CEffectInstance instance;
    instance.effect = &effect;
    const bool started = effect.setupEffectInstance(&instance);
    for (float t : times) {
        for (int i = 0; i < effect.getVariableCount(); i++) {
            CVizarovevVariable* v = effect.getVariable(i);
            switch (getVizarovevVariableBaseType(v->type)) {
            case eVariableType_FloatBase: {
                CFloatBase* f = static_cast<CFloatBase*>(v);
                f->get(t, &instance);
                f->getMax();
                f->getMin();
                break;
            }
            case eVariableType_VectorBase: static_cast<CVectorBase*>(v)->get(t, &instance); break;
            case eVariableType_OrientBase: static_cast<COrientBase*>(v)->getAsMatrix(t, &instance); break;
            case eVariableType_ColorBase: static_cast<CColorBase*>(v)->get(t, &instance); break;
            default: abort();   // the factory made a variable of no kind
            }
            v->getMemorySizeInBytes();
        }
        if (started)
            effect.frames.computeAllXForms(t, &instance);
    }
    CVector p, n;
    for (int i = 0; i < effect.getModuleCount(); i++) {
        CVizarovevModule* m = effect.getModuleFromIndex(i);
        if (m->shape) {
            m->shape->getPoint();
            m->shape->getPointAndNormal(&p, &n);
            m->shape->containsPoint(CVector(0.5f, 0.5f, 0.5f));
        }
        if (started && isShapeModuleType(m->getType()))
            static_cast<CShapeModule*>(m)->containsPoint(&instance, CVector(1.0f, 0.0f, 0.0f));
        if (started && m->getType() == eModuleType_Region)
            static_cast<CVizarovevRegion*>(m)->containsPoint(&instance, CVector(0.0f, 1.0f, 0.0f));
        if (started) {
            m->process(0.1f, &instance);
            CBoundingBox3D box;
            m->calculateBoundingBox(box, &instance);
        }
    }
    // A released instance runs every phase but emission.
    if (started) {
        instance.state = eEffectInstance_Released;
        effect.process(0.05f, &instance);
    }
    effect.getMemorySizeInBytes();
}

// The modules no list names are the roots of the trees, which delete the rest.
void deleteModules(CEffect& effect)
{
    // The roots are found before any is deleted: deleting a root frees its
    // children, whose entries later in the list must not be read.
    std::vector<CVizarovevModule*> roots;
    for (int i = 0; i < effect.getModuleCount(); i++)
        if (!effect.modules[i]->parent)
            roots.push_back(effect.modules[i]);
    for (CVizarovevModule* root : roots)
        delete root;
    effect.moduleCount = 0;
}

// The pictures the sample disc's effects draw with, as plain white
// textures "art/<name>.tex" on the scratch disc, so that those effects
// cache as they do in the game.
void writeEffectTextures()
{
    const std::string art = makeFuzzDiscFolder("art");
    std::vector<u8> white(4 * 4 * 4, 0xFF), bytes;
    const u8* faces[1] = { white.data() };
    DynamicString error;
    if (!writeTextureFile(faces, 4, 4, STextureWriteOptions(), bytes, error))
        abort();
    for (const char* name : { "fx_flame", "fx_smoke", "fx_mote", "fx_trail", "fx_petal" })
        writeFuzzFile(art + "/" + name + ".tex", bytes.data(), bytes.size());
}

}   // namespace

// As the game starts them, in its order: the texture cache, the skeletal
// and model caches, the effects system, then the material cache over the
// stock materials.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    writeFuzzStockMaterials({});
    writeEffectTextures();
    initTexture(768);
    initSkeletalSystem();
    CModelCache::init();
    gVizarovev->init();
    CMaterialCache::init();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CEffect* effect = new CEffect();
    CInStreamMemory in(data, (int)size);
    std::string message;
    gRandomNumber = 1;
    // The readers refuse damaged records with a reason (the effect is then
    // thrown away); what is left fatal is checked against the list.
    bool damaged = false;
    const bool refused = catchFatalExit(
        [&] {
            if (size >= 4 && data[0] == CEffect::kVersion && !data[1] && !data[2] && !data[3]) {
                DynamicString why;
                damaged = !effect->loadBinary(in, why);
                if (damaged && why.isEmpty())
                    abort();   // a refusal always says why
                return;
            }
            clearVizarovevLoadRefusal();
            effect->loadVariablesBinary(in);
            effect->frames.loadBinary(in);
            effect->loadModulesBinary(in);
            damaged = isVizarovevLoadRefused();
            clearVizarovevLoadRefusal();
        },
        &message);
    if (damaged) {
        // Nothing of a refused effect is used.
    } else if (refused) {
        bool known = false;
        for (const char* r : kRefusals)
            known = known || message.compare(0, strlen(r), r) == 0;
        if (!known)
            expectFatalMessage(message, {});
    } else if (cache(*effect)) {
        exercise(*effect);
    }
    deleteModules(*effect);
    delete effect;
    if (gVizarovevHeap.totalFreeBytes() != CVizarovev::kHeapSize)
        abort();   // an instance gave back less than it took
    return 0;
}
