// The script side of waveform controls: the enumerations, the value type
// SWaveformControl with its members at their offsets, and the natives.
#include "framework/dromel_fixture.h"
#include "render/resources/wavectrl.h"

namespace {

class WaveformScript : public DromelMachine {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the two initClass calls then register the exports that
        // the tests look up.
        DromelMachine::SetUp();
        WaveformControlGlobals::initClass();
        SWaveformControl::initClass();
    }
};

TEST_F(WaveformScript, TheValueTypeAndItsEnumerationsAreExported)
{
    struct SCase {
        const char* text;
        int value;
    };
    // What the value means depends on the export: a size for sizeof, a byte offset for a member,
    // the number itself for an enumerator. Five 4-byte members at 0, 4, 8, 12 and 16 make the size
    // 20.
    const SCase cases[] = {
        {"sizeof(SWaveformControl)", 20},
        {"EWaveType SWaveformControl::type", 0},
        {"float SWaveformControl::bias", 4},
        {"float SWaveformControl::amplitude", 8},
        {"float SWaveformControl::frequency", 12},
        {"float SWaveformControl::phaseShift", 16},
        {"EWaveType eWaveType_Constant", 0},
        {"EWaveType eWaveType_Triangle", 4},
        {"EWaveType eWaveType_OffOffOn", 6},
        {"E2DTransformControllerSlot e2DTransformController_Animation", 0},
        {"E2DTransformControllerSlot e2DTransformController_VTrans", 5},
    };
    for (const SCase& c : cases) {
        // The lookup goes by the full declaration text, so the type and the spacing must match as
        // well as the name.
        const DromelExport* e = DromelVirtualMachine::findExport(c.text);
        ASSERT_NE(nullptr, e) << c.text;
        EXPECT_EQ(c.value, e->value) << c.text;
    }
    // Member natives carry the object as their first argument.
    for (const char* native : {"void SWaveformControl::constructor{@SWaveformControl}()",
                               "void SWaveformControl::destructor{@SWaveformControl}()"}) {
        const DromelExport* e = DromelVirtualMachine::findExport(native);
        ASSERT_NE(nullptr, e) << native;
        EXPECT_EQ(DromelExport::eNative, e->kind);
    }
}

TEST_F(WaveformScript, ScriptValuesGoIntoATransformsControllers)
{
    C2DTransform t;
    const SWaveformControl spin = {eWaveType_Saw, 0, 360, 0.5f, 0};
    // The flags are right without a call to slam() here: storing a controller through the native
    // derives them too.
    setTransformSlot(&t, e2DTransformController_Rotation, &spin);
    EXPECT_EQ(C2DTransform::kRotation | C2DTransform::kTimeVarying, t.flags);
    SWaveformControl back = {};
    getTransformSlot(&t, e2DTransformController_Rotation, &back);
    EXPECT_EQ(360.0f, back.amplitude);
    const u32 before = t.flags;
    // The slots run from 0 to 5, so 6 is the first one out of range, and the call must leave the
    // flags as they were.
    setTransformSlot(&t, 6, &spin);
    EXPECT_EQ(before, t.flags);
}

} // namespace
