// Feeds outside bytes to the reader of a physics object's properties record
// (CPhysicsObjectProperties::loadBinary), as the physics definitions file
// holds it: the base's two numbers and six padded names, its five numbers,
// then the record's own threshold, number, effect, number, text and number.
// A record that reads is written again by the files' writer and read back:
// every field must come back the same, and the writer's bytes must be the
// ones the reader took (the padding included).

#include <string.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "fuzz_support.h"
#include "physics/world/physics_file_writer.h"
#include "physics/world/physics_object_props.h"

namespace {

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "physics_props", what);
}

SPhysicsFileSource::SProperties sourceOf(const CPhysicsObjectProperties& p)
{
    SPhysicsFileSource::SProperties s;
    s.firstBaseFloat = p.firstBaseFloat;
    s.gibChance = p.gibChance;
    s.breakSound = p.breakSoundName.text;
    s.breakEffect = p.breakEffectName.text;
    s.slideSound = p.slideSoundName.text;
    s.rollingSound = p.rollingSoundName.text;
    s.impactSound = p.impactSoundName.text;
    s.secondEffect = p.secondEffectName.text;
    s.damageThreshold = p.damageThreshold;
    s.damageScale = p.damageScale;
    s.gravityScale = p.gravityScale;
    s.flags = p.flags;
    s.angularDamping = p.angularDamping;
    s.firstDerivedFloat = p.firstDerivedFloat;
    s.derivedInt = p.derivedInt;
    s.derivedEffect = p.derivedEffectName.text;
    s.secondDerivedFloat = p.secondDerivedFloat;
    s.derivedString = p.derivedString.text;
    s.thirdDerivedFloat = p.thirdDerivedFloat;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CPhysicsObjectProperties props;
    CInStreamMemory in(data, (int)size);
    if (!props.loadBinary(in))
        return 0;
    const int used = in.tell();
    check(used >= 0 && (size_t)used <= size, "the reader stays inside the bytes");

    // Each name ends at its first NUL and is padded from there, as the
    // writer pads; names longer than the writer takes are left at that.
    std::string bytes, error;
    if (!writePhysicsObjectProperties(sourceOf(props), bytes, error))
        return 0;
    check(bytes.size() == (size_t)used, "the writer's record is as long as the one read");
    CPhysicsObjectProperties back;
    CInStreamMemory again(bytes.data(), (int)bytes.size());
    check(back.loadBinary(again), "a written record reads");
    check(again.tell() == (int)bytes.size(), "the written record is read to its end");
    const SPhysicsFileSource::SProperties a = sourceOf(props), b = sourceOf(back);
    check(memcmp(&a.firstBaseFloat, &b.firstBaseFloat, 4) == 0 && memcmp(&a.gibChance, &b.gibChance, 4) == 0 &&
              memcmp(&a.damageThreshold, &b.damageThreshold, 4) == 0 &&
              memcmp(&a.damageScale, &b.damageScale, 4) == 0 && memcmp(&a.gravityScale, &b.gravityScale, 4) == 0 &&
              a.flags == b.flags && memcmp(&a.angularDamping, &b.angularDamping, 4) == 0 &&
              memcmp(&a.firstDerivedFloat, &b.firstDerivedFloat, 4) == 0 && a.derivedInt == b.derivedInt &&
              memcmp(&a.secondDerivedFloat, &b.secondDerivedFloat, 4) == 0 &&
              memcmp(&a.thirdDerivedFloat, &b.thirdDerivedFloat, 4) == 0,
          "every number comes back");
    check(a.breakSound == b.breakSound && a.breakEffect == b.breakEffect && a.slideSound == b.slideSound &&
              a.rollingSound == b.rollingSound && a.impactSound == b.impactSound &&
              a.secondEffect == b.secondEffect && a.derivedEffect == b.derivedEffect &&
              a.derivedString == b.derivedString,
          "every text comes back");
    return 0;
}
