// Archive and package fixtures for the tests of every subsystem that reads
// them, made with the engine's own writers.
#pragma once

#include <string>
#include <vector>

#include "core/io/pod.h"

struct SPodFixtureEntry {
    std::string name;
    std::string data;
    int compressionType;   // 0 stored as is
};

// The bytes of an archive of the version (3, 4 or 5) holding the entries.
std::string makePod(int version, const std::vector<SPodFixtureEntry>& entries, int priority = 0,
                    const char* nextArchive = "");

// Makes a fresh archive system the one the lookup hook asks, with the hooks
// the file-system start-up installs (archives, then the disc), for the
// lifetime of the object.
class CScopedPodSystem {
public:
    CScopedPodSystem();
    ~CScopedPodSystem();
    CPod& pods() { return pod; }
    // The physical names of the mounted archives in search order, joined
    // with spaces.
    std::string searchOrder() const;

private:
    CPod pod;
    CPod* saved;
};

// The whole of a file as the file lookup finds it (archives first); empty
// when it does not open.
std::string readLookedUpFile(const char* name);

class CScopedDiscRoot;

// Adds to the disc the archives the file-system start-up cannot do without,
// one small entry each, the stock materials the material cache loads with
// the textures a level caches first, the front end's strap pictures and the
// game's font, so a whole program can boot on it.
void addStartupArchives(CScopedDiscRoot& disc);
