// Feeds outside bytes to the sky box's reader as the level set's loader
// hands it the stream at the sky record. A record that loads is restarted
// and stepped, which builds its star fields and moves its layers.

#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "world/skybox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CInStreamMemory in(data, (int)size);
    DynamicString error;
    CStrList warnings;
    if (gSkyBox->LoadBinary(in, error, warnings)) {
        if (!gSkyBox->reinit(error, warnings))
            abort();   // no block's restart can fail
        for (int i = 0; i < 3; i++)
            gSkyBox->process(0.5f);
    } else if (error.isEmpty()) {
        abort();       // a refusal always says why
    }
    gSkyBox->reset();
    return 0;
}
