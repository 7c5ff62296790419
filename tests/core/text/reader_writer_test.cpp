/*
 * Checks the block text format from both sides: CWriter turns blocks and properties into text, and
 * CReader walks that text by peeking at tags, opening blocks and decoding values. Calls come in
 * nested pairs, a property begun and ended inside its block, and the tests pin the exact error for
 * calls out of order. Reader tests on values and tags run over two kinds of stream, because the
 * reader has a quicker way through a memory stream and both ways must agree. Limits are tested at
 * their edges: names of 64 characters, lines of 2048 and sixteen levels of nesting.
 */
#include "core/text/reader_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "support/test_support.h"

namespace {

// The same bytes through a stream whose type the reader does not know, so
// that it goes through the stream's calls rather than into the memory.
class CInStreamCalls : public CInStream {
public:
    CInStreamCalls(const void* data, int size) : bytes(data, size) {}
    int close() override { return bytes.close(); }
    int getChar() override { return bytes.getChar(); }
    int getCharAt(int pos) override { return bytes.getCharAt(pos); }
    int ungetChar(int c) override { return bytes.ungetChar(c); }
    int peek() override { return bytes.peek(); }
    int read(void* buf, int n) override { return bytes.read(buf, n); }
    int seek(int offset, int origin) override { return bytes.seek(offset, origin); }
    int tell() override { return bytes.tell(); }
    int ok() override { return bytes.ok(); }
    int eof() override { return bytes.eof(); }

private:
    // Does the work for each override, so both kinds of stream yield the same characters and
    // positions, and a difference between two runs comes from the reader's own paths.
    CInStreamMemory bytes;
};

// Runs body over the text read from a memory stream, then from the other kind.
template <class TBody>
void forBothStreams(const char* text, int size, TBody body)
{
    {
        // Each run gets a new stream at position 0. The second argument names the kind, so that a
        // failure message tells which path went wrong.
        CInStreamMemory in(text, size);
        body(in, "memory");
    }
    {
        CInStreamCalls in(text, size);
        body(in, "calls");
    }
}

// Writes one block "b" holding a property "v" with the raw value.
std::string writeValue(const std::string& raw, String& err)
{
    // The buffer is declared outside the writer's scope, so the writer has been destroyed, with
    // its check for open blocks, before the text is taken out.
    COutStreamMemory out;
    {
        CWriter w(out);
        EXPECT_TRUE(w.beginBlock("b", err));
        // The caller writes the raw value into this stream. Escaping, quoting and the choice
        // between one line and several are the writer's task.
        COutStream* s = w.beginProperty("v", err);
        EXPECT_NE(s, nullptr);
        if (s)
            s->write(raw.data(), (int)raw.size());
        // A value that can't be written is refused here and not while its characters come in,
        // which is why this call prints its error.
        EXPECT_TRUE(w.endProperty(err)) << (const char*)err;
        EXPECT_TRUE(w.endBlock(err));
    }
    return std::string((const char*)out.getBuffer(), out.getSize());
}

// Reads the block written by writeValue and answers the property's value.
bool readValue(const std::string& text, std::string* value, String& err)
{
    CInStreamMemory in(text.data(), (int)text.size());
    CReader r(in);
    if (!r.beginBlock("b", err))
        return false;
    // Decoding happens in this call, so a malformed value shows as null here and not while its
    // characters are read.
    CInStream* v = r.beginProperty(err);
    if (!v)
        return false;
    *value = readEveryChar(*v);
    // The property must be closed before the block around it; the first failure stops the chain
    // and leaves its message in err.
    return r.endProperty(err) && r.endBlock(err);
}

TEST(BlockText, ValuesRoundTrip)
{
    // Values the format could lose or misread: nothing at all, blanks at either end, line feeds
    // first, last or doubled, lines ending in the closing sign, and backslashes right before a
    // line feed or the end.
    const char* const kValues[] = {
        "",
        "1, 2, 3",
        " leading space",
        "trailing space ",
        "a\tb",
        "\ttab first",
        "two\nlines",
        "\nbegins with a line feed",
        "ends with a line feed\n",
        "empty\n\nline inside",
        "\n",
        "\n\n",
        "escapes < = > \\ \" / all",
        "line ending in >\nnext",
        "first\nlast ends in >",
        ">\n>",
        "a\\\nb",
        "backslash at end\\",
        "\"quoted\"",
        "<starts with less-than",
        "  \n  \n",
    };
    for (const char* value : kValues) {
        DynamicString err;
        std::string text = writeValue(value, err);
        std::string back;
        EXPECT_TRUE(readValue(text, &back, err)) << "value [" << value << "]: " << (const char*)err << "\n" << text;
        EXPECT_EQ(back, value) << text;
    }
}

TEST(BlockText, WriterForms)
{
    // A one-line value is written bare with its signs escaped, and is quoted when it is empty or
    // starts with a blank. A value with line feeds goes between "<" and ">", so "x\ny" becomes two
    // lines indented by two tabs, with the closing sign on a line of its own.
    struct SCase {
        const char* value;
        const char* text;
    } const kCases[] = {
        { "a\tb", "<b>\n\tv = a\\tb\n</b>\n" },
        { "", "<b>\n\tv = \"\"\n</b>\n" },
        { " x", "<b>\n\tv = \" x\"\n</b>\n" },
        { "x\ny", "<b>\n\tv = <\n\t\tx\n\t\ty\n\t>\n</b>\n" },
        // A line ending in ">" is quoted, or the reader would stop there.
        { "a>\nb", "<b>\n\tv = <\n\t\t\"a\\>\"\n\t\tb\n\t>\n</b>\n" },
        { "a>", "<b>\n\tv = a\\>\n</b>\n" },
    };
    for (const SCase& c : kCases) {
        DynamicString err;
        EXPECT_EQ(writeValue(c.value, err), c.text);
    }
}

TEST(BlockText, ReaderValueForms)
{
    // Blank lines inside a multi-line value are dropped: "a", an empty line and "b" read as
    // "a\nb". As the round trip above keeps such lines, the writer has to give them another form.
    // A carriage return is dropped too, so "a\rb" reads as "ab". The end of the text may end a
    // bare value, as in "v = 7", but not one that hasn't begun or a multi-line one still open.
    struct SCase {
        const char* text;
        bool ok;
        const char* value;   // or the error
    } const kCases[] = {
        { "v = 1, 2, 3\n", true, "1, 2, 3" },
        { "v =\n\n   next line\n", true, "next line" },
        { "v = <\n  a\n\n  b\n  >\n", true, "a\nb" },
        // An escaped ">" at a line's end still closes the value: the rest is
        // lost, which is why the writer quotes such a line.
        { "v = <\n  a\\>\n  b\n  >\n", true, "a" },
        { "v = <\n  \"a\\>\"\n  b\n  >\n", true, "a>\nb" },
        // Text before the closing sign joins the previous line directly.
        { "v = <\n  a\n  b>\n", true, "ab" },
        { "v = < one >\n", true, "one" },
        { "v = \"  kept  \"\n", true, "  kept  " },
        { "v = \\q\n", false, "Failed to read value for tag \"v\". Invalid escape character (q)." },
        { "v = a\"b\n", false, "Failed to read value for tag \"v\". Unexpected character in value" },
        { "v = \n w = 2\n", false, "Failed to read value for tag \"v\". Unexpected character in value" },
        { "v = <\n  never closed\n", false, "Failed to read value for tag \"v\". End of file." },
        { "v =", false, "Failed to read value for tag \"v\". End of file." },
        { "v = 7", true, "7" },
        { "v = a\rb\r\n", true, "ab" },
        { "v = <\n  a\n  \\\n  b\n  >\n", true, "a\nb" },
    };
    for (const SCase& c : kCases) {
        forBothStreams(c.text, (int)strlen(c.text), [&](CInStream& in, const char* via) {
            CReader r(in);
            DynamicString err;
            CInStream* v = r.beginProperty(err);
            // A failed ASSERT leaves just this lambda, so the other stream and the remaining cases
            // are still tried.
            ASSERT_EQ(v != nullptr, c.ok) << c.text << " " << via << " " << (const char*)err;
            // One column serves both outcomes, as the decoded value or as the error text.
            if (c.ok)
                EXPECT_EQ(readEveryChar(*v), c.value) << c.text << " " << via;
            else
                EXPECT_STREQ(err, c.value) << c.text << " " << via;
        });
    }
}

// Values one after another, each longer or shorter than the one before (one
// a multi-line value far longer than a line): each reads as its own text,
// nothing left over from the one before, and the walk ends where the text does.
TEST(BlockText, ValuesInTurnReadAsTheirOwn)
{
    // Each line stays below the 2048 characters a line may have, while the forty together pass
    // 60000, so only the value as a whole is large.
    const std::string longLine(1500, 'q');
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "  line " + std::to_string(i) + " " + longLine + "\n";
    // The order matters: the empty value d comes right after the huge c, where leftovers would
    // show, and e needs an escape decoded after both.
    const std::string text = "<b>\n a = 123456789\n b = 7\n c = <\n" + many + " >\n d = \"\"\n e = x\\=y\n</b>\nz = 1";
    std::string expectedC;
    // The indentation is gone, the lines are joined by single line feeds, and none follows the
    // last line.
    for (int i = 0; i < 40; i++)
        expectedC += (i ? "\n" : "") + std::string("line ") + std::to_string(i) + " " + longLine;
    const char* const kExpected[] = {"123456789", "7", expectedC.c_str(), "", "x=y"};
    forBothStreams(text.data(), (int)text.size(), [&](CInStream& in, const char* via) {
        CReader r(in);
        DynamicString err, tag;
        ASSERT_TRUE(r.beginBlock("b", err)) << via;
        for (const char* expected : kExpected) {
            // Peeking before each read shows that the previous endProperty left the reader exactly
            // at the next tag.
            ASSERT_EQ(r.peek(tag, err), eRWTagProperty) << via << " " << (const char*)err;
            CInStream* v = r.beginProperty(err);
            ASSERT_NE(v, nullptr) << via << " " << (const char*)err;
            EXPECT_EQ(readEveryChar(*v), expected) << via << " " << (const char*)tag;
            EXPECT_TRUE(r.endProperty(err));
        }
        EXPECT_TRUE(r.endBlock(err)) << via;
        int z = 0;
        EXPECT_TRUE(r.read_int("z", &z, err)) << via << " " << (const char*)err;
        EXPECT_EQ(z, 1) << via;
        // However the reader gets at the characters, the stream's own position must end up behind
        // the last one read.
        EXPECT_EQ(in.tell(), (int)text.size()) << via;
        EXPECT_EQ(r.peek(tag, err), eRWTagNone) << via;
    });
}

TEST(BlockText, TagScan)
{
    // Blanks are skipped before a name in a block tag but not after it, so "< actor>" is accepted
    // and "<actor >" is refused. A property allows blanks before its sign, yet a tab directly
    // behind the name counts as part of the name and spoils it.
    struct SCase {
        const char* text;
        int kind;
        const char* name;   // or the error
    } const kCases[] = {
        { "<actor>", eRWTagBlockStart, "actor" },
        { "  < actor>", eRWTagBlockStart, "actor" },
        { "<actor >", eRWTagError, "Invalid character in tag (actor )." },
        { "</ actor>", eRWTagBlockEnd, "actor" },
        { "pos = 1", eRWTagProperty, "pos" },
        { "a.b[2]_-x=1", eRWTagProperty, "a.b[2]_-x" },
        { "bad$name = 1", eRWTagError, "Invalid character in tag (bad$name)." },
        { "just words", eRWTagError, "No valid tag information found on the line (just words)." },
        { "= 1", eRWTagError, "No valid tag information found on the line (=)." },
        { "<>", eRWTagError, "No valid tag information found on the line (<>)." },
        { "   \n\t ", eRWTagNone, "End of file" },
        // A property's name ends at a blank or the sign; a tab is neither.
        { "pos \t = 1", eRWTagProperty, "pos" },
        { "pos\t= 1", eRWTagError, "Invalid character in tag (pos\t)." },
        { "<actor/>", eRWTagError, "No valid tag information found on the line (<actor/>)." },
        { "pos", eRWTagError, "No valid tag information found on the line (pos)." },
    };
    for (const SCase& c : kCases) {
        forBothStreams(c.text, (int)strlen(c.text), [&](CInStream& in, const char* via) {
            CReader r(in);
            DynamicString err;
            // Starts with text in it, so the check for an empty tag below proves that peek clears
            // it when there is no name to give.
            DynamicString tag("stale");
            int kind = r.peek(tag, err);
            EXPECT_EQ(kind, c.kind) << c.text << " " << via;
            // Kinds above zero come with a name. The others, the end of the text included, leave
            // the tag empty and explain themselves in err.
            if (kind > 0) {
                EXPECT_STREQ(tag, c.name) << c.text << " " << via;
            } else {
                EXPECT_STREQ(err, c.name) << c.text << " " << via;
                EXPECT_STREQ(tag, "") << c.text << " " << via;
            }
            // Peek puts the stream back where it was even after an error or after running to the
            // end.
            EXPECT_EQ(in.tell(), 0) << c.text << " " << via;
        });
    }
}

TEST(BlockText, NameLengths)
{
    // 64 characters is the longest valid name. The reader and the writer both refuse the
    // 65-character one, each with its own message.
    std::string name64(64, 'n'), name65(65, 'n');
    EXPECT_TRUE(CRWBase::isValidName(name64.c_str()));
    EXPECT_FALSE(CRWBase::isValidName(name65.c_str()));
    EXPECT_FALSE(CRWBase::isValidName(""));

    std::string text = "<" + name65 + ">";
    CInStreamMemory in(text.data(), (int)text.size());
    CReader r(in);
    DynamicString err;
    EXPECT_FALSE(r.beginBlock(nullptr, err));
    EXPECT_EQ(std::string(err), "Invalid character in tag (" + name65 + ").");

    COutStreamMemory out;
    CWriter w(out);
    EXPECT_FALSE(w.beginBlock(name65.c_str(), err));
    EXPECT_EQ(std::string(err), "Invalid tag (" + name65 + ").");
    // The name is checked before anything is written, so a refused block leaves no half tag
    // behind.
    EXPECT_EQ(out.getSize(), 0);
}

TEST(BlockText, PeekConsumesNothingAndTwoTagsOnALine)
{
    const char* text = "<a><b>x = 1\n</b></a>";
    CInStreamMemory in(text, (int)strlen(text));
    CReader r(in);
    DynamicString err, tag1, tag2;
    EXPECT_EQ(r.peek(tag1, err), eRWTagBlockStart);
    EXPECT_EQ(r.peek(tag2, err), eRWTagBlockStart);
    EXPECT_STREQ(tag1, "a");
    // The same name twice shows that the first peek consumed nothing.
    EXPECT_STREQ(tag2, "a");
    // Asking for "A" opens "a": block names are compared without regard to letter case. The null
    // in the next call accepts whatever block comes.
    EXPECT_TRUE(r.beginBlock("A", err));
    EXPECT_TRUE(r.beginBlock(nullptr, err));
    EXPECT_TRUE(r.expectPropertyTag("x", err));
    // The value 1 was neither read nor ended with endProperty, and endBlock still has to find its
    // way to the closing tag.
    EXPECT_TRUE(r.endBlock(err));
    EXPECT_TRUE(r.endBlock(err));
    EXPECT_EQ(r.peek(tag1, err), eRWTagNone);
}

TEST(BlockText, ReaderRefusals)
{
    DynamicString err;
    {
        const char* text = "<a>";
        CInStreamMemory in(text, 3);
        CReader r(in);
        // The error names both the block asked for and the one found.
        EXPECT_FALSE(r.beginBlock("other", err));
        EXPECT_STREQ(err, "Expected block 'other' but found block 'a'");
    }
    {
        const char* text = "x = 1";
        CInStreamMemory in(text, 5);
        CReader r(in);
        EXPECT_FALSE(r.beginBlock(nullptr, err));
        EXPECT_STREQ(err, "Expected block start but instead found 'x'");
        // The refusal before this doesn't disable the reader: each later call is judged by itself
        // and gives its own error. The writer behaves differently and refuses everything after its
        // first failure.
        EXPECT_FALSE(r.endBlock(err));
        EXPECT_STREQ(err, "No block to close");
        EXPECT_FALSE(r.endProperty(err));
        EXPECT_STREQ(err, "Wasn't reading a property");
    }
    {
        const char* text = "y = 1";
        CInStreamMemory in(text, 5);
        CReader r(in);
        EXPECT_FALSE(r.expectPropertyTag("x", err));
        EXPECT_STREQ(err, "Tag mis-match, found (\"y\"), expecting (\"x\")");
    }
    {
        // Seventeen nested blocks: the seventeenth is refused.
        std::string text;
        for (int i = 0; i < 17; i++)
            text += "<b>";
        CInStreamMemory in(text.data(), (int)text.size());
        CReader r(in);
        // Sixteen levels are allowed, so these must all open before the seventeenth is tried. A
        // null name takes each block as it comes.
        for (int i = 0; i < 16; i++)
            ASSERT_TRUE(r.beginBlock(nullptr, err));
        EXPECT_FALSE(r.beginBlock(nullptr, err));
        EXPECT_STREQ(err, "Hierarchy is too deep. Please reconsider organization.");
    }
    {
        std::string text = std::string(3000, 'x') + " = 1";
        CInStreamMemory in(text.data(), (int)text.size());
        CReader r(in);
        DynamicString tag;
        // A line over the limit has a kind of its own, so a caller can tell it from a malformed
        // tag.
        EXPECT_EQ(r.peek(tag, err), eRWTagTooLong);
        EXPECT_STREQ(err, "Line too long. 2048 characters allowed.");
    }
    {
        // A tag line of exactly 2048 characters, its '>' the last, read by
        // the slow path (the blanks after the name keep it off the memory
        // stream's quick one): the line fits, its end is marked inside the
        // reader's buffer, and the name with blanks in it is refused.
        std::string text = "<x" + std::string(2045, ' ') + ">";
        // The count is one "<", one "x", 2045 blanks and one ">", together 2048.
        CInStreamMemory in(text.data(), (int)text.size());
        CReader r(in);
        DynamicString tag;
        EXPECT_EQ(r.peek(tag, err), eRWTagError);
        EXPECT_EQ(std::string((const char*)err), "Invalid character in tag (x" + std::string(2045, ' ') + ").");
    }
}

TEST(BlockText, EndBlockAndSkipPassOverContent)
{
    // The inner block has traps for code that passes over it: a multi-line value with a closing
    // sign at a line's end, a block nested deeper, and two closing tags on one line.
    const char* text =
        "<outer>\n"
        "  a = 1\n"
        "  <inner> b = <\n x\n y>\n <deeper> c = 3\n </deeper> </inner>\n"
        "  d = 4\n"
        "</outer>\n"
        "after = 5\n";
    DynamicString err, tag;
    {
        CInStreamMemory in(text, (int)strlen(text));
        CReader r(in);
        ASSERT_TRUE(r.beginBlock("outer", err));
        // Called right behind the opening tag, endBlock has to pass over a, the whole inner block
        // and d, without taking the end tag of a nested block for its own.
        EXPECT_TRUE(r.endBlock(err)) << (const char*)err;
        EXPECT_EQ(r.getDepth(), 0);
        EXPECT_EQ(r.peek(tag, err), eRWTagProperty);
        EXPECT_STREQ(tag, "after");
    }
    {
        CInStreamMemory in(text, (int)strlen(text));
        CReader r(in);
        // With no block open, skip takes the next item whole, here everything from "<outer>" to
        // its end tag.
        EXPECT_TRUE(r.skip(err));
        int value = 0;
        EXPECT_TRUE(r.read_int("after", &value, err));
        EXPECT_EQ(value, 5);
        // At the end of the text there is nothing to pass over, which is an error and not a silent
        // success.
        EXPECT_FALSE(r.skip(err));
        EXPECT_STREQ(err, "Next item is neither a block start nor a property");
    }
}

TEST(BlockText, WriterRefusesSeventeenthLevelThenEveryCall)
{
    COutStreamMemory out;
    CWriter w(out);
    DynamicString err;
    for (int i = 0; i < 16; i++)
        ASSERT_TRUE(w.beginBlock("b", err));
    // Going one level too deep also marks the writer as failed, and that mark is what the
    // following calls run into.
    EXPECT_FALSE(w.beginBlock("b", err));
    EXPECT_STREQ(err, "Hierarchy is too deep. Please reconsider organization.");
    // Sixteen blocks are open, so this call would be valid by itself; it is refused because of the
    // earlier failure alone.
    EXPECT_FALSE(w.endBlock(err));
    EXPECT_STREQ(err, "The stream failed on previous call");
    EXPECT_EQ(w.beginProperty("p", err), nullptr);
    EXPECT_STREQ(err, "The stream failed on previous call");
    EXPECT_TRUE(w.hasFailed());
    // A failed writer is destroyed without the fatal exit: its caller was told.
}

TEST(BlockText, WriterRefusals)
{
    // Each case opens the given blocks, perhaps a property, and then makes one wrong call. An open
    // property takes a level too: 15 blocks and a property fill the sixteen, and a second property
    // there reports the depth, not the unclosed one, so the depth is checked first.
    struct SCase {
        int openBlocks;
        bool openProperty;
        const char* action;   // "block", "property", "endProperty"
        const char* error;
    } const kCases[] = {
        { 1, true, "block", "Previous property wasn't closed" },
        { 1, true, "property", "Please property was never closed" },
        { 15, true, "property", "Hierarchy too deep. Please reconsider organization" },
        { 1, false, "endProperty", "Property was never started" },
        { 0, false, "endProperty", "No property to end" },
    };
    for (const SCase& c : kCases) {
        COutStreamMemory out;
        CWriter w(out);
        DynamicString err;
        for (int i = 0; i < c.openBlocks; i++)
            ASSERT_TRUE(w.beginBlock("b", err));
        if (c.openProperty) {
            ASSERT_NE(w.beginProperty("p", err), nullptr);
        }
        // The three calls answer in different types, so a begun property is compared with null to
        // make it a success flag like the others.
        bool ok = strcmp(c.action, "block") == 0      ? w.beginBlock("c", err)
                  : strcmp(c.action, "property") == 0 ? w.beginProperty("q", err) != nullptr
                                                      : w.endProperty(err);
        EXPECT_FALSE(ok) << c.error;
        EXPECT_STREQ(err, c.error);
        // Any of these mistakes spoils the writer for good, which also lets it be destroyed here
        // with its blocks still open.
        EXPECT_TRUE(w.hasFailed());
    }
}

TEST(BlockText, WriterRefusesLinesTheReaderCannotHold)
{
    DynamicString err;
    // Escaping doubles each "<", so 1100 of them take 2200 characters, more than the 2048 a line
    // may have. The 2040 plain letters still fit, together with the tab and "v = " before them.
    std::string fits(2040, 'a'), escaped(1100, '<');
    // The 15 extra characters are 4 for the opening tag's line, 5 for the tab and "v = ", 1 for
    // the line feed and 5 for the closing tag's line. A quoted value would give more.
    EXPECT_EQ(writeValue(fits, err).size(), fits.size() + 15);
    // A carriage return is refused because the reader drops it, so the value wouldn't come back
    // whole.
    for (const std::string& value : { escaped, std::string("cr\rinside") }) {
        COutStreamMemory out;
        CWriter w(out);
        COutStream* s = w.beginProperty("v", err);
        s->write(value.data(), (int)value.size());
        EXPECT_FALSE(w.endProperty(err));
        // Not even the property's name has reached the stream: it is written together with the
        // value, once that has been accepted.
        EXPECT_EQ(out.getSize(), 0);
    }
}

TEST(BlockTextDeathTest, WriterWithOpenBlockIsFatal)
{
    // The writer's destructor at the closing brace is what exits. No call failed before it, so
    // nobody has been told that the text is incomplete, in contrast to the failed writers above,
    // which are destroyed quietly.
    EXPECT_EXIT(
        {
            COutStreamMemory out;
            CWriter w(out);
            w.beginBlock("b", gIgnoreErrMsg);
        },
        testing::ExitedWithCode(kHostExitFatal), "Not all blocks were closed before dying.");
}

} // namespace
