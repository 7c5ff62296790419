/*
 * Checks the path of subtitles from a binary set file, through a shared cache, to the line shown
 * at a given time. The fixture writes set files to a scoped disc root; instances ask the cache for
 * a set by name, and update then picks the current line. The cache is static state, so the fixture
 * opens it before a test and closes it afterwards. The last tests feed bytes straight to a set,
 * covering truncated data, an oversized count and a wrong version.
 */
#include "core/text/subtitle.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "support/disc_support.h"
#include "support/subtitle_support.h"

namespace {

typedef SSubtitleFixtureLine SLine;

// Version 3 is the one loadBinary accepts; the death test passes 2 to be refused.
std::string subtitleFile(const std::vector<SLine>& lines, u32 version = 3)
{
    return subtitleSetFile(lines, version);
}

class Subtitles : public testing::Test {
protected:
    void SetUp() override
    {
        // The language is set before init, because the cache works in the language current at that
        // point.
        setCurrentLanguage(eLanguageEnglish);
        CSubtitleCache::init();
    }
    // Instances are locals of the test bodies, so they have released their sets by the time kill
    // runs.
    void TearDown() override { CSubtitleCache::kill(); }

    void addSet(const char* name, const std::vector<SLine>& lines)
    {
        disc.addFile(std::string("data/subtitle/") + name + ".subb", subtitleFile(lines));
    }

    CScopedDiscRoot disc;
    CStrList warnings;
};

TEST_F(Subtitles, LinesAreTimedHalfOpen)
{
    addSet("intro", { { "first", 1.0f, 3.0f }, { "second", 3.0f, 5.0f } });
    CSubtitleSetInstance instance;
    DynamicString err;
    // The set is stored as "intro", so the extension in the requested name must not count.
    ASSERT_TRUE(instance.cache("intro.cinemat", err, warnings)) << (const char*)err;
    // Starting at -1 shows that getCurrentText really writes 0 when no line is current.
    float duration = -1;
    EXPECT_FALSE(instance.update(0.5f));
    EXPECT_EQ(instance.getCurrentText(&duration), nullptr);
    EXPECT_EQ(duration, 0.0f);

    struct SStep {
        float time;
        bool changed;
        const char* text;
    } const kSteps[] = {
        { 1.0f, true, "first" }, { 2.9f, false, "first" }, { 3.0f, true, "second" },
        { 5.0f, true, nullptr }, { 6.0f, false, nullptr },
    };
    // update reports a change of line, not whether one is showing: at 3.0 "first" has ended and
    // "second" begins, at 5.0 the change is to no line, and at 6.0 nothing changes. Both lines
    // last 2 seconds.
    for (const SStep& s : kSteps) {
        EXPECT_EQ(instance.update(s.time), s.changed) << s.time;
        const char* text = instance.getCurrentText(&duration);
        if (s.text) {
            EXPECT_STREQ(text, s.text) << s.time;
            EXPECT_EQ(duration, 2.0f);
        } else {
            EXPECT_EQ(text, nullptr) << s.time;
        }
    }
}

TEST_F(Subtitles, TheCacheLanguageIsKept)
{
    addSet("intro", { { "hello", 0.0f, 1.0f } });
    setCurrentLanguage(eLanguageFrench);
    // SetUp already ran init under English, so it runs again to take up French. Text slot 0 then
    // stays empty in the loaded set.
    CSubtitleCache::init();
    CSubtitleSetInstance instance;
    DynamicString err;
    ASSERT_TRUE(instance.cache("intro", err, warnings));
    instance.update(0.5f);
    EXPECT_STREQ(instance.getCurrentText(nullptr), "fr:hello");
    EXPECT_TRUE(instance.getSet()->lines[0].text[0].isEmpty());
}

TEST_F(Subtitles, InstancesShareOneSet)
{
    addSet("intro", { { "a", 0.0f, 1.0f } });
    DynamicString err;
    {
        CSubtitleSetInstance a, b;
        ASSERT_TRUE(a.cache("intro", err, warnings));
        ASSERT_TRUE(b.cache("INTRO", err, warnings));
        EXPECT_EQ(a.getSet(), b.getSet());
        EXPECT_EQ(a.getSet()->refCount, 2);
        EXPECT_EQ(CSubtitleCache::cacheUsedCount, 1);
        // The set stays cached because b still refers to it. The end of the scope releases b, and
        // must not release a a second time.
        a.freeMemory();
        EXPECT_EQ(CSubtitleCache::cacheUsedCount, 1);
    }
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 0);

    CSubtitleSetInstance missing;
    EXPECT_FALSE(missing.cache("absent", err, warnings));
    EXPECT_STREQ(err, "CSubtitleSet - unable to open file absent");
    EXPECT_EQ(missing.getSet(), nullptr);
    // A failed load must leave no entry behind in the cache.
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 0);
}

TEST_F(Subtitles, CacheHoldsThirtyTwoSets)
{
    for (int i = 0; i < 33; i++)
        addSet(("set" + std::to_string(i)).c_str(), { { "x", 0.0f, 1.0f } });
    CSubtitleSetInstance instances[33];
    DynamicString err;
    for (int i = 0; i < 32; i++)
        ASSERT_TRUE(instances[i].cache(("set" + std::to_string(i)).c_str(), err, warnings));
    // All 32 sets are still referenced here, so nothing can be evicted and the request fails.
    EXPECT_FALSE(instances[32].cache("set32", err, warnings));
    EXPECT_STREQ(err, "Subtitle cache full. The cache can store a maximum of 32 files.");

    // A set loaded from a package and never referenced goes at the next clean-up,
    // which a full cache runs before giving up.
    instances[5].freeMemory();
    std::string bytes = subtitleFile({ { "packaged", 0.0f, 1.0f } });
    CInStreamMemory chunk(bytes.data(), (int)bytes.size());
    CSubtitleCache::packageHandler__sub(0, "packaged", chunk);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 32);
    // Freeing instance 5 left 31 sets and the package made it 32 again. Evicting the unreferenced
    // one makes room, so the same instance now succeeds and the count is back at 32.
    EXPECT_TRUE(instances[32].cache("set32", err, warnings)) << (const char*)err;
    EXPECT_EQ(CSubtitleCache::findCached("packaged"), nullptr);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 32);
    // Eviction must leave the list without gaps, with each set's cacheIndex matching its position.
    for (int i = 0; i < CSubtitleCache::cacheUsedCount; i++)
        EXPECT_EQ(CSubtitleCache::cacheList[i]->cacheIndex, i);
}

TEST_F(Subtitles, DamagedSetsAreRefused)
{
    std::string good = subtitleFile({ { "line one", 1.0f, 2.0f }, { "line two", 2.0f, 3.0f } });
    // Every cut of the file short of its end is refused.
    for (size_t cut = 0; cut < good.size(); cut++) {
        CSubtitleSet set;
        CInStreamMemory in(good.data(), (int)cut);
        DynamicString err;
        EXPECT_FALSE(set.loadBinary(in, err)) << cut;
        EXPECT_FALSE(err.isEmpty());
        // A load that fails partway must not leave the lines it had already read.
        EXPECT_EQ(set.lines.n(), 0);
    }
    // A count far beyond the data ends in a short read.
    std::string huge = good;
    size_t countAt = 4 + 16 + 11 + 16 + 1;
    // The offset sums to 48, already a multiple of 4, so rounding leaves it there. Byte 51 is the
    // count's high byte, and 0x7F makes the count huge yet still positive as a signed int.
    countAt = (countAt + 3) / 4 * 4;
    huge[countAt + 3] = '\x7F';
    CSubtitleSet set;
    CInStreamMemory in(huge.data(), (int)huge.size());
    DynamicString err;
    EXPECT_FALSE(set.loadBinary(in, err));
}

TEST(SubtitlesDeathTest, WrongVersionIsFatal)
{
    // The bytes hold no lines, since the version alone must stop the load. The expected text is
    // matched against the child's stderr, so the err argument is not used.
    std::string bytes = subtitleFile({}, 2);
    EXPECT_EXIT(
        {
            CSubtitleSet set;
            CInStreamMemory in(bytes.data(), (int)bytes.size());
            set.loadBinary(in, gIgnoreErrMsg);
        },
        testing::ExitedWithCode(kHostExitFatal), "CSubtitleSet::loadBinary - Bad version 2 must be 3");
}

} // namespace
