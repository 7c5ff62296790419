/*
 * Builds archives in memory and swaps a private archive system into the global gPod while a
 * CScopedPodSystem lives. Lookups then go through the hooks it installs, which is the path
 * readLookedUpFile takes. Nested scopes must end in reverse order, since each puts back the
 * pointer it found.
 */
#include "support/pod_support.h"

#include <gtest/gtest.h>

#include <string.h>

#include "core/io/dosio.h"
#include "core/io/pod_writer.h"
#include "core/io/woxstream_file.h"
#include "support/disc_support.h"

std::string makePod(int version, const std::vector<SPodFixtureEntry>& entries, int priority, const char* nextArchive)
{
    CPodWriter writer(version);
    writer.setPriority(priority);
    writer.setNextArchive(nextArchive);
    for (const SPodFixtureEntry& e : entries) {
        // A refused entry fails the test without stopping it, so the remaining entries are still
        // written.
        std::string error;
        EXPECT_TRUE(writer.addFile(e.name.c_str(), e.data.data(), (int)e.data.size(), e.compressionType, error))
            << error;
    }
    return writer.bytes();
}

CScopedPodSystem::CScopedPodSystem()
    : saved(gPod)
{
    gPod = &pod;
    resetGetFileInfoHooks();
    // Hook order decides which copy wins when an archive and the disc hold the same name.
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
}

CScopedPodSystem::~CScopedPodSystem()
{
    // The archives are killed while gPod still points at them. The hooks are reset rather than
    // restored, as the earlier ones were not saved.
    pod.kill();
    gPod = saved;
    resetGetFileInfoHooks();
}

std::string CScopedPodSystem::searchOrder() const
{
    std::string order;
    for (int i = 0; i < pod.getCount(); i++) {
        if (i)
            order += " ";
        order += pod.getPod(i)->getPhysicalName();
    }
    return order;
}

std::string readLookedUpFile(const char* name)
{
    CInStreamFile in;
    // An empty file gives the same result as one that does not open. Appending by count below
    // keeps zero bytes in the data.
    if (!in.open(name, eFileModeBinary))
        return "";
    std::string s;
    char buffer[4096];
    for (int n = in.read(buffer, sizeof buffer); n > 0; n = in.read(buffer, sizeof buffer))
        s.append(buffer, n);
    return s;
}
