// Feeds arbitrary bytes, unchanged, to the user-data list's binary reader,
// then looks names up in what it read. A version other than 1 is the
// reader's deliberate fatal exit, caught here; any other record is read
// whole or refused with the list left empty.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "core/text/userdata.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CUserDataList* list = new CUserDataList();
    CInStreamMemory in(data, (int)size);
    bool loaded = false;
    std::string message;
    if (catchFatalExit([&] { loaded = list->loadBinary(in); }, &message)) {
        expectFatalMessage(message, { "CUserDataList - Bad file version" });
    } else if (!loaded) {
        if (list->n() != 0)
            abort();   // a refused record leaves the list empty
    } else {
        for (int i = 0; i < list->n(); i++) {
            SUserDataItem& item = (*list)[i];
            if (item.type == eUserDataString && !item.text)
                abort();
        }
        for (const char* name : { "speed", "name", "" }) {
            float value;
            list->getFloat(name, &value);
            list->getString(name);
        }
    }
    delete list;
    return 0;
}
