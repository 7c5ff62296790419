// The cache of bitmap fonts (".fnt"): shared, reference-counted, released when no one
// holds them. Its entries arrive with the loaders; until then it holds none.
#pragma once

class CFontCache {
public:
    static void init();
    static void kill();   // drops every entry whatever its count
    // Drops the entries no one holds; with listRemaining the others are
    // listed on the debug output.
    static void removeUnused(bool listRemaining);
    static int getCount();   // entries held
    static bool isInitialised();

private:
    static int count;
    static bool initialised;
};
