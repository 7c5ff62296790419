// A level's cinematic event lists: the text of a cinematic's block, the
// set-up of its events, rewinding, the memory report and freeing.

#include <gtest/gtest.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "framework/entity_class.h"
#include "gamebase/cinemat.h"
#include "support/test_support.h"

namespace {

// An event class for a registry of the test's own: its set-up fails when
// asked to.
class CTestEvent : public CCinematEventBase {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CTestEvent); }
    int execute() override { return kCinematEventDone; }
    bool setup(CCinemat* owner, int index) override
    {
        setupIndex = index;
        return !failSetup;
    }
    static CEntityClassType classType;
    static bool failSetup;
    int setupIndex = -1;
};

CEntityClassType CTestEvent::classType("CTestEvent", &CTestEvent::CreateFunc, nullptr, 1,
                                       &CCinematEventBase::classType, sizeof(CTestEvent));
bool CTestEvent::failSetup;

// Reads the body of a cinematic named "Intro" (its block already opened) as
// the level reader does; the error text, "" on success.
std::string readIntro(CCinemat& cinemat, const std::string& body)
{
    const std::string text = "<Intro>\n" + body + "</Intro>\n";
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    DynamicString error;
    cinemat.setName("Intro");
    if (!reader.beginBlock("Intro", error))
        return "no block";
    if (!cinemat.readText(reader, error))
        return (const char*)error;
    return reader.endBlock(error) ? "" : "the block's end was not left";
}

TEST(CinematEventList, ReadsItsProperties)
{
    struct SCase {
        const char* body;
        const char* error;
        float duration;
        const char* skip;
        int events;
    } const kCases[] = {
        { "<properties>\nduration = 4.5\nskipSubroutine = skipIntro\nnumEvents = 0\n</properties>\n", "", 4.5f,
          "skipIntro", 0 },
        // The flag is read and not kept: the duration is what was read.
        { "<properties>\nautoComputeDurationBasedOnLastEvent = 1\npreviewSetupSubroutine = x\n</properties>\n", "",
          0.0f, "", 0 },
        { "<properties>\nnumEvents = 3\n</properties>\n", "", 0.0f, "", 3 },
        { "duration = 1\n", "Unknown Cinemat Property", 0.0f, "", 0 },
        { "<properties>\nspeed = 1\n</properties>\n", "Unknown Cinemat Property", 0.0f, "", 0 },
        { "<properties>\nnumEvents = -1\n</properties>\n", "Invalid event count -1 (at most 8000)", 0.0f, "", 0 },
        { "<properties>\nnumEvents = 2000000000\n</properties>\n", "Invalid event count 2000000000 (at most 8000)",
          0.0f, "", 0 },
        // No class is in the event registry, not even the script event's.
        { "<properties>\nnumEvents = 1\n</properties>\n<CCinematEventScript>\n</CCinematEventScript>\n",
          "Can't create entity of unknown class type: CCinematEventScript", 0.0f, "", 1 },
    };
    for (const SCase& c : kCases) {
        CCinemat cinemat;
        EXPECT_EQ(readIntro(cinemat, c.body), c.error) << c.body;
        if (c.error[0])
            continue;
        EXPECT_EQ(cinemat.getDuration(), c.duration) << c.body;
        EXPECT_STREQ(cinemat.getSkipSubroutine(), c.skip) << c.body;
        EXPECT_EQ(cinemat.getEventCount(), c.events) << c.body;
    }
}

TEST(CinematEventList, LongNamesFail)
{
    CCinemat cinemat;
    EXPECT_EQ(readIntro(cinemat, "<properties>\nskipSubroutine = " + std::string(64, 'x') + "\n</properties>\n"),
              "Input value is too long. 63 characters allowed");
    const std::string longClass(33, 'E');
    const std::string error =
        readIntro(cinemat, "<properties>\nnumEvents = 1\n</properties>\n<" + longClass + ">\n</" + longClass + ">\n");
    EXPECT_EQ(error.find("Event class name length (" + longClass + ") too long expected 32 found 33 characters."), 0u)
        << error;
}

TEST(CinematEventList, AStrayEndEndsTheReadWithAnError)
{
    // The reader must not come back to the same end again and again.
    const std::string text = "<Outer>\n<Intro>\n</Intro>\n</Outer>\n";
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    DynamicString error;
    ASSERT_TRUE(reader.beginBlock("Outer", error));
    CCinemat cinemat;
    cinemat.setName("Other");
    ASSERT_TRUE(reader.beginBlock("Intro", error));
    EXPECT_FALSE(cinemat.readText(reader, error));
    EXPECT_STREQ((const char*)error, "Unexpected end of block (Intro) in cinemat Other");
}

// The events of a cinematic come from the event registry, which the test
// points at its own for a while.
class CinematEvents : public testing::Test {
protected:
    void SetUp() override
    {
        saved = gCinematEventRegistry;
        registry.registerEntityClassType(&CTestEvent::classType);
        gCinematEventRegistry = &registry;
        CTestEvent::failSetup = false;
    }
    void TearDown() override { gCinematEventRegistry = saved; }

    CEntityClassTypeRegistry registry{ 4 };
    CEntityClassTypeRegistry* saved = nullptr;
};

TEST_F(CinematEvents, FillTheirSlotsInOrderAndSetUpWithTheirIndex)
{
    CCinemat cinemat;
    const std::string events = "<properties>\nnumEvents = 3\nduration = 2\n</properties>\n"
                               "<CTestEvent>\n</CTestEvent>\n<CTestEvent>\n</CTestEvent>\n";
    ASSERT_EQ(readIntro(cinemat, events), "");
    ASSERT_EQ(cinemat.getEventCount(), 3);
    ASSERT_NE(cinemat.getEvent(0), nullptr);
    ASSERT_NE(cinemat.getEvent(1), nullptr);
    EXPECT_EQ(cinemat.getEvent(2), nullptr) << "a slot no block filled stays empty";

    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(cinemat.setup(error, warnings));
    EXPECT_EQ(static_cast<CTestEvent*>(cinemat.getEvent(1))->setupIndex, 1);
    CCaptureOutStream report;
    EXPECT_EQ(cinemat.getMemoryUsageReport(report, true), 2 * (int)sizeof(CTestEvent));
    EXPECT_EQ(report.text, "") << "the report is left to the caller";

    CTestEvent::failSetup = true;
    EXPECT_FALSE(cinemat.setup(error, warnings));
    EXPECT_STREQ((const char*)error, "Error setting up cinemat Intro");

    // Rewinding leaves everything else as it was.
    EXPECT_TRUE(cinemat.begin(error));
    EXPECT_TRUE(cinemat.end(error));
    EXPECT_EQ(cinemat.getCursor(), 0.0f);
    EXPECT_EQ(cinemat.getDuration(), 2.0f);

    cinemat.freeMemory();
    EXPECT_EQ(cinemat.getEventCount(), 0);
    EXPECT_STREQ(cinemat.getName(), "");
    EXPECT_EQ(cinemat.getDuration(), 0.0f);
    EXPECT_EQ(cinemat.getMemoryUsageReport(report, false), 0);
}

TEST_F(CinematEvents, NeverMoreThanNumEvents)
{
    CCinemat cinemat;
    const std::string events = "<properties>\nnumEvents = 1\n</properties>\n"
                               "<CTestEvent>\n</CTestEvent>\n<CTestEvent>\n</CTestEvent>\n";
    EXPECT_EQ(readIntro(cinemat, events), "More event blocks than numEvents (1) in cinemat Intro");
    EXPECT_EQ(cinemat.getEventCount(), 1);
}

} // namespace
