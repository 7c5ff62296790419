/*
 * Loads small fonts through the font cache from a temporary disc root and checks sharing,
 * eviction, reports and shutdown. Loading a name again, in any letter case, returns the same entry
 * with one more reference, and each load must be matched by a removeReference before kill. The
 * fixture keeps that balance by noting every successful load in held and releasing those at the
 * end. Tests that release a font themselves must take it out of held first.
 */
#include "render/resources/font_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "support/disc_support.h"
#include "support/font_support.h"
#include "support/test_support.h"

namespace {

class FontCache : public testing::Test {
protected:
    void SetUp() override
    {
        // Seventeen fonts, one more than the cache can store, so that the last one needs another's
        // place.
        for (int i = 0; i < 17; i++)
            disc.addFile("data/f" + std::to_string(i) + ".fnt", fontFileV3({ { "a", 0, 0, 0, 10, 10, 0 } }));
        disc.addFile("data/broken.fnt", "// font\n9\n");
        CFontCache::init();
    }
    void TearDown() override
    {
        // References go before kill, which is fatal while a font is still held.
        for (CBitFontCacheEntry* f : held)
            CFontCache::removeReference(f);
        CFontCache::kill();
    }
    CBitFontCacheEntry* load(const std::string& name, std::string* error = nullptr)
    {
        DynamicString reason;
        CStrList warnings;
        CBitFontCacheEntry* f = CFontCache::load(name.c_str(), reason, warnings);
        if (f)
            held.push_back(f);
        if (error)
            *error = (const char*)reason;
        return f;
    }

    CScopedDiscRoot disc;
    std::vector<CBitFontCacheEntry*> held;
};

TEST_F(FontCache, SharesFontsByName)
{
    CBitFontCacheEntry* a = load("f1.fnt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->referenceCount, 1);
    EXPECT_EQ(load("F1.FNT"), a) << "names compare ignoring case";
    EXPECT_EQ(a->referenceCount, 2);
    EXPECT_EQ(a->getTextWidth("aa"), 21.0f);
    std::string error;
    EXPECT_EQ(load("missing.fnt", &error), nullptr);
    EXPECT_EQ(error, "Can't open missing.fnt");
    EXPECT_EQ(load("broken.fnt", &error), nullptr);
    EXPECT_EQ(error, "broken.fnt is corrupt");
    EXPECT_EQ(load(std::string(64, 'x'), &error), nullptr);
    EXPECT_EQ(error, "Font name " + std::string(64, 'x') + " is too long");
    EXPECT_EQ(CFontCache::getCount(), 1);

    CBitFontCacheEntry* b = load("f2.fnt");
    // From here the test releases its fonts itself; without this TearDown would release them a
    // second time.
    held.clear();
    // f1.fnt was loaded twice and needs two releases before removeUnused may drop it.
    CFontCache::removeReference(a);
    CFontCache::removeReference(a);
    const std::string report = captureReport([] { CFontCache::removeUnused(true); });
    EXPECT_NE(report.find("FONT: 1 fonts still in use, left in cache\n"), std::string::npos) << report;
    EXPECT_NE(report.find("f2.fnt   (x 1)\n"), std::string::npos) << report;
    EXPECT_EQ(CFontCache::getCount(), 1);
    EXPECT_EQ(b->cacheIndex, 0) << "kept fonts move to the front";
    CFontCache::removeReference(b);
}

TEST_F(FontCache, MakesRoomOnlyFromUnusedFonts)
{
    for (int i = 0; i < CFontCache::kMaxFonts; i++)
        ASSERT_NE(load("f" + std::to_string(i) + ".fnt"), nullptr);
    std::string error;
    EXPECT_EQ(load("f16.fnt", &error), nullptr);
    EXPECT_EQ(error, "Font cache full. The cache can store a maximum of 16 fonts.");
    CFontCache::removeReference(held[3]);
    // The reference is already given back, so the entry leaves held too. Its font, f3.fnt, is now
    // the only one that can be evicted.
    held.erase(held.begin() + 3);
    EXPECT_NE(load("f16.fnt"), nullptr) << "a font no one holds makes room";
    EXPECT_EQ(CFontCache::getCount(), 16);
}

TEST_F(FontCache, ReportsMemory)
{
    load("f2.fnt");
    load("f1.fnt");
    CCaptureOutStream out;
    CFontCache::memoryUsageReport(out, true);
    // The name is padded to 45 columns and the size is right-aligned in the next 10.
    const std::string row = std::string("f1.fnt") + std::string(39, ' ') + "     32752\n";
    EXPECT_NE(out.text.find(row), std::string::npos) << out.text;
    EXPECT_LT(out.text.find("f1.fnt"), out.text.find("f2.fnt")) << "sorted by name";
    EXPECT_NE(out.text.find("TOTAL for 2 fonts"), std::string::npos);
    CCaptureOutStream brief;
    CFontCache::memoryUsageReport(brief, false);
    // Two fonts of 32752 bytes make 65504, and 65504 / 1024 = 63.97 is shown as 64.0K.
    EXPECT_EQ(brief.text, "2 fonts: 64.0K\n");
}

TEST(FontCacheDeathTest, AFontLeftAtShutDownIsFatal)
{
    CScopedDiscRoot disc;
    disc.addFile("data/f.fnt", fontFileV3({ { "a", 0, 0, 0, 10, 10, 0 } }));
    // The statement runs in a child process, so the cache it leaves behind does not reach the
    // other tests.
    EXPECT_DEATH(
        {
            CFontCache::init();
            DynamicString error;
            CStrList warnings;
            CFontCache::load("f.fnt", error, warnings);
            CFontCache::kill();
        },
        "1 font left in the fnt cache.  See debug output for more info.");
}

} // namespace
