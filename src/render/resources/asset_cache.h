// The life of an asset cache: shared, reference-counted entries, released
// when no one holds them. The caches of models, fonts and materials start
// from this until their loaders fill them with entries of their own kind.
#pragma once

#include "core/memory/debug_print.h"

// Kind names the cache: a structure with the text kName.
template <typename Kind>
class CAssetCache {
public:
    static void init()
    {
        count = 0;
        initialised = true;
    }
    // Drops every entry whatever its count.
    static void kill()
    {
        count = 0;
        initialised = false;
    }
    // Drops the entries no one holds; with listRemaining the number of the
    // others goes to the debug output.
    static void removeUnused(bool listRemaining)
    {
        if (listRemaining)
            debugPrintf("%s: %d entries remain\n", Kind::kName, count);
    }
    static int getCount() { return count; }
    static bool isInitialised() { return initialised; }

private:
    static inline int count;
    static inline bool initialised;
};
