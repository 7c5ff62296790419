/*
 * Answers every request for an embedded file with failure, leaving out untouched.
 */
#include "core/io/embeddedfiles.h"

#include "core/memory/debug_print.h"

bool getEmbeddedFile(const char* name, CInStreamMemory* out)
{
    debugPrint("ERROR: 'USE_EMBEDDED_FILES' is not defined in this project.\n");
    return false;
}
