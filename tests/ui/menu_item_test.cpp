// The widget base: defaults of every drawing widget, percentage bounds, the
// value protocol and its conversions, and the fatal unknown type.
#include <functional>
#include <memory>

#include "console/host.h"
#include "platform/gx/apidll_table.h"
#include "ui/uiparts_lists.h"

namespace {

TEST(MenuItem, FreshWidgetsAreVisibleSelectableInactiveAtOneOne)
{
    // Each row makes its widget through a function, so one loop can check different classes
    // through the base pointer.
    const struct {
        const char* name;
        std::function<CMenuItem*()> make;
        // The bits add up along the kinds: a scroll list's 0x182 is a list's 0x82 plus 0x100. Bit
        // 0x2 is in every row but the image button's.
        unsigned int flags;
        bool active;   // the containers take input from the start
    } kCases[] = {
        { "text", [] { return new CTextItem; }, 0x6, false },
        { "image button", [] { return new CImageButtonItem; }, 0x20000, false },
        { "frame", [] { return new CMenuFrame; }, 0x42, false },
        { "button bar", [] { return new CMenuButtonBar; }, 0x402, false },
        { "arrow button", [] { return new CButtonItem; }, 0x1002, false },
        { "list", [] { return new CMenuList; }, 0x82, true },
        { "scroll list", [] { return new CMenuScrollList; }, 0x182, true },
        { "table", [] { return new CMenuTable; }, 0x202, true },
        { "component", [] { return new CMenuComponent; }, 0x2002, true },
    };
    for (const auto& c : kCases) {
        // The widget is new in each round, so nothing but its constructor has touched the values
        // read below.
        std::unique_ptr<CMenuItem> item(c.make());
        float x, y, w, h;
        item->getBounds(&x, &y, &w, &h);
        EXPECT_EQ(c.flags, item->getTypeFlags()) << c.name;
        EXPECT_TRUE(item->visible) << c.name;
        EXPECT_TRUE(item->IsSelectable()) << c.name;
        EXPECT_EQ(c.active, item->active) << c.name;
        EXPECT_EQ(1.0f, x) << c.name;
        EXPECT_EQ(1.0f, y) << c.name;
        EXPECT_EQ(1.0f, w) << c.name;
        EXPECT_EQ(1.0f, h) << c.name;
        EXPECT_EQ(0.0f, item->getValue()) << c.name;
        EXPECT_FALSE(item->valueChanged()) << c.name;
        EXPECT_EQ(-1, item->nextMenu) << c.name;
        EXPECT_EQ(0, item->actionId) << c.name;
    }
}

TEST(MenuItem, FrameDefaultsToATranslucentBlackBackgroundOverTheBase)
{
    CMenuFrame frame;
    EXPECT_EQ(0xE0000000u, frame.backgroundColour);
    EXPECT_EQ(0xFFFAFAFAu, frame.foregroundColour) << "the base's defaults ran first";
    // 1 and 2 match neither default, so it shows at once which of the two fields the next call
    // writes.
    frame.backgroundColour = 1;
    frame.foregroundColour = 2;
    frame.setDefaults();
    EXPECT_EQ(0xE0000000u, frame.backgroundColour);
    EXPECT_EQ(2u, frame.foregroundColour) << "a later setDefaults resets the most derived level only";
}

TEST(MenuItem, PercentageBoundsAreOfTheWholeScreen)
{
    // The screen size is global and other tests read it, so it is put back at the end. The checks
    // in between are EXPECTs, which carry on after a failure and so still reach that point.
    const int savedX = PIXX, savedY = PIXY;
    PIXX = 640;
    PIXY = 480;
    CImageButtonItem button;
    button.setBoundsInPecentage(50, 25, 10, 5);
    float x, y, w, h;
    button.getBounds(&x, &y, &w, &h);
    EXPECT_EQ(1.0f, x) << "storing percentages leaves the pixels";
    // Only this call turns percentages into pixels: 50% of 640 is 320, 25% of 480 is 120, 10% of
    // 640 is 64 and 5% of 480 is 24. After a change of screen size it has to be called again.
    button.applyPercentageBounds();
    button.getBounds(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(320.0f, x);
    EXPECT_FLOAT_EQ(120.0f, y);
    EXPECT_FLOAT_EQ(64.0f, w);
    EXPECT_FLOAT_EQ(24.0f, h);
    PIXX = savedX;
    PIXY = savedY;
}

TEST(MenuItem, SetValueStoresByTheBoundType)
{
    // One piece of storage serves every bound type, and its whole word can be read back whichever
    // member was written.
    union {
        int i;
        float f;
        u8 b;
        u32 u;
    } v;
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Values out of range stop
    // at the nearest limit: 3.0e10 at the largest int, -1 at 0 for unsigned, 2 to the 32nd at
    // 0xFFFFFFFF. For a bool any value but zero counts, so 0.5 is stored as 1. 0x3FC00000 is the
    // bit pattern of 1.5f.
    const struct {
        int type;
        float value;
        u32 stored;   // the bound word after the call (bytes: the low byte)
        bool changed;
    } kCases[] = {
        { eMenuDataInt, 2.9f, 2, true },
        { eMenuDataInt, -2.9f, (u32)-2, true },
        { eMenuDataInt, 3.0e10f, 0x7FFFFFFF, true },
        { eMenuDataUnsigned, -1.0f, 0, true },
        { eMenuDataUnsigned, 4294967296.0f, 0xFFFFFFFFu, true },
        { eMenuDataUnsigned, 7.9f, 7, true },
        { eMenuDataBool, 0.5f, 1, true },
        { eMenuDataBool, 0.0f, 0, true },
        { eMenuDataFloat, 1.5f, 0x3FC00000u, true },
        { 9, 5.0f, 0xAAAAAAAAu, false },   // unknown: nothing written
    };
    for (const auto& c : kCases) {
        CTextItem item;
        // A pattern that no accepted row expects, so a word that was never written stands out.
        v.u = 0xAAAAAAAAu;
        item.setDataModel(c.type, &v);
        item.setValue(c.value);
        // A bool fills one byte only and the other three keep the pattern, so just that byte is
        // compared.
        const u32 stored = c.type == eMenuDataBool ? v.b : v.u;
        EXPECT_EQ(c.stored, stored) << "type " << c.type << " value " << c.value;
        EXPECT_EQ(c.changed, item.valueChanged()) << "type " << c.type << " value " << c.value;
        // The row with type 9 is left out, as it has no change to clear.
        if (c.type >= 1 && c.type <= 4) {
            item.processInput();
            EXPECT_FALSE(item.valueChanged()) << "processInput clears the change";
        }
    }
}

TEST(MenuItem, GetValueReadsTheBoundVariable)
{
    int i = -7;
    float f = 2.25f;
    u8 b = 1;
    // Large enough to turn negative if it were read as a signed int, and a multiple of 256, so a
    // float holds it exactly.
    u32 u = 4000000000u;
    CTextItem item;
    item.setDataModel(eMenuDataInt, &i);
    EXPECT_EQ(-7.0f, item.getValue());
    // The same widget is bound again and again; each read has to follow the latest binding.
    item.setDataModel(eMenuDataFloat, &f);
    EXPECT_EQ(2.25f, item.getValue());
    item.setDataModel(eMenuDataBool, &b);
    EXPECT_EQ(1.0f, item.getValue());
    item.setDataModel(eMenuDataUnsigned, &u);
    EXPECT_EQ(4000000000.0f, item.getValue());
}

TEST(MenuItem, NothingBoundTakesNoValueAndWritesNothing)
{
    CTextItem item;
    // The type is valid and only the pointer is null, so this is a different case from an unknown
    // type: reading gives 0 and does not end the program.
    item.setDataModel(eMenuDataInt, nullptr);
    item.setValue(3.0f);
    EXPECT_FALSE(item.valueChanged());
    EXPECT_EQ(0.0f, item.getValue());
}

TEST(MenuItem, ACallbackThatRefusesLeavesNoChange)
{
    int value = 0;
    CTextItem item;
    item.setDataModel(eMenuDataInt, &value);
    // Returning false vetoes the new value, so both the bound variable and the change mark must
    // stay as they were.
    item.setOnSetCallback([](CMenuItem*, float) { return false; });
    item.setValue(4.0f);
    EXPECT_FALSE(item.valueChanged());
    EXPECT_EQ(0, value);
}

TEST(MenuItemDeathTest, AnUnknownBoundTypeIsFatalToRead)
{
    int value = 0;
    CTextItem item;
    item.setDataModel(7, &value);
    // The read ends the process, so gtest runs it in a child and checks its exit code and error
    // output. Writing through an unknown type is milder: setValue just ignores it, as the type 9
    // row above shows.
    EXPECT_EXIT(item.getValue(), testing::ExitedWithCode(kHostExitFatal), "CMenuItem::getValue - Unknown data type 7");
}

TEST(MenuItem, TextsAreCutAt2047Characters)
{
    // Longer than the limit, so each of the three setters has to cut it.
    const std::string longText(3000, 'x');
    CTextItem text;
    text.setText(longText.c_str(), eJustifyCentre);
    EXPECT_EQ(2047u, strlen(text.getText()));
    EXPECT_EQ(eJustifyCentre, text.justify);
    CMenuButtonBar bar;
    bar.setText(longText.c_str());
    EXPECT_EQ(2047u, strlen(bar.getText()));
    CButtonItem button;
    button.setText(longText.c_str());
    EXPECT_EQ(2047u, strlen(button.getText()));
    // Null counts as an empty text, and it must wipe the long one stored before.
    text.setText(nullptr, eJustifyLeft);
    EXPECT_STREQ("", text.getText());
}

TEST(MenuItem, ImageButtonKeepsItsPictureNamesAndCaption)
{
    CImageButtonItem button;
    button.setImageTexture("ui\\Interface\\Common\\ButtonType1.tga", "ui\\Interface\\Common\\ButtonType1_hl.tga", true,
                           3, 1);
    button.addImageTextureSequence("ui\\frame1.tga");
    EXPECT_STREQ("ui\\Interface\\Common\\ButtonType1.tga", button.getImageName());
    // The count covers the main picture and the added one. The highlight is kept apart and not
    // counted.
    ASSERT_EQ(2, button.getTextureCount());
    EXPECT_STREQ("ui\\Interface\\Common\\ButtonType1.tga", button.getTexture(0)->getName());
    EXPECT_STREQ("ui\\frame1.tga", button.getTexture(1)->getName());
    EXPECT_STREQ("ui\\Interface\\Common\\ButtonType1_hl.tga", button.getHighlightTexture()->getName());
    EXPECT_TRUE(button.animate);
    button.setImageTexture("ui\\other.tga", "", false, 3, 1);
    EXPECT_EQ(2, button.getTextureCount()) << "a second picture renames the first record";
    EXPECT_STREQ("ui\\other.tga", button.getTexture(0)->getName());
    button.setButtonText("START");
    // Nothing is put between the two parts; the space comes from the appended text itself.
    button.appendButtonText(" NOW");
    EXPECT_STREQ("START NOW", button.getButtonText());
}

TEST(MenuItem, ImageButtonHitTestIsStrictOnEverySide)
{
    CImageButtonItem button;
    // Position and size, so the button spans 100 to 140 across and 50 to 70 down. A point is over
    // it only if 100 < x < 140 and 50 < y < 70: 139 is inside, 140 is not.
    button.setBounds(100, 50, 40, 20);
    const struct {
        int x, y;
        bool over;
    } kCases[] = {
        { 100, 60, false }, { 140, 60, false }, { 120, 50, false }, { 120, 70, false },   // the border
        { 101, 60, true },  { 139, 60, true },  { 120, 51, true },  { 120, 69, true },    // one pixel in
        { 99, 60, false },  { 120, 71, false },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.over, button.IsOverButton(c.x, c.y)) << c.x << ", " << c.y;
}

} // namespace
