/*
 * Gives gFx a working object from the start, so code that asks for effects runs unchanged while
 * none are installed.
 */
#include "render/render_hooks.h"

namespace {

class CNoParticleFx : public CParticleFx {
public:
    void resetEffectInstances() override {}
    void resetEffectCache() override {}
    void addPackageLoadHandlers() override {}
    void addToDisplayList(CDisplayList&) override {}
    void addDebugToDisplayList(CDisplayList&) override {}
    void setViewForProcess(const CVector&, const CEulerAngles&) override {}
    void process(float, int) override {}
    int getMemoryUsageReport(COutStream&, bool) override { return 0; }
    // Non-zero means success, so a caller loading effects carries on. The error and the warnings
    // are left untouched.
    int cacheEffect(const char*, String&, CStrList&) override { return 1; }
    // 0 is the handle of no effect, which agrees with isEffectActive answering 0 for every handle.
    int startEffect(const char*, int, bool) override { return 0; }
    int killEffect(int) override { return 0; }
    int releaseEffect(int) override { return 0; }
    int isEffectActive(int) override { return 0; }
    int setEffectPosition(int, const CVector&) override { return 0; }
    int setEffectOrientation(int, const CEulerAngles&) override { return 0; }
    int setEffectOrientation(int, const CMatrix&) override { return 0; }
    int setEffectPositionAndOrientation(int, const CVector&, const CEulerAngles&) override { return 0; }
    int setEffectDuration(int, float) override { return 0; }
    int attachEffectPositionAndOrientation(int, const CVector*, const CMatrix*) override { return 0; }
    int detachEffect(int) override { return 0; }
};

CNoParticleFx noParticleFx;

} // namespace

// It is defined after noParticleFx in the same file, so the default object is constructed before
// the seam that points to it.
TSeam<CParticleFx> gFx("gFx", "effects", &noParticleFx);
