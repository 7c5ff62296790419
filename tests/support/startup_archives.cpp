// The archives the start-up reads (addStartupArchives, pod_support.h), apart
// from the archives' support: they hold the game's sounds and pictures, so
// only the programs that start the game take this file.
#include <string.h>

#include <vector>

#include "sound/sound_writer.h"
#include "support/disc_support.h"
#include "support/font_support.h"
#include "support/material_support.h"
#include "support/pod_support.h"

void addStartupArchives(CScopedDiscRoot& disc)
{
    static const char* const kRequired[] = {"WIISET.POD", "WIIMODEL.POD", "WIISOUND.POD",
                                            "LANGUAGE.POD", "COMMON.POD", "WIIART.POD"};
    for (const char* name : kRequired) {
        std::vector<SPodFixtureEntry> entries = {{"readme.txt", name, 0}};
        // The game's sound definition, which the sound engine needs to start.
        if (!strcmp(name, "WIISOUND.POD"))
            entries.push_back({"sound\\ruvu.snb", writeSoundDefinition(std::vector<SSoundCueSource>{}), 0});
        disc.addFile(name, makePod(4, entries));
    }
    addStockMaterials(disc);
    addBuiltInTextures(disc);
    addFrontEndPictures(disc);
    addGameFont(disc);
}
