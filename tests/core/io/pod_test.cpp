/*
 * Checks the archive files: reading and searching one directory, mounting sets in order of
 * priority, the list mounted at start-up, and compressed entries read through seeks. Archives are
 * built with the writer, sometimes patched byte by byte, put on a temporary disc or in memory, and
 * then mounted. Lookups by name go through the mounted archives, and most expectations are on the
 * search order, the bytes read or the report. Directory searches are compared with a plain binary
 * search, so the fast lookup is held to the same index and not just to finding something.
 */
#include "core/io/pod.h"

#include <gtest/gtest.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "console/host.h"
#include "core/codec/codec.h"
#include "core/containers/sorted_search.h"
#include "core/io/compressed_writer.h"
#include "core/io/pod_writer.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "support/disc_support.h"
#include "support/pod_support.h"
#include "support/test_support.h"

namespace {

// Stores the low byte first, the order used in the archive's directory. The string must already
// reach to at + 4, since bytes are replaced and not added.
void putU32(std::string& s, size_t at, u32 value)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(value >> (8 * i));
}

u32 getU32(const std::string& s, size_t at)
{
    // The bytes go through u8 because char may be signed: 0xff would otherwise widen to 0xffffffff
    // and set the bits of the higher bytes.
    return (u32)(u8)s[at] | (u32)(u8)s[at + 1] << 8 | (u32)(u8)s[at + 2] << 16 | (u32)(u8)s[at + 3] << 24;
}

// Gives "mounted" on success or else the error text, so a table can hold both outcomes as strings.
std::string mountError(const std::string& bytes)
{
    CScopedDiscRoot disc;
    disc.addFile("X.POD", bytes);
    CPodFile pod;
    char error[kPodErrorSize] = "";
    if (pod.mount("X.POD", error))
        return "mounted";
    // A failed mount must leave nothing half read behind: the archive counts as not mounted and
    // has no entries.
    EXPECT_FALSE(pod.isMounted());
    EXPECT_EQ(pod.getEntryCount(), 0);
    return error;
}

// Makes repeatable bytes that depend only on n and seed. In every 64 bytes the first 40 walk
// through a phrase of 15 characters, which packs well, and the other 24 come from a formula, so a
// codec meets both repeats and changing bytes. The 15 has to stay the length of the phrase.
std::string asset(int n, int seed)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (i % 64 < 40) ? "the pose room, "[(i + seed) % 15] : (char)((i * 31 + seed) >> 3);
    return s;
}

// ---- One archive ----------------------------------------------------------------

TEST(PodFile, EveryVersionMountsAndFindsNamesInAnyCase)
{
    for (int version : { 3, 4, 5 }) {
        CScopedDiscRoot disc;
        disc.addFile("WIISET.POD", makePod(version, { { "world\\Room_Tree.lvl", "tree", 0 },
                                                      { "sets/a.pst", "set bytes", 0 },
                                                      { "data\\tweak.txt", "[x]\n", 0 } }));
        // In hash mode entries are compared by the hash of their name, otherwise by the name. Both
        // ignore case, so the same questions must get the same answers.
        for (bool hashed : { false, true }) {
            CPodFile pod;
            pod.setHashMode(hashed);
            char error[kPodErrorSize];
            ASSERT_TRUE(pod.mount("wiiset.pod", error)) << error;
            // The version is held in hundreds: an archive of version 4 gives 400.
            EXPECT_EQ(pod.getVersion(), version * 100);
            EXPECT_EQ(pod.getEntryCount(), 3);
            EXPECT_GE(pod.find("WORLD\\room_tree.LVL"), 0);
            EXPECT_GE(pod.find("sets\\A.PST"), 0);   // the writer stores backslashes
            EXPECT_EQ(pod.find("world\\missing.lvl"), -1);
            int i = pod.find("data\\TWEAK.txt");
            ASSERT_GE(i, 0);
            const fileEntryStruct& e = pod.getEntry(i);
            EXPECT_EQ(e.storedSize, 4);
            EXPECT_EQ(e.uncompressedSize, 4);
            EXPECT_EQ(e.compressionType, 0);
        }
    }
}

// Names that share long beginnings, differ only in case or run past one
// another, and names outside the ASCII letters (sorted below the end of a
// name): each is found at the index the plain halving with the
// case-blind comparison finds, and a name absent is not found.
TEST(PodFile, FindAgreesWithTheHalvingOverSharedBeginnings)
{
    std::vector<std::string> names = { "a", "ab", "abc", "abd", "ab\xE9", "Art\\x", "art\\y", "ART\\Z", "b" };
    for (int i = 0; i < 200; i++) {
        char name[64];
        // 37 and 100 share no factor, so the room numbers run through 0 to 99 in a mixed order and
        // come round twice in 200 names. The part number keeps the names different.
        snprintf(name, sizeof name, "%s\\Floor%d\\Room_%03d_part%d.dat", i % 2 ? "models" : "Models", i % 3,
                 (i * 37) % 100, i);
        names.push_back(name);
    }
    // The questions are the names themselves, absent ones close to them, and for each name its
    // upper case, the name one character short and the name one character longer.
    std::vector<std::string> asked = names;
    for (const char* absent : { "", "Z", "a\xE9", "abca", "models\\Floor0\\Room_", "models\\floor9", "ab\xE8" })
        asked.push_back(absent);
    for (const std::string& n : names) {
        std::string upper = n;
        for (char& c : upper)
            c = (char)toupper((unsigned char)c);
        asked.push_back(upper);
        asked.push_back(n.substr(0, n.size() - 1));
        asked.push_back(n + "x");
    }
    CPodWriter writer(4);
    std::string error;
    for (const std::string& n : names)
        ASSERT_TRUE(writer.addFile(n.c_str(), "x", 1, 0, error)) << error;
    const std::string bytes = writer.bytes();
    CPodFile pod;
    // The directory is read straight from memory. The stream works on the bytes of the string
    // above, which has to live as long as it is read.
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    char mountError[kPodErrorSize];
    ASSERT_TRUE(pod.readDirectory(in, (int)bytes.size(), mountError)) << mountError;
    for (const std::string& q : asked) {
        // The reference answer: a binary search over the entries with the comparison that ignores
        // case. The index has to agree, not merely whether something was found.
        const int want = findSorted(pod.getEntryCount(), [&](int i) { return __zevi_stricmp(pod.getEntry(i).name, q.c_str()); });
        EXPECT_EQ(pod.find(q.c_str()), want) << q;
    }
    EXPECT_EQ(pod.find(nullptr), -1);
}

// The lookup table made at mount answers as the halving over the sorted
// entries does, in the mode the archive was mounted in and after the mode is
// switched: names equal in any case (a run of equal entries), different names
// whose table keys are equal (they differ only in bit 0x20 of a character
// that is no letter), different names with equal hashes, names absent that
// are near the present ones, and the null name.
TEST(PodFile, LookupTableAgreesWithTheHalving)
{
    // Pairs that a quick key may confuse: '_' is 0x5f and 0x7f differs from it in bit 0x20 alone,
    // as '\\' does from '|' and '[' from '{'. A lookup that treated that bit as case everywhere
    // would take one name for the other. In the first pair the literal is split because 'b' is a
    // hex digit and would be read as part of the escape.
    const char* const twins[][2] = {
        { "x\\a_b", "x\\a\x7f" "b" },                                     // short: read a byte at a time
        { "long\\dir\\name_0123456789", "long|dir|name_0123456789" },      // words, the last one overlapping
        { "models\\[set]\\tree.lvl", "models\\{set}\\tree.lvl" },
        { "snd\\387lj903.wav", "snd\\zru5xlb8.wav" },                      // equal hashes
    };
    // Makes sure the last pair still does its job. With another hash function the two names would
    // no longer collide and the case would test nothing.
    ASSERT_EQ(computeStringHashIgnoreCase(twins[3][0], 0), computeStringHashIgnoreCase(twins[3][1], 0));
    // The writer refuses a name twice: the copies are renamed in the bytes.
    const char* const renamed[][2] = { { "DUQ.TXT", "DUP.TXT" }, { "duR.TXT", "dup.TXT" }, { "dUS.txt", "dUp.txt" },
                                       { "DuT.tXt", "Dup.tXt" }, { "WORLD\\SAMF", "WORLD\\SAME" } };
    std::vector<std::string> names = { "Dup.txt", "World\\same", "a", "A1", "\xe9t\xe9.txt", "sets\\@home",
                                       "zone\\Zig_zag_AZaz.lvl" };
    // The names go in with spellings the writer accepts and are changed below. The letters Q to T
    // follow P directly, and F follows E, so the entries are still in order once they all read the
    // same.
    for (const auto& pair : renamed)
        names.push_back(pair[0]);
    for (const auto& pair : twins) {
        names.push_back(pair[0]);
        names.push_back(pair[1]);
    }
    for (int i = 0; i < 300; i++) {
        char name[64];
        snprintf(name, sizeof name, "%s\\Room_%03d_part%d.dat", i % 3 ? "world" : "World", (i * 37) % 100, i);
        names.push_back(name);
    }
    std::vector<std::string> asked = { "", "dup.tx", "dup.txtx", "x\\a_c", "x\\a\x7f", "sets\\`home", "sets\\@HOME",
                                       "long|dir|name_0123456789x", "snd\\387lj903.wa", "\xc9T\xc9.TXT", "\xe9t\xe9" };
    for (const std::string& n : names) {
        std::string upper = n, lower = n, flipped = n;
        for (char& c : upper)
            c = (char)gCharToUpperTable[(u8)c];
        for (char& c : lower)
            c = (char)gCharToLowerTable[(u8)c];
        // In "a" the flip only changes the case, while '_' turns into 0x7f and makes a name that
        // is really different.
        flipped[n.size() / 2] ^= 0x20;   // another name, or the same in another case
        for (const std::string& q : { n, upper, lower, flipped, n.substr(0, n.size() - 1), n + "x" })
            asked.push_back(q);
    }
    CPodWriter writer(4);
    std::string error;
    for (const std::string& n : names)
        ASSERT_TRUE(writer.addFile(n.c_str(), "x", 1, 0, error)) << error;
    std::string bytes = writer.bytes();
    for (const auto& pair : renamed) {
        // The terminator is part of the search, so a longer name that merely begins the same way
        // does not match.
        const size_t at = bytes.find(std::string(pair[0], strlen(pair[0]) + 1));
        ASSERT_NE(at, std::string::npos) << pair[0];
        // The new name has the length of the old one, which keeps the offsets in the directory
        // valid.
        bytes.replace(at, strlen(pair[1]), pair[1]);
    }
    // The size of the name table: the characters of each name and one terminator.
    int namesBytes = 0;
    for (const std::string& n : names)
        namesBytes += (int)n.size() + 1;
    const int entries = (int)names.size();

    for (bool mountHashed : { false, true }) {
        CPodFile pod;
        pod.setHashMode(mountHashed);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        char mountError[kPodErrorSize];
        ASSERT_TRUE(pod.readDirectory(in, (int)bytes.size(), mountError)) << mountError;
        // The table is counted: 1.5 to 3 slots of 8 bytes an entry.
        const int plain = 628 + 20 * entries + (mountHashed ? 0 : namesBytes);
        // At 8 bytes a slot, 1.5 slots are 12 bytes an entry and 3 slots are 24. In hash mode the
        // names are not counted.
        EXPECT_GE(pod.getMemoryUsage(), plain + 12 * entries);
        EXPECT_LE(pod.getMemoryUsage(), plain + 24 * entries);
        // Asks first in the mode used for mounting and then in the other one.
        for (bool askHashed : { mountHashed, !mountHashed }) {
            pod.setHashMode(askHashed);
            auto halving = [&](const char* q) {
                // Hashes are compared as signed numbers, so one from 0x80000000 up counts as
                // negative and sorts first. An unsigned comparison would turn the search the wrong
                // way.
                const s32 hash = (s32)computeStringHashIgnoreCase(q, 0);
                // The reference uses the comparison of the mode being asked, whichever mode the
                // archive was mounted in. find() has to agree with it even then, misses included.
                return askHashed ? findSorted(entries, [&](int i) { return compareNumbers((s32)pod.getEntry(i).hash, hash); })
                                 : findSorted(entries, [&](int i) { return __zevi_stricmp(pod.getEntry(i).name, q); });
            };
            const char* what = mountHashed ? (askHashed ? "hash mode" : "hash mode asked by name")
                                           : (askHashed ? "name mode asked by hash" : "name mode");
            for (const std::string& q : asked)
                EXPECT_EQ(pod.find(q.c_str()), halving(q.c_str())) << what << ": " << q;
            EXPECT_EQ(pod.find(nullptr), halving(nullptr)) << what;
        }
        // Back to the mode of the mount, which the checks below rely on.
        pod.setHashMode(mountHashed);
        // Each of the twins is found, as itself in name mode.
        for (const auto& pair : twins) {
            for (const char* n : pair) {
                const int i = pod.find(n);
                ASSERT_GE(i, 0) << n;
                // Two names with equal hashes cannot be told apart by hash, so in hash mode it is
                // enough that something is found. By name each twin must be found as itself.
                if (!mountHashed) {
                    EXPECT_STREQ(pod.getEntry(i).name, n);
                }
            }
        }
        // Five entries now carry this name in different cases, next to each other. Any of them is
        // a right answer.
        const int dup = pod.find("dUP.txt");
        ASSERT_GE(dup, 0);
        if (!mountHashed) {
            EXPECT_EQ(__zevi_stricmp(pod.getEntry(dup).name, "dup.txt"), 0);
            // The neighbour on one side must have the same name, which shows that the patched run
            // is really there. Both neighbours exist, since "a" sorts before the run and "zone"
            // after it.
            EXPECT_EQ(__zevi_stricmp(pod.getEntry(dup + 1).name, "dup.txt") == 0 ||
                          __zevi_stricmp(pod.getEntry(dup - 1).name, "dup.txt") == 0,
                      true);
        }
        // This is only the beginning of names that are present, such as
        // "world\\Room_036_part28.dat", and a beginning is not a match.
        EXPECT_EQ(pod.find("world\\room_036_part"), -1);
    }
}

TEST(PodFile, CorruptArchivesDoNotMount)
{
    const std::string good = makePod(4, { { "a.txt", "alpha", 0 }, { "b.txt", "beta", 0 } });
    // The header is followed by the directory entries and those by the name table. The positions
    // patched below are worked out from that.
    const size_t directory = kPodHeaderSize3;
    const size_t names = directory + 2 * kPodEntrySize4;
    struct SCase { const char* what; std::string bytes; const char* error; };
    std::vector<SCase> cases;
    // Works on a copy, so each case has one change and the good archive stays as it was.
    auto patched = [&](size_t at, u32 value) { std::string s = good; putU32(s, at, value); return s; };
    std::string digit6 = good;
    digit6[3] = '6';
    std::string noTerminator = good;
    // The last byte of the name table ends the last name. Without it a reader would run on past
    // the table.
    noTerminator[names + getU32(good, kPodNameTableSizeAt) - 1] = 'x';
    cases.push_back({ "magic digit 6", digit6, "File is corrupt" });
    cases.push_back({ "not an archive", "PAK4" + good.substr(4), "File is corrupt" });
    cases.push_back({ "three bytes", "POD", "I/O Error accessing file, or file is corrupt" });
    cases.push_back({ "cut header", good.substr(0, 200), "I/O Error accessing file, or file is corrupt" });
    cases.push_back({ "count too large", patched(kPodCountAt, 10000000), "File is corrupt" });
    cases.push_back({ "no entries", makePod(4, {}), "File is corrupt" });
    // Two names need at least two bytes of table, so 1 is too small. The next case goes over the
    // upper limit by one: 2 x 256 = 512 is allowed and 513 is not.
    cases.push_back({ "name table smaller than the count", patched(kPodNameTableSizeAt, 1), "File is corrupt" });
    cases.push_back({ "name table above 256 a name", patched(kPodNameTableSizeAt, 513), "File is corrupt" });
    // An offset equal to the table's size is the first one that points outside it.
    cases.push_back({ "name offset at the table size", patched(directory, getU32(good, kPodNameTableSizeAt)), "File is corrupt" });
    cases.push_back({ "name table without terminator", noTerminator, "File is corrupt" });
    cases.push_back({ "directory past the end", patched(kPodDirectoryAt, (u32)good.size()), "File is corrupt" });
    for (const SCase& c : cases)
        EXPECT_EQ(mountError(c.bytes), c.error) << c.what;
    // The unchanged archive mounts, so each failure above comes from its patch.
    EXPECT_EQ(mountError(good), "mounted");

    CScopedDiscRoot disc;
    CPodFile pod;
    char error[kPodErrorSize];
    EXPECT_FALSE(pod.mount("NONE.POD", error));
    EXPECT_STREQ(error, "File not found");
}

// An entry whose bytes or sizes cannot be read spoils only itself: the
// archive mounts, the damage is reported when it mounts, and opening that
// entry fails with the I/O error (never falling through to a loose file of
// the same name), while the other entries read as ever.
TEST(PodFile, DamagedEntriesMountAndFailToOpen)
{
    const std::string good = makePod(4, { { "a.txt", "alpha", 0 }, { "b.txt", "beta", 0 } });
    const size_t first = kPodHeaderSize3;   // the directory entry of "a.txt"
    // The position is that of one 32-bit field in the directory entry, which is overwritten with
    // the value.
    struct SCase {
        const char* what;
        size_t at;
        u32 value;
    };
    // In an entry the stored size is at byte 4, the data offset at 8, the uncompressed size at 12
    // and the compression type at 16. In the first case the data starts two bytes before the end
    // while five are stored. Values from 0x80000000 up are negative when read as signed, so a
    // check against the file size alone would let them through.
    const SCase cases[] = {
        { "data past the end", first + 8, (u32)good.size() - 2 },
        { "offset far past the end", first + 8, 0x7ffffff0u },
        { "negative offset", first + 8, 0xfffffff0u },
        { "stored size past the end", first + 4, (u32)good.size() },
        { "negative stored size", first + 4, 0xfffffff0u },
        { "negative uncompressed size", first + 12, 0xffffffffu },
        { "unknown compression type", first + 16, 11 },
        { "negative compression type", first + 16, 0xffffffffu },
    };
    for (const SCase& c : cases) {
        for (bool hashed : { false, true }) {
            std::string bytes = good;
            putU32(bytes, c.at, c.value);
            CScopedDiscRoot disc;
            disc.addFile("X.POD", bytes);
            // A good loose file under the same name. If the lookup went on after the damaged
            // entry, it would read "loose" and the test would notice.
            disc.addFile("a.txt", "loose");
            CScopedPodSystem system;
            char error[kPodErrorSize] = "";
            bool mounted = false;
            std::string report = captureReport([&] { mounted = system.pods().mountPodSet("X.POD", error, hashed); });
            ASSERT_TRUE(mounted) << c.what << ": " << error;
            EXPECT_NE(report.find("POD: damaged entry 'a.txt' in X.POD"), std::string::npos) << c.what << report;
            // The report at mount names the damaged entry and leaves out the healthy one.
            EXPECT_EQ(report.find("'b.txt'"), std::string::npos) << c.what;
            std::string read;
            report = captureReport([&] { read = readLookedUpFile("a.txt"); });
            EXPECT_EQ(read, "") << c.what;
            EXPECT_NE(report.find("a.txt: I/O Error accessing file, or file is corrupt"), std::string::npos)
                << c.what << report;
            EXPECT_EQ(readLookedUpFile("B.TXT"), "beta") << c.what;
            EXPECT_EQ(dosFileLength(nullptr, "a.txt"), -1) << c.what;
        }
    }
}

TEST(PodFile, ErrorTextsGoThroughTheMessageTable)
{
    // The English text is the key into the table. A key the table does not know is given back
    // unchanged, so an untranslated message still says something.
    gPodMessageLookup = [](const char* key) { return !strcmp(key, "File not found") ? "Datei fehlt" : key; };
    CScopedDiscRoot disc;
    CPodFile pod;
    char error[kPodErrorSize];
    EXPECT_FALSE(pod.mount("NONE.POD", error));
    // The pointer is global and is cleared before the check, so later tests get the English texts.
    gPodMessageLookup = nullptr;
    EXPECT_STREQ(error, "Datei fehlt");
}

// ---- Mounting sets and the search order -------------------------------------

TEST(Pod, LowerPriorityValueIsSearchedFirstAndTiesKeepMountOrder)
{
    // The archives are mounted in the same order in each case, A and then B. Only the priorities
    // stored in them decide who wins.
    struct SCase { int firstPriority, secondPriority; const char* winner; const char* order; };
    const SCase cases[] = {
        { 5, 1, "second", "B.POD A.POD" },
        { 1, 5, "first", "A.POD B.POD" },
        { 3, 3, "first", "A.POD B.POD" },
    };
    for (const SCase& c : cases) {
        CScopedDiscRoot disc;
        disc.addFile("A.POD", makePod(4, { { "world\\shared.txt", "first", 0 }, { "a.txt", "a", 0 } }, c.firstPriority));
        disc.addFile("B.POD", makePod(5, { { "WORLD\\Shared.txt", "second", 0 } }, c.secondPriority));
        disc.addFile("world/shared.txt", "loose");
        CScopedPodSystem system;
        char error[kPodErrorSize];
        ASSERT_TRUE(system.pods().mountPodSet("A.POD", error, false));
        ASSERT_TRUE(system.pods().mountPodSet("B.POD", error, false));
        // Sorts what is mounted by priority. It must not swap archives of equal priority, because
        // the third case expects them in the order they were mounted.
        system.pods().enforceMountPriority();
        EXPECT_EQ(system.searchOrder(), c.order);
        EXPECT_EQ(readLookedUpFile("world\\shared.txt"), c.winner);   // archives before the loose file
        // This file is in A alone, so it must be found even when B is searched first.
        EXPECT_EQ(readLookedUpFile("A.TXT"), "a");
        SFileInfo info = {};
        info.setName("world", "SHARED.TXT");
        ASSERT_TRUE(getFileInfo(&info));
        EXPECT_EQ(info.location, eFileInArchive);
    }
}

TEST(Pod, ChainsMountTheNextArchive)
{
    CScopedDiscRoot disc;
    // The last argument is the name of the next archive, stored in this one. Mounting A therefore
    // brings in B, and B brings in C, where the chain ends because C names no successor.
    disc.addFile("A.POD", makePod(5, { { "a.txt", "a", 0 } }, 0, "B.POD"));
    disc.addFile("B.POD", makePod(5, { { "b.txt", "b", 0 } }, 0, "C.POD"));
    disc.addFile("C.POD", makePod(4, { { "c.txt", "c", 0 } }));
    disc.addFile("D.POD", makePod(5, { { "d.txt", "d", 0 } }, 0, "MISSING.POD"));
    CScopedPodSystem system;
    char error[kPodErrorSize];
    ASSERT_TRUE(system.pods().mountPodSet("A.POD", error, false)) << error;
    EXPECT_EQ(system.searchOrder(), "A.POD B.POD C.POD");
    EXPECT_EQ(readLookedUpFile("c.txt"), "c");

    // The call fails because of the missing successor, although D itself was read. The caller gets
    // the error and D remains mounted.
    std::string report = captureReport([&] { EXPECT_FALSE(system.pods().mountPodSet("D.POD", error, false)); });
    EXPECT_STREQ(error, "File not found");
    EXPECT_NE(report.find("FAILED.  File not found"), std::string::npos);
    EXPECT_EQ(system.searchOrder(), "A.POD B.POD C.POD D.POD");   // what mounted stays

    // Mounting an archive again replaces it.
    ASSERT_TRUE(system.pods().mountPodSet("c.pod", error, false));
    // The archive is recognised in another case, leaves its third place and is added at the end
    // under the name given now.
    EXPECT_EQ(system.searchOrder(), "A.POD B.POD D.POD c.pod");
}

TEST(Pod, ChainsThatLoopOrLeaveTheRootAreRefused)
{
    struct SCase { const char* next; const char* error; const char* order; };
    // The next name has to be a plain file name without a directory or a drive, and may not be one
    // already met in the chain, in any case. "sub/IN.POD" exists on the disc, so it is refused for
    // its path and not for being absent.
    const SCase cases[] = {
        { "A.POD", "POD set loops back to A.POD", "A.POD B.POD" },
        { "b.pod", "POD set loops back to b.pod", "A.POD B.POD" },
        { "..\\OUT.POD", "Bad next POD name '..\\OUT.POD'", "A.POD B.POD" },
        { "sub/IN.POD", "Bad next POD name 'sub/IN.POD'", "A.POD B.POD" },
        { "c:OUT.POD", "Bad next POD name 'c:OUT.POD'", "A.POD B.POD" },
    };
    for (const SCase& c : cases) {
        CScopedDiscRoot disc;
        disc.addFile("A.POD", makePod(5, { { "a.txt", "a", 0 } }, 0, "B.POD"));
        disc.addFile("B.POD", makePod(5, { { "b.txt", "b", 0 } }, 0, c.next));
        disc.addFile("sub/IN.POD", makePod(4, { { "in.txt", "in", 0 } }));
        CScopedPodSystem system;
        char error[kPodErrorSize];
        EXPECT_FALSE(system.pods().mountPodSet("A.POD", error, false)) << c.next;
        EXPECT_STREQ(error, c.error);
        // The links before the bad one stay mounted.
        EXPECT_EQ(system.searchOrder(), c.order);
    }
}

TEST(Pod, TheHundredAndFirstArchiveFails)
{
    CScopedDiscRoot disc;
    CScopedPodSystem system;
    char error[kPodErrorSize];
    // Runs one past the limit on purpose: i < kPodMaxMounted must mount and the last round must
    // fail. The names differ because mounting a name again replaces the archive and would not use
    // up a place.
    for (int i = 0; i <= kPodMaxMounted; i++) {
        char name[32];
        snprintf(name, sizeof name, "P%03d.POD", i);
        disc.addFile(name, makePod(3, { { "x.txt", "x", 0 } }));
        bool mounted = system.pods().mountPodSet(name, error, true);
        EXPECT_EQ(mounted, i < kPodMaxMounted) << i;
    }
    EXPECT_STREQ(error, "Too many PODs already mounted");
    EXPECT_EQ(system.pods().getCount(), kPodMaxMounted);
}

TEST(Pod, MemoryReport)
{
    CScopedDiscRoot disc;
    disc.addFile("A.POD", makePod(4, { { "ab", "1", 0 }, { "cde", "2", 0 } }));
    disc.addFile("B.POD", makePod(4, { { "x", "1", 0 } }));
    CScopedPodSystem system;
    char error[kPodErrorSize];
    ASSERT_TRUE(system.pods().mountPodSet("A.POD", error, false));
    ASSERT_TRUE(system.pods().mountPodSet("B.POD", error, true));
    CCaptureOutStream detailed, brief;
    system.pods().getMemoryUsageReport(detailed, true);
    system.pods().getMemoryUsageReport(brief, false);
    // 628 + 20 an entry, plus the names (with terminators) in name mode.
    EXPECT_EQ(detailed.text, "A.POD                     2 files     0.7K\n"
                             "B.POD                     1 files     0.6K\n"
                             "TOTAL                     3 files     1.3K\n");
    // Without the lookup table A.POD comes to 628 + 2 x 20 + 3 + 4 = 675 bytes, shown as 0.7K.
    // B.POD is in hash mode and has no names to count: 628 + 20 = 648 bytes, 0.6K. The table's
    // share does not show at one decimal.
    EXPECT_EQ(brief.text, "2 PODs, 3 files, 1.3K\n");
}

// ---- The start-up list ------------------------------------------------------------

void addArchive(CScopedDiscRoot& disc, const char* name, int priority = 0)
{
    // The one entry is called after its archive and contains the archive's name, so reading it
    // tells which archive answered.
    disc.addFile(name, makePod(4, { { std::string("from\\") + name, name, 0 } }, priority));
}

// Without the art archive the others are not always enough to start: a test leaves it out to add
// it itself, to see package art take its place, or to see its absence end the program.
void addRequired(CScopedDiscRoot& disc, bool withArt)
{
    for (const char* name : { "WIISET.POD", "WIIMODEL.POD", "WIISOUND.POD", "LANGUAGE.POD", "COMMON.POD" })
        addArchive(disc, name);
    if (withArt)
        addArchive(disc, "WIIART.POD");
}

TEST(PodStartUp, MountOrderAndFallbacks)
{
    struct SCase {
        const char* what;
        const char* language;
        std::vector<const char*> present;
        const char* order;
        const char* warning;   // expected in the report
        const char* absent;    // never in the report
    };
    // Optional archives come first and their absence is only a warning. In the first case there is
    // no WIIART.POD and yet no failure, because WIIPKGART.POD stands in its place. That one is
    // mounted only along with the packages, so in the fourth case WIIART.POD is used instead. When
    // a language archive is missing the English one is tried, and TEST.POD goes in front and keeps
    // the packages out.
    const std::vector<SCase> cases = {
        { "everything, German", "de",
          { "WIIPKGDE.POD", "WIIPKG.POD", "WIIPKGART.POD", "WIIDESND.POD", "WIIMUSND.POD" },
          "WIIPKGDE.POD WIIPKG.POD WIIPKGART.POD WIIDESND.POD WIIMUSND.POD WIISET.POD WIIMODEL.POD WIISOUND.POD "
          "LANGUAGE.POD COMMON.POD", "", "FAILED" },
        { "German missing: English instead", "de",
          { "WIIPKGEN.POD", "WIIPKG.POD", "WIIENSND.POD", "WIIART.POD" },
          "WIIPKGEN.POD WIIPKG.POD WIIENSND.POD WIISET.POD WIIART.POD WIIMODEL.POD WIISOUND.POD LANGUAGE.POD COMMON.POD",
          "WARNING: Can't mount WIIPKGDE.POD.  Trying English version.", "TEST.POD" },
        { "no optional archive", "en", { "WIIART.POD" },
          "WIISET.POD WIIART.POD WIIMODEL.POD WIISOUND.POD LANGUAGE.POD COMMON.POD",
          "Can't mount WIIENSND.POD.  You might have audio problems.", "TEST.POD" },
        { "package art without package archives is not mounted", "en", { "WIIPKGART.POD", "WIIART.POD" },
          "WIISET.POD WIIART.POD WIIMODEL.POD WIISOUND.POD LANGUAGE.POD COMMON.POD",
          "WARNING: Can't mount WIIPKG.POD.  Loading will be slow.", "TEST.POD" },
        { "test archive: no packages", "en", { "TEST.POD", "WIIPKG.POD", "WIIPKGART.POD", "WIIART.POD" },
          "TEST.POD WIISET.POD WIIART.POD WIIMODEL.POD WIISOUND.POD LANGUAGE.POD COMMON.POD",
          "Test POD in use.  Will not mount packages.", "mounting WIIPKG" },
    };
    for (const SCase& c : cases) {
        CScopedDiscRoot disc;
        // The art archive is not added here; a case that wants it has it in its own list.
        addRequired(disc, false);
        for (const char* name : c.present)
            addArchive(disc, name);
        CScopedPodSystem system;
        std::string report = captureReport([&] { system.pods().init(c.language); });
        EXPECT_EQ(system.searchOrder(), c.order) << c.what;
        // An empty text is found in any report, so a case without a warning passes here. The
        // absent text below must not be empty, for the same reason.
        EXPECT_NE(report.find(c.warning), std::string::npos) << c.what << "\n" << report;
        EXPECT_NE(report.find("} CPod::mountDefaultPodFiles"), std::string::npos) << c.what;
        EXPECT_EQ(report.find(c.absent), std::string::npos) << c.what << "\n" << report;
    }
}

// A test archive that is there but cannot be read is a fault to report,
// and the packages mount as without one.
TEST(PodStartUp, DamagedTestArchiveIsReported)
{
    CScopedDiscRoot disc;
    addRequired(disc, true);
    addArchive(disc, "WIIPKG.POD");
    disc.addFile("TEST.POD", "not an archive");
    CScopedPodSystem system;
    std::string report = captureReport([&] { system.pods().init("en"); });
    EXPECT_NE(report.find("POD: mounting TEST.POD...FAILED."), std::string::npos) << report;
    // TEST.POD is missing from the order and WIIPKG.POD is in it: only a test archive that really
    // mounted keeps the packages out.
    EXPECT_EQ(system.searchOrder(), "WIIPKG.POD WIISET.POD WIIART.POD WIIMODEL.POD WIISOUND.POD LANGUAGE.POD COMMON.POD");
}

TEST(PodStartUp, SearchOrderFollowsPriority)
{
    CScopedDiscRoot disc;
    addRequired(disc, true);
    // A high value sends the music archive from the front to the very end, and -1 brings
    // COMMON.POD from the end to the front. The others have priority 0 and keep the order of the
    // start-up list.
    addArchive(disc, "WIIMUSND.POD", 7);
    addArchive(disc, "COMMON.POD", -1);
    CScopedPodSystem system;
    captureReport([&] { system.pods().init("en"); });
    EXPECT_EQ(system.searchOrder(), "COMMON.POD WIISET.POD WIIART.POD WIIMODEL.POD WIISOUND.POD LANGUAGE.POD WIIMUSND.POD");
}

TEST(PodStartUpDeathTest, MissingRequiredArchiveIsFatal)
{
    // The file named is removed after the required archives were made. In the last case nothing is
    // removed, because the art archive was never written.
    struct SCase { const char* missing; bool withArt; const char* message; };
    const SCase cases[] = {
        { "WIISET.POD", true, "Can't mount WIISET.POD: File not found" },
        { "COMMON.POD", true, "Can't mount COMMON.POD: File not found" },
        { "", false, "Can't mount WIIART.POD: File not found" },
    };
    for (const SCase& c : cases) {
        // Runs in a child process, which the fatal error ends with the host's exit code. The
        // message is matched against what the child wrote to stderr.
        EXPECT_EXIT(
            {
                CScopedDiscRoot disc;
                addRequired(disc, c.withArt);
                if (c.missing[0])
                    remove((disc.path() + "/" + c.missing).c_str());
                CScopedPodSystem system;
                system.pods().init("en");
            },
            testing::ExitedWithCode(kHostExitFatal), c.message);
    }
}

TEST(PodStartUp, FileSystemUsesArchivesUnlessStaging)
{
    CScopedDiscRoot disc;
    addRequired(disc, true);
    // Has the same name as the entry in WIISET.POD but other contents, so the read below shows
    // which of the two wins.
    disc.addFile("from/WIISET.POD", "loose");
    CScopedPodSystem system;
    bool archives = false;
    std::string report = captureReport([&] { archives = mountArchiveFileSystem("en"); });
    EXPECT_TRUE(archives);
    EXPECT_TRUE(gUsePods);
    EXPECT_FALSE(gUseStagingArea);
    EXPECT_NE(report.find("File 'staging.yes' is not present"), std::string::npos);
    // The five required archives and WIIART.POD.
    EXPECT_EQ(system.pods().getCount(), 6);
    EXPECT_EQ(readLookedUpFile("from\\WIISET.POD"), "WIISET.POD");   // the archive, not the loose file

    // The presence of this file chooses the staging area; it has no contents.
    disc.addFile("staging.yes", "");
    disc.addFile("editdata/staging/common/from/wiiset.pod", "staged");
    // Takes out the archives of the first call, so the count of zero below shows that the second
    // one mounted none.
    system.pods().kill();
    report = captureReport([&] { archives = mountArchiveFileSystem("en"); });
    EXPECT_FALSE(archives);
    EXPECT_TRUE(gUseStagingArea);
    EXPECT_EQ(system.pods().getCount(), 0);
    EXPECT_EQ(readLookedUpFile("from\\WIISET.POD"), "staged");
    // These switches and the cache are global. The cache still knows the staged file, and a later
    // test asking for the same name would be given it from a disc that is gone.
    gUseStagingArea = false;
    gUsePods = false;
    killFileInfoCache();
}

// ---- Compressed entries ---------------------------------------------------------

// Reads a looked-up file through seeks in every direction and compares with
// the plain bytes.
void expectSeeksRead(const char* name, const std::string& plain, const char* what)
{
    // The contents must be at least 2900 bytes long, so that the buffer of n + 100 can take the
    // request for 3000.
    CInStreamFile in;
    ASSERT_TRUE(in.open(name, eFileModeBinary)) << what;
    const int n = (int)plain.size();
    struct SStep { int at; int length; };
    // Reads forward, back, across the end and over the whole file. With 9000 bytes the fourth step
    // starts at 8960 and asks for 100, of which 40 are left. Going back matters most for packed
    // data, which cannot simply be entered at any byte.
    const SStep steps[] = { { 0, 100 }, { n / 2, 3000 }, { 10, 50 }, { n - 40, 100 }, { n / 3, 1 }, { 0, n } };
    std::string buffer(n + 100, '\0');
    for (const SStep& s : steps) {
        ASSERT_EQ(in.seek(s.at, 0), 1) << what << " at " << s.at;
        int expected = std::min(s.length, n - s.at);
        ASSERT_EQ(in.read(&buffer[0], s.length), expected) << what << " at " << s.at;
        EXPECT_EQ(buffer.substr(0, expected), plain.substr(s.at, expected)) << what << " at " << s.at;
    }
    // Holds because the last step read exactly to the end, so the step over the whole file has to
    // stay last.
    EXPECT_EQ(in.eof(), 1) << what;
    // The second argument is the origin: 0 counts from the start and 2 from the end, which makes
    // this position n - 7.
    EXPECT_EQ(in.seek(-7, 2), 1) << what;
    // The expected byte is converted to u8, as a value from 0x80 up would be negative in a signed
    // char and would not match.
    EXPECT_EQ(in.getChar(), (u8)plain[n - 7]) << what;
}

TEST(PodCompressed, EveryTypeReadsBackThroughSeeks)
{
    const std::string plain = asset(9000, 3);
    // Version 3 is left out because its writer takes uncompressed entries only.
    for (int version : { 4, 5 }) {
        CScopedDiscRoot disc;
        std::vector<SPodFixtureEntry> entries;
        for (int type = 0; type < kCompressionTypeCount; type++)
            entries.push_back({ "packed\\type" + std::to_string(type) + ".bin", plain, type });
        disc.addFile("C.POD", makePod(version, entries));
        CScopedPodSystem system;
        char error[kPodErrorSize];
        ASSERT_TRUE(system.pods().mountPodSet("C.POD", error, false)) << error;
        for (int type = 0; type < kCompressionTypeCount; type++) {
            std::string name = "packed\\type" + std::to_string(type) + ".bin";
            SFileInfo info = {};
            info.setName(nullptr, name.c_str());
            ASSERT_TRUE(getFileInfo(&info));
            EXPECT_EQ(info.compressionType, type);
            // The lookup reports the unpacked size, whatever the entry takes up in the archive.
            EXPECT_EQ(info.uncompressedSize, (int)plain.size());
            std::string what = "version " + std::to_string(version) + " type " + std::to_string(type);
            expectSeeksRead(name.c_str(), plain, what.c_str());
        }
    }
}

TEST(PodCompressed, CompressedFilesReadBackThroughSeeks)
{
    const std::string plain = asset(7000, 11);
    CScopedDiscRoot disc;
    // Starts at 1, since type 0 means uncompressed. Each round writes the same file again with the
    // next type.
    for (int type = 1; type < kCompressionTypeCount; type++) {
        COutStreamMemory out;
        ASSERT_TRUE(writeCompressedFile(type, plain.data(), (int)plain.size(), out));
        disc.addFile("doc.bin.kvz", std::string((const char*)out.getBuffer(), out.getSize()));
        SFileInfo info = {};
        info.setName(nullptr, "doc.bin");
        ASSERT_TRUE(getKVZFileInfo(&info, getLocalFileInfo)) << type;
        EXPECT_EQ(info.compressionType, type);
        CInStreamFile in;
        // Opens from the information already found, without another lookup. Positions count in the
        // unpacked contents, so 0 is the first plain byte and not the header.
        ASSERT_TRUE(in.open(info, eFileModeBinary));
        std::string buffer(plain.size(), '\0');
        struct SStep { int at; int length; };
        // Jumps ahead, goes back, reads the last ten bytes (6990 + 10 = 7000) and then everything.
        // The numbers belong to the length given to asset() above.
        for (SStep s : { SStep{ 3000, 500 }, SStep{ 100, 20 }, SStep{ 6990, 10 }, SStep{ 0, 7000 } }) {
            ASSERT_EQ(in.seek(s.at, 0), 1);
            ASSERT_EQ(in.read(&buffer[0], s.length), s.length) << type << " at " << s.at;
            EXPECT_EQ(buffer.substr(0, s.length), plain.substr(s.at, s.length)) << type << " at " << s.at;
        }
    }
}

TEST(PodWriter, RefusesWhatCannotBeRead)
{
    std::string error;
    CPodWriter v3(3);
    EXPECT_FALSE(v3.addFile("a.bin", "x", 1, eCompressionLZW, error));
    EXPECT_TRUE(v3.addFile("a.bin", "x", 1, 0, error));
    // Names that differ only in case are the same entry to a lookup, so the second one could not
    // be reached and is refused.
    EXPECT_FALSE(v3.addFile("A.BIN", "y", 1, 0, error));
    EXPECT_EQ(error, "'A.BIN' is in the archive twice");
    EXPECT_FALSE(v3.addFile("", "y", 1, 0, error));
    CPodWriter v4(4);
    EXPECT_FALSE(v4.addFile("b.bin", "x", 1, 11, error));
    // A refused file leaves the archive as it was: of the four tries with version 3 one was added.
    EXPECT_EQ(v3.getEntryCount(), 1);
}

} // namespace
