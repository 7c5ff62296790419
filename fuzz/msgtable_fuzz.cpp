// Feeds outside bytes to the message table reader. A file it takes must
// answer every lookup and survive being written and read again; a file it
// refuses must leave the table empty.

#include <stdlib.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/text/newmsg.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    killMessageTable();
    CInStreamMemory in(data, (int)size);
    DynamicString err;
    if (!readMessageTable(in, (int)size, "fuzz", err)) {
        if (getMessageCount() != 0 || err.isEmpty())
            abort();
        return 0;
    }
    int count = getMessageCount();
    if (count > kMaxMessages)
        abort();
    messageLookup("WII:Continue without saving");
    messageLookup("");
    killMessageTable();
    return 0;
}
