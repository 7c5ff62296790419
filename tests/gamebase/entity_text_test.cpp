/*
 * Carries entities to their text form and back: named properties inside a block that CWriter and
 * CReader open and close. The fixture sets up a game holding one named actor, door, so that a
 * handle written as text can be resolved to an actor on reading. Its helpers write an entity into
 * memory, read a block into another entity, and pick out the value of a single line. The tests use
 * them to pin how values are spelled, what reading accepts or refuses and with which error, and
 * where reading stops.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "actorbase/test_entities.h"
#include "gamebase/gamebase.h"
#include "support/entity_support.h"
#include "support/test_support.h"

namespace {

class CTextGame : public CGameBase {
public:
    void simulate() override {}
    void gameLoop() override {}
};

class EntityText : public testing::Test {
protected:
    void SetUp() override
    {
        CEveryProperty::initClass(nullptr);
        // Saved before the game is constructed, so TearDown can put back the pointer that was
        // there before this test once the game is gone.
        saved = gGameBase;
        game = std::make_unique<CTextGame>();
        // Named before it is listed, since a target in the text is looked up by actor name.
        door.setName("Door");
        game->addActorToList(&door);
    }
    void TearDown() override
    {
        game.reset();
        gGameBase = saved;
    }

    static std::string write(CEntity& entity)
    {
        COutStreamMemory out;
        DynamicString error;
        {
            // The inner scope ends the writer's life before the buffer is copied, so whatever its
            // destructor does comes first.
            CWriter writer(out);
            EXPECT_TRUE(writer.beginBlock("entity", error));
            EXPECT_TRUE(entity.writeText(writer, error)) << (const char*)error;
            EXPECT_TRUE(writer.endBlock(error));
        }
        // The size is passed explicitly, so the copy does not rely on the buffer ending in a zero.
        return std::string((const char*)out.getBuffer(), out.getSize());
    }
    // Reads the entity's block; false with the reason in error.
    static bool read(const std::string& text, CEntity& entity, String& error)
    {
        CInStreamMemory in(text.data(), (int)text.size());
        CReader reader(in);
        // The chain stops at the first step that fails, so error holds that step's reason and no
        // later step runs.
        return reader.beginBlock("entity", error) && entity.readText(reader, error) && reader.endBlock(error);
    }
    static std::string block(const std::string& lines) { return "<entity>\n" + lines + "</entity>\n"; }
    static std::string lineOf(const std::string& text, const char* name)
    {
        // The leading tab and the trailing " = " make the match cover a whole name: "open" gives
        // "\topen = " and cannot match the tail of a longer name.
        const std::string key = std::string("\t") + name + " = ";
        size_t at = text.find(key);
        if (at == std::string::npos)
            return "(absent)";
        at += key.size();
        // Without a newline after the value, find gives npos and the rest of the text is returned.
        return text.substr(at, text.find('\n', at) - at);
    }

    CGameBase* saved = nullptr;
    std::unique_ptr<CTextGame> game;
    CTriggerStandIn door;
};

TEST_F(EntityText, EveryTypeRoundTrips)
{
    CEveryProperty a;
    a.count = -42;
    // Above the signed 32-bit limit of 2147483647, so a detour through int would come back as
    // -294967296.
    a.mask = 4000000000u;
    a.speed = 2.5f;
    a.open = true;
    strcpy(a.label, "lamp");
    a.target = HActor(&door);
    a.note = "a note";
    a.pos = CVector(1.5f, -2.0f, 3.25f);
    a.orient = CEulerAngles(0.5f, -1.0f, 0.25f);
    a.onUse.setData("void door_open()");
    a.canUse.setData("true");
    a.model.setModelName("models\\lamp");
    a.skin.setModelName("guru");
    a.picture.setName("art\\lamp.tga");
    a.glow.type = 2;
    // The first number of a key is its time: the second key's 1.5 is read back below as
    // keys[1].time.
    a.glow.keys.add({ 0.0f, 1.0f, 0.5f, 0.25f, 0.0f });
    a.glow.keys.add({ 1.5f, 0.0f, 1.0f, 1.0f, 1.0f });
    a.levelSection = 3;
    const std::string text = write(a);

    CEveryProperty b;
    DynamicString error;
    // An assertion, because the comparisons below mean nothing after a failed read.
    ASSERT_TRUE(read(text, b, error)) << (const char*)error << "\n" << text;
    EXPECT_EQ(b.count, -42);
    EXPECT_EQ(b.mask, 4000000000u);
    EXPECT_EQ(b.speed, 2.5f);
    EXPECT_TRUE(b.open);
    EXPECT_STREQ(b.label, "lamp");
    EXPECT_EQ(b.target.ptr(), &door);
    EXPECT_STREQ(b.note, "a note");
    EXPECT_EQ(b.pos.x, 1.5f);
    EXPECT_EQ(b.pos.y, -2.0f);
    EXPECT_EQ(b.pos.z, 3.25f);
    // Angles are compared within 0.001, while the position must match exactly.
    EXPECT_NEAR(b.orient.pitch, 0.5f, 1e-3f);
    EXPECT_NEAR(b.orient.heading, -1.0f, 1e-3f);
    EXPECT_NEAR(b.orient.bank, 0.25f, 1e-3f);
    EXPECT_STREQ(b.onUse.getData(), "void door_open()");
    EXPECT_STREQ(b.canUse.getData(), "true");
    EXPECT_STREQ(b.model.getModelName(), "models\\lamp");
    EXPECT_STREQ(b.skin.getModelName(), "guru");
    EXPECT_STREQ(b.picture.getName(), "art\\lamp.tga");
    EXPECT_EQ(b.glow.type, 2);
    // The count must hold before keys[1] is indexed.
    ASSERT_EQ(b.glow.keys.n(), 2);
    EXPECT_EQ(b.glow.keys[1].time, 1.5f);
    EXPECT_EQ(b.glow.keys[1].b, 1.0f);
    EXPECT_STREQ(b.line.getTag(), "");
    // Flag 2: never written, so never read back.
    EXPECT_EQ(lineOf(text, "levelSection"), "(absent)");
    EXPECT_EQ(b.levelSection, 0);
    EXPECT_EQ(text.find("placement"), std::string::npos) << "markers have no text";
    // Position 0 means the text starts this way, which pins the property order and the single tab
    // of indentation.
    EXPECT_EQ(text.find("<entity>\n\tcount = -42\n\tmask = 4000000000\n"), 0u) << text;
}

TEST_F(EntityText, ValuesAsWritten)
{
    // Speeds are written with at most two decimals and without trailing zeros: 3.14159 gives 3.14,
    // and 1.005 rounds to 1.00 and becomes 1. A negative value that rounds to zero loses its sign,
    // as -0.001 shows.
    struct SCase {
        float speed;
        bool open;
        const char* speedText;
    } const kCases[] = {
        { 1.005f, false, "1" },
        { 3.14159f, true, "3.14" },
        { -0.0f, false, "0" },
        { -0.001f, false, "0" },
        { 100.0f, true, "100" },
        { -2.5f, false, "-2.5" },
    };
    for (const SCase& c : kCases) {
        CEveryProperty a;
        a.speed = c.speed;
        a.open = c.open;
        const std::string text = write(a);
        EXPECT_EQ(lineOf(text, "speed"), c.speedText) << c.speed;
        EXPECT_EQ(lineOf(text, "open"), c.open ? "1" : "0");
    }
}

TEST_F(EntityText, ValuesAsRead)
{
    // A flag is true for values above zero, so 2 sets it and -1 does not. The last case puts a
    // nested block between two properties: count before it and open after it must both be taken.
    struct SCase {
        const char* lines;
        bool ok;
        bool open;
        int count;
        const char* error;
    } const kCases[] = {
        { "\topen = -1\n", true, false, 0, "" },
        { "\topen = 2\n", true, true, 0, "" },
        { "\topen = 1\n", true, true, 0, "" },
        { "\topen = 0\n", true, false, 0, "" },
        { "\tCOUNT = 7\n", true, false, 7, "" },                     // names ignore case
        { "\tcolour = red\n\tcount = 5\n", true, false, 5, "" },      // not ours: skipped
        { "\tcount = five\n", false, false, 0, "Failed to parse input string" },
        { "\tlabel = toolongtext\n", false, false, 0, "Input value is too long. 7 characters allowed" },
        { "\ttarget = Window\n", false, false, 0, "Failed to find actor (Window)" },
        { "\tpos = 1, nan, 2\n", false, false, 0, "Invalid vector" },
        { "\tcount = 3\n\t<extras>\n\t\tx = 1\n\t</extras>\n\topen = 1\n", true, true, 3, "" },
    };
    for (const SCase& c : kCases) {
        CEveryProperty e;
        DynamicString error;
        bool ok = false;
        // The report is captured as well as the result, because a skipped block is announced there
        // and not through error.
        std::string report = captureReport([&] { ok = read(block(c.lines), e, error); });
        EXPECT_EQ(ok, c.ok) << c.lines << (const char*)error;
        if (c.ok) {
            EXPECT_EQ(e.open, c.open) << c.lines;
            EXPECT_EQ(e.count, c.count) << c.lines;
        } else {
            EXPECT_STREQ(error, c.error) << c.lines;
        }
        // Compares two truths, so the message must appear for the case with a nested block and
        // must be absent from the others.
        EXPECT_EQ(report.find("Ignoring block named (extras)") != std::string::npos,
                  strstr(c.lines, "<extras>") != nullptr)
            << report;
    }
}

TEST_F(EntityText, ReadingStopsAtTheBlockEnd)
{
    const std::string text = "<entity>\n\tcount = 1\n</entity>\n<next>\n</next>\n";
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    DynamicString error;
    CEveryProperty e;
    ASSERT_TRUE(reader.beginBlock("entity", error));
    // readText leaves the closing line for endBlock. If it consumed more, the next block could not
    // be opened from the same stream.
    ASSERT_TRUE(e.readText(reader, error));
    EXPECT_TRUE(reader.endBlock(error));
    EXPECT_TRUE(reader.beginBlock("next", error)) << (const char*)error;
    EXPECT_EQ(e.count, 1);
}

TEST_F(EntityText, TypesWithoutTextFail)
{
    CEntityClassType odd("COdd", nullptr, nullptr, 1, &CEntity::classType, sizeof(CPlainEntity));
    odd.add(CEntityProperty::eRawBytes, "", "blob", 0, true, 4);
    // Returns the type handed to it, which lets one entity present a property table built inside
    // the test. The table is declared first and therefore outlives the entity.
    class COdd : public CPlainEntity {
    public:
        explicit COdd(const CEntityClassType* type) : type(type) {}
        const CEntityClassType* getClassType() const override { return type; }
        const CEntityClassType* type;
    } entity(&odd);
    DynamicString error;
    CInStreamMemory in("1\n", 2);
    EXPECT_FALSE(entity.readPropertyText("blob", in, error));
    EXPECT_STREQ(error, "Some one forgot to handle one of the new types. Please report!");
    COutStreamMemory out;
    CWriter writer(out);
    writer.beginBlock("entity", error);
    EXPECT_FALSE(entity.writeText(writer, error));
    EXPECT_STREQ(error, "Some one forgot to handle one of the new types. Please report!");
    // The write failed inside the property, so the property is closed before the block around it.
    writer.endProperty(error);
    writer.endBlock(error);
}

} // namespace
