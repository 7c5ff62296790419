/*
 * Checks that property values survive being written as text and read back, and holds the readers
 * and writers to exact texts, limits and error messages. The round trip runs a table of write and
 * read pairs through CWriter and CReader, with each value inside a block. The later tests mostly
 * hand a short text straight to one reader. Actor handles are stored by name and looked up through
 * the global gGameBase, so the tests that use them need a game object installed there with its
 * actors listed.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>

#include "animation/dfm_instance.h"
#include "actorbase/actor_base.h"
#include "core/io/woxstream_memory.h"
#include "core/math/vector.h"
#include "core/text/reader_writer.h"
#include "core/text/text_depot.h"
#include "framework/eventobj.h"
#include "gamebase/gamebase.h"
#include "render/resources/keyframed_argb.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_struct.h"

namespace {

// One property type: how to write a value into a property stream and how to
// read it back and compare it.
struct SPropertyType {
    // Serves both as the property's tag in the written text and as the label in failure messages.
    const char* name;
    // Gives nonzero on success. The functions capture the test's local values by reference, so a
    // table of them must not outlive that test.
    std::function<int(COutStream&, String&)> write;
    std::function<bool(CInStream&, String&)> readBack;   // true when read and equal
};

// A game object with a level of named actors, made the current one for the
// life of the fixture.
class CLevelGame : public CGameBase {
public:
    // The old pointer is saved before the global is overwritten, and the destructor puts it back.
    // Nested games must therefore end in the reverse order of their making, as locals do.
    CLevelGame() : saved(gGameBase) { gGameBase = this; }
    ~CLevelGame() override { gGameBase = saved; }
    // The overrides do nothing, since the tests need only the actor list and the global pointer,
    // not a running game.
    int init() override { return 1; }
    int run() override { return 0; }
    void kill() override {}
    void simulate() override {}
    void gameLoop() override {}

private:
    CGameBase* saved;
};

// Puts the value inside a block named entity, the same name the reading side must open. Failures
// are reported but do not stop the function, so the caller gets whatever text was made.
std::string writeProperty(const SPropertyType& type)
{
    COutStreamMemory out;
    CWriter w(out);
    DynamicString err;
    EXPECT_TRUE(w.beginBlock("entity", err));
    COutStream* s = w.beginProperty(type.name, err);
    // The stream is tested first, so a property that could not be opened fails the check instead
    // of passing a null stream to the writer.
    EXPECT_TRUE(s && type.write(*s, err)) << type.name << ": " << (const char*)err;
    EXPECT_TRUE(w.endProperty(err)) << type.name << ": " << (const char*)err;
    EXPECT_TRUE(w.endBlock(err));
    // The text is copied out by size, because the buffer belongs to a stream that ends with this
    // function.
    return std::string((const char*)out.getBuffer(), out.getSize());
}

TEST(PropertyValues, EveryTypeRoundTrips)
{
    const int anInt = -123456;
    // Larger than the greatest signed int, so a reader that went through int would not give it
    // back.
    const unsigned anUnsigned = 4000000000u;
    // Exact in binary and within two decimals, which is why the read side may compare with ==.
    const float aFloat = -3.25f;
    const bool aBool = true;
    const char* const aCString = "a text with spaces, commas and \\ slashes";
    // The spaces at both ends are part of the value and must not be trimmed on the way.
    FastString aString("  padded  ");
    // The third component has more decimals than the text keeps: it is written as 0.33 and must
    // come back as exactly that.
    CVector aVector(1, -2.5f, 0.33333f);
    CEulerAngles someAngles(1.5707964f, -0.7853982f, 0.5235988f);   // 90, -45, 30 degrees
    CModelInstance aModel;
    aModel.setModelName("props\\crate");
    CDeformableModelInstance aSkinned;
    aSkinned.setModelName("guru");
    textureStruct aTexture;
    aTexture.setName("ui\\Interface\\LoadingScreen.tga");
    CTextDepotTag aTag;
    aTag.importTextForTag(FastString(""));
    // Declared before the actors, so they are destroyed while the game that lists them still
    // exists.
    CLevelGame level;
    CActor door, lift;
    door.setName("Door01");
    lift.setName("Lift");
    // A handle is written as a name, so both actors must be in the list for the reader to find one
    // again. Lift comes second, so an answer that just took the first actor would be wrong.
    level.addActorToList(&door);
    level.addActorToList(&lift);
    HActor anActor(&lift);
    HActor noActor;
    CEventCommand aCommand("void <actor>_onBreak(@CActor actor)", 4);
    aCommand.setData("void door_onBreak(@CActor actor)");
    CEventCondition aCondition("bool <actor>_canOpen(@CActor actor)", 8);
    aCondition.setData("TRUE");
    CKeyFramedARGB aTrack;
    aTrack.type = 2;
    // A key is five numbers. Those used here are exact in binary and need at most two decimals, so
    // the text loses nothing.
    aTrack.keys.add({ 0.0f, 1.0f, 0.0f, 0.0f, 0.0f });
    aTrack.keys.add({ 0.5f, 1.0f, 0.25f, 0.5f, 0.75f });
    aTrack.keys.add({ 1.25f, 0.5f, 1.0f, 1.0f, 1.0f });

    const SPropertyType kTypes[] = {
        { "int", [&](COutStream& o, String& e) { return CRWBase::writeText_int(o, &anInt, e); },
          [&](CInStream& i, String& e) { int v; return CRWBase::readText_int(i, &v, e) && v == anInt; } },
        { "unsigned", [&](COutStream& o, String& e) { return CRWBase::writeText_unsigned(o, &anUnsigned, e); },
          [&](CInStream& i, String& e) { unsigned v; return CRWBase::readText_unsigned(i, &v, e) && v == anUnsigned; } },
        { "float", [&](COutStream& o, String& e) { return CRWBase::writeText_float(o, &aFloat, e); },
          [&](CInStream& i, String& e) { float v; return CRWBase::readText_float(i, &v, e) && v == aFloat; } },
        { "bool", [&](COutStream& o, String& e) { return CRWBase::writeText_bool(o, &aBool, e); },
          [&](CInStream& i, String& e) { bool v = false; return CRWBase::readText_bool(i, &v, e) && v; } },
        { "cstring", [&](COutStream& o, String& e) { return CRWBase::writeText_cstring(o, aCString, e); },
          [&](CInStream& i, String& e) {
              // The limit passed to the reader leaves out the closing zero, so a limit of 64 needs
              // 65 bytes.
              char v[65];
              return CRWBase::readText_cstring(i, v, 64, e) && strcmp(v, aCString) == 0;
          } },
        { "String", [&](COutStream& o, String& e) { return CRWBase::writeText_String(o, &aString, e); },
          [&](CInStream& i, String& e) {
              DynamicString v;
              return CRWBase::readText_String(i, &v, e) && strcmp(v, aString) == 0;
          } },
        { "CTextDepotTag", [&](COutStream& o, String& e) { return CRWBase::writeText_CTextDepotTag(o, &aTag, e); },
          [&](CInStream& i, String& e) {
              // The tag written was empty, so both the tag and the text it leads to must come back
              // empty.
              CTextDepotTag v;
              return CRWBase::readText_CTextDepotTag(i, &v, e) && v.getTag().isEmpty() && *v.getText() == 0;
          } },
        { "CVector", [&](COutStream& o, String& e) { return CRWBase::writeText_CVector(o, &aVector, e); },
          [&](CInStream& i, String& e) {
              CVector v;
              return CRWBase::readText_CVector(i, &v, e) && v.x == 1.0f && v.y == -2.5f && v.z == 0.33f;
          } },
        { "CEulerAngles", [&](COutStream& o, String& e) { return CRWBase::writeText_CEulerAngles(o, &someAngles, e); },
          [&](CInStream& i, String& e) {
              // With true the text is taken as degrees and turned into radians. That conversion is
              // not exact, hence the tolerance.
              CEulerAngles v;
              return CRWBase::readText_CEulerAngles(i, &v, true, e) && fabsf(v.pitch - someAngles.pitch) < 1e-5f &&
                     fabsf(v.heading - someAngles.heading) < 1e-5f && fabsf(v.bank - someAngles.bank) < 1e-5f;
          } },
        { "CModelInstance", [&](COutStream& o, String& e) { return writeText_CModelInstance(o, &aModel, e); },
          [&](CInStream& i, String& e) {
              CModelInstance v;
              return readText_CModelInstance(i, &v, e) && strcmp(v.getModelName(), "props\\crate") == 0;
          } },
        { "CDFMInstance", [&](COutStream& o, String& e) { return writeText_CDFMInstance(o, &aSkinned, e); },
          [&](CInStream& i, String& e) {
              CDeformableModelInstance v;
              return readText_CDFMInstance(i, &v, e) && strcmp(v.getModelName(), "guru") == 0;
          } },
        { "textureStruct", [&](COutStream& o, String& e) { return writeText_textureStruct(o, &aTexture, e); },
          [&](CInStream& i, String& e) {
              textureStruct v;
              v.slot = 7;   // a name read in is looked up again
              return readText_textureStruct(i, &v, e) && strcmp(v.name, aTexture.name) == 0 && v.slot == 0;
          } },
        { "HActor", [&](COutStream& o, String& e) { return writeText_HActor(o, &anActor, e); },
          [&](CInStream& i, String& e) {
              // Starts on the other actor, so a reader that reports success without setting the
              // handle is caught.
              HActor v(&door);
              return readText_HActor(i, &v, e) && v.ptr() == &lift;
          } },
        { "HActor_null", [&](COutStream& o, String& e) { return writeText_HActor(o, &noActor, e); },
          [&](CInStream& i, String& e) {
              // Starts on a real actor, because the empty text must clear a handle and not merely
              // leave it alone.
              HActor v(&door);
              return readText_HActor(i, &v, e) && v.isNull() && v.ptr() == nullptr;
          } },
        { "CEventCommand", [&](COutStream& o, String& e) { return writeText_CEventCommand(o, &aCommand, e); },
          [&](CInStream& i, String& e) {
              // Reading brings back the text but binds it to nothing, so the kind must be unbound.
              CEventCommand v("", 4);
              return readText_CEventCommand(i, &v, e) && strcmp(v.getData(), aCommand.getData()) == 0 &&
                     v.getKind() == eEventUnbound;
          } },
        { "CEventCondition",
          [&](COutStream& o, String& e) { return writeText_CEventCondition(o, &aCondition, e); },
          [&](CInStream& i, String& e) {
              CEventCondition v("", 8);
              return readText_CEventCondition(i, &v, e) && strcmp(v.getData(), "TRUE") == 0;
          } },
        { "CKeyFramedARGB", [&](COutStream& o, String& e) { return writeText_CKeyFramedARGB(o, &aTrack, e); },
          [&](CInStream& i, String& e) {
              CKeyFramedARGB v;
              // The counts are compared before the loop, which indexes both tracks by the same k.
              if (!readText_CKeyFramedARGB(i, &v, e) || v.type != aTrack.type || v.keys.n() != aTrack.keys.n())
                  return false;
              // Compares the keys bit by bit, with no tolerance.
              for (int k = 0; k < v.keys.n(); k++)
                  if (memcmp(&v.keys[k], &aTrack.keys[k], sizeof v.keys[k]) != 0)
                      return false;
              return true;
          } },
    };
    for (const SPropertyType& type : kTypes) {
        std::string text = writeProperty(type);
        CInStreamMemory in(text.data(), (int)text.size());
        CReader r(in);
        DynamicString err;
        ASSERT_TRUE(r.beginBlock("entity", err));
        CInStream* v = r.beginProperty(err);
        // Fatal on purpose: the stream is dereferenced on the next line.
        ASSERT_NE(v, nullptr) << type.name << ": " << (const char*)err;
        EXPECT_TRUE(type.readBack(*v, err)) << type.name << ": " << (const char*)err << "\n" << text;
        // A value can read back right and still leave the property or the block in a bad state, so
        // both closings are checked as well.
        EXPECT_TRUE(r.endProperty(err));
        EXPECT_TRUE(r.endBlock(err));
    }
}

TEST(PropertyValues, WrittenTexts)
{
    // The constructor takes pitch, heading and bank, while the text has heading first. So 90, -45
    // and 30 degrees are written as -45, 90, 30.
    CEulerAngles angles(1.5707964f, -0.7853982f, 0.5235988f);
    CVector vector(1, -2.5f, 0.33333f);
    COutStreamMemory out;
    DynamicString err;
    {
        // The writer's scope ends before the buffer is looked at, so the text is compared only
        // once the writer is completely done.
        CWriter w(out);
        EXPECT_TRUE(w.write_CEulerAngles("angles", &angles, err));
        EXPECT_TRUE(w.write_CVector("pos", &vector, err));
        bool yes = true;
        EXPECT_TRUE(w.write_bool("on", &yes, err));
    }
    EXPECT_EQ(std::string((const char*)out.getBuffer(), out.getSize()),
              "angles = -45, 90, 30\npos = 1, -2.5, 0.33\non = 1\n");
}

TEST(PropertyValues, FormatFloat)
{
    // Trailing zeros go only after the point, so 2.00 becomes 2 while 100 keeps its zeros. A small
    // negative such as -0.001 rounds to zero at two decimals and must lose its sign too.
    struct SCase {
        float value;
        const char* text;
    } const kCases[] = { { 1.5f, "1.5" }, { 2.0f, "2" }, { 100.0f, "100" }, { -0.001f, "0" }, { -3.25f, "-3.25" },
                         { 0.0f, "0" } };
    for (const SCase& c : kCases) {
        char buf[64];
        EXPECT_STREQ(formatFloat(buf, c.value, 2), c.text) << c.value;
    }
}

// Reads the value text with a reader function and answers whether it succeeded.
template <typename F>
bool readText(const char* text, F read, String& err)
{
    // The closing zero is not part of the stream, so an empty text is a stream with nothing in it.
    // The error string is not cleared here: a message from an earlier call stays unless the caller
    // resets it.
    CInStreamMemory in(text, (int)strlen(text));
    return read(in, err);
}

TEST(PropertyValues, ReadCases)
{
    DynamicString err;
    // Not every nonzero number is true: 2 is, but -1 is not.
    struct SBool {
        const char* text;
        bool value;
    } const kBools[] = { { "1", true }, { "0", false }, { "-1", false }, { "2", true } };
    for (const SBool& c : kBools) {
        // Starts as the opposite of the expected value, so the reader has to write it to pass.
        bool v = !c.value;
        EXPECT_TRUE(readText(c.text, [&](CInStream& i, String& e) { return CRWBase::readText_bool(i, &v, e); }, err));
        EXPECT_EQ(v, c.value) << c.text;
    }

    // An int is read as "%d" reads it, and a value outside an int is refused
    // rather than cut to 32 bits.
    struct SInt {
        const char* text;
        bool ok;
        int value;
    } const kInts[] = {
        { "", false, 0 },
        { "19", true, 19 },
        { " -7 and more", true, -7 },
        { "2147483647", true, 2147483647 },
        { "-2147483648", true, -2147483647 - 1 },
        { "2147483648", false, 0 },
        { "4294967315", false, 0 },   // 19 once cut to 32 bits
        { "-2147483649", false, 0 },
        { "123456789012345678901234567890", false, 0 },
        { "x1", false, 0 },
    };
    for (const SInt& c : kInts) {
        // A mark that shows whether the reader wrote: a refused text must leave the caller's value
        // as it was.
        int i = 12345;
        // Reset on each turn, because a successful read is expected to leave the message empty and
        // an earlier refusal would otherwise still show.
        err = "";
        EXPECT_EQ(c.ok, readText(c.text, [&](CInStream& in, String& e) { return CRWBase::readText_int(in, &i, e) != 0; }, err))
            << c.text;
        EXPECT_EQ(c.ok ? c.value : 12345, i) << c.text;
        EXPECT_STREQ(c.ok ? "" : "Failed to parse input string", err) << c.text;
    }

    CVector v;
    // Two numbers where three are needed count as a failed read. An infinite component is well
    // formed but refused for its value, with a message of its own.
    EXPECT_FALSE(readText("1, 2", [&](CInStream& in, String& e) { return CRWBase::readText_CVector(in, &v, e); }, err));
    EXPECT_STREQ(err, "Failed to read from input stream");
    EXPECT_FALSE(readText("1, inf, 2", [&](CInStream& in, String& e) { return CRWBase::readText_CVector(in, &v, e); }, err));
    EXPECT_STREQ(err, "Invalid vector");

    textureStruct t;
    // The two lengths sit on either side of the limit: 63 characters are the most a texture name
    // can hold, and 64 are refused rather than cut.
    std::string name63(63, 't'), name64(64, 't');
    EXPECT_TRUE(readText(name63.c_str(), [&](CInStream& in, String& e) { return readText_textureStruct(in, &t, e); }, err));
    EXPECT_FALSE(readText(name64.c_str(), [&](CInStream& in, String& e) { return readText_textureStruct(in, &t, e); }, err));
    EXPECT_STREQ(err, "Filename is too long to be stored as a texture name");

    char small[9];
    // The text has ten characters against a limit of 8. The message names the limit, not the
    // length found.
    EXPECT_FALSE(readText("nine chars", [&](CInStream& in, String& e) { return CRWBase::readText_cstring(in, small, 8, e); }, err));
    EXPECT_STREQ(err, "Input value is too long. 8 characters allowed");
    // A string value ends at the line break, so this one is empty. It fails instead of running on
    // into the next line.
    EXPECT_FALSE(readText("\nlater", [&](CInStream& in, String& e) { return CRWBase::readText_cstring(in, small, 8, e); }, err));
    EXPECT_STREQ(err, "Failed to read from input stream");

    // Angles wrap into one turn around zero.
    CEulerAngles a;
    // 270 - 360 gives -90 degrees, or -1.5707964. -540 + 360 gives -180, and since a half turn is
    // the same with either sign, the bank is compared without it.
    EXPECT_TRUE(readText("270, 0, -540", [&](CInStream& in, String& e) { return CRWBase::readText_CEulerAngles(in, &a, true, e); }, err));
    EXPECT_NEAR(a.heading, -1.5707964f, 1e-5f);
    EXPECT_NEAR(fabsf(a.bank), 3.1415927f, 1e-5f);
}

TEST(PropertyValues, ActorHandles)
{
    CLevelGame level;
    CActor unnamed, guide;
    guide.setName("Guide");
    level.addActorToList(&unnamed);   // an empty name must not answer the empty text
    level.addActorToList(&guide);
    DynamicString err;
    // Starts on guide, so the empty text read below has something to clear.
    HActor h(&guide);

    // An unknown name is an error that quotes it, while an empty text is a valid way to say no
    // actor.
    EXPECT_FALSE(readText("Nobody", [&](CInStream& in, String& e) { return readText_HActor(in, &h, e); }, err));
    EXPECT_STREQ(err, "Failed to find actor (Nobody)");
    EXPECT_TRUE(readText("", [&](CInStream& in, String& e) { return readText_HActor(in, &h, e); }, err));
    EXPECT_TRUE(h.isNull());
    // Names are matched without regard to case, so gUIDE finds Guide.
    EXPECT_TRUE(readText("gUIDE", [&](CInStream& in, String& e) { return readText_HActor(in, &h, e); }, err));
    EXPECT_EQ(h.ptr(), &guide);

    // A handle whose actor is gone is written as the empty text.
    HActor stale;
    {
        // Lives only inside these braces, while the handle outside them goes on. The first write
        // proves that the handle named the actor while it existed.
        CActor gone;
        gone.setName("Gone");
        level.addActorToList(&gone);
        stale = HActor(&gone);
        COutStreamMemory out;
        EXPECT_EQ(writeText_HActor(out, &stale, err), 1);
        EXPECT_EQ(std::string((const char*)out.getBuffer(), out.getSize()), "Gone");
    }
    COutStreamMemory out;
    // A handle to a vanished actor is a success that writes nothing. A null pointer in place of
    // the handle, as below, is a failure.
    EXPECT_EQ(writeText_HActor(out, &stale, err), 1);
    EXPECT_EQ(out.getSize(), 0);
    EXPECT_EQ(writeText_HActor(out, nullptr, err), 0);
    EXPECT_STREQ(err, "NULL string");

    // With no level there is no actor to find.
    gGameBase = nullptr;
    // The lookup must cope with a null global and report the same error as for an unknown name.
    EXPECT_FALSE(readText("Guide", [&](CInStream& in, String& e) { return readText_HActor(in, &h, e); }, err));
    EXPECT_STREQ(err, "Failed to find actor (Guide)");
    // Put back before the next lookup, which needs the level's actor list again.
    gGameBase = &level;

    const char* text = "target = guide\n";
    CInStreamMemory in(text, (int)strlen(text));
    CReader r(in);
    HActor target;
    // The one-call form checks the tag and reads the value together, with the same lookup by name,
    // so guide finds Guide here too.
    EXPECT_TRUE(read_HActor(r, "target", &target, err)) << (const char*)err;
    EXPECT_EQ(target.ptr(), &guide);
}

TEST(PropertyValues, KeyFramedColourFailures)
{
    struct SCase {
        // A track is text in a fixed order: a version, a type, a key count and then the keys
        // between the Data marks. Only a wrong version gets a message of its own; the other damage
        // here is reported as corrupt.
        const char* text;
        const char* error;
    } const kCases[] = {
        { "// CKeyFramedARGB version\n2\nType\n1\nCount\n0\nData {\n} Data\n",
          "Invalid CKeyFramedARGB version number 2" },
        { "// CKeyFramedARGB version\nx\n", "Corrupt CKeyFramedARGB" },
        { "// CKeyFramedARGB version\n1\nType\n1\nCount\n-1\nData {\n} Data\n", "Corrupt CKeyFramedARGB" },
        // A count beyond the keys given, and a key of four numbers.
        { "// CKeyFramedARGB version\n1\nType\n1\nCount\n100000000\nData {\n0, 1, 1, 1, 1\n} Data\n",
          "Corrupt CKeyFramedARGB" },
        { "// CKeyFramedARGB version\n1\nType\n1\nCount\n1\nData {\n0, 1, 1, 1\n} Data\n",
          "Corrupt CKeyFramedARGB" },
        { "", "Corrupt CKeyFramedARGB" },
    };
    for (const SCase& c : kCases) {
        CKeyFramedARGB track;
        DynamicString err;
        // A count of 100000000 with a single key behind it must end as an ordinary failure, like a
        // negative count or an empty text.
        EXPECT_FALSE(readText(c.text, [&](CInStream& in, String& e) { return readText_CKeyFramedARGB(in, &track, e); }, err))
            << c.text;
        EXPECT_STREQ(err, c.error) << c.text;
    }
}

TEST(PropertyValues, NonFiniteValuesAreWrittenAsZero)
{
    // One bad component spoils the whole vector: 1 and 2 are finite, yet 0, 0, 0 is written.
    CVector bad(NAN, 1, 2);
    COutStreamMemory out;
    DynamicString err;
    // The call succeeds and still sets a message, so a caller must judge by the return value and
    // not by whether the error string is empty.
    EXPECT_EQ(CRWBase::writeText_CVector(out, &bad, err), 1);
    EXPECT_STREQ(err, "Invalid vector - slammed to zero");
    EXPECT_EQ(std::string((const char*)out.getBuffer(), out.getSize()), "0, 0, 0");
    EXPECT_EQ(CRWBase::writeText_cstring(out, nullptr, err), 0);
    EXPECT_STREQ(err, "NULL string");
}

TEST(PropertyValues, OneCallReadsNameTheProperty)
{
    // The properties are read in the order they stand in the text; the reader does not search
    // ahead for a name.
    const char* text = "count = 7\nspeed = 2.5\nname = crate\n";
    CInStreamMemory in(text, (int)strlen(text));
    CReader r(in);
    DynamicString err;
    int count = 0;
    float speed = 0;
    char name[65];
    EXPECT_TRUE(r.read_int("count", &count, err));
    EXPECT_TRUE(r.read_float("speed", &speed, err));
    // The next property is called name, not other, so the read fails and the message gives both
    // tags.
    EXPECT_FALSE(r.read_cstring("other", name, 64, err));
    EXPECT_STREQ(err, "Tag mis-match, found (\"name\"), expecting (\"other\")");
    EXPECT_EQ(count, 7);
    EXPECT_EQ(speed, 2.5f);
}

} // namespace
