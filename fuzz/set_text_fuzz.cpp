// Feeds outside bytes to the disc builder's reader of readable level sets,
// as it reads a ".set" source. No folder holds models or neighbours, so a
// room's model is never found: a set that parses has no rooms, and every
// refusal says why.

#include <stdlib.h>

#include <string>

#include "discbuild/set_build.h"
#include "world/portal_set_writer.h"
#include "fuzz_support.h"

namespace {

const char* const kNowhere = "/nonexistent-set-fuzz-folder";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const std::string text((const char*)data, size);
    SSetFileSource set;
    std::string error;
    if (parseSetText(text, kNowhere, "Fuzz", kNowhere, set, error)) {
        if (!set.rooms.empty())
            abort();   // no model can be found
    } else if (error.empty()) {
        abort();       // a refusal always says why
    }
    return 0;
}
