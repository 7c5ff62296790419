// The value widgets: the toggle's labels and states (unbound, bound, one bit
// of a word), the slider's steps and bar, the slider's value text, the
// enumerated item's entries, the check box's binding and the rows' layout.
#include <string.h>

#include <algorithm>

#include "platform/controls.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "support/input_support.h"
#include "support/ui_fixture.h"
#include "ui/uiparts_values.h"

namespace {

// The start value lies far beyond the coordinates drawn here, so the first vertex replaces it. An
// empty list gives 1e30 back, which would satisfy a lower-bound check, so callers must first make
// sure that there are vertices.
float minX(const std::vector<SD3DTLVertex>& v)
{
    float m = 1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::min(m, p.x);
    return m;
}

// The mirror of minX: an empty list gives -1e30, which would pass an upper-bound check such as the
// one on the off label.
float maxX(const std::vector<SD3DTLVertex>& v)
{
    float m = -1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::max(m, p.x);
    return m;
}

// What setValue last handed the on-set callback.
float gHanded;
int gHandedCount;
// An on-set callback that notes the value and leaves the bound data alone, so a test can tell what
// the widget hands over from what it writes itself.
bool recordValue(CMenuItem*, float value)
{
    gHanded = value;
    gHandedCount++;
    return true;
}

// Input is cleared on both sides of a test, because gKey is global and a press left by one test
// would be read by the next. The base fixture is set up first and torn down last, around this
// class's own work.
class ValueItems : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        clearInput();
        gHanded = 0.0f;
        gHandedCount = 0;
    }
    void TearDown() override
    {
        clearInput();
        UIDrawTest::TearDown();
    }
};

TEST_F(ValueItems, AToggleEndsItsLabelsAtItsXAndColoursTheCurrentOne)
{
    // The test font draws "A" and "a" alone.
    CTextToggle toggle;
    toggle.setFont(font);
    toggle.setText("AA", "aA");
    toggle.setPos(300, 40);
    // The two colours are how the test tells the current label from the rest in the drawn
    // vertices. Were they equal, both searches would return the same vertices and the checks on
    // sides would mean nothing.
    const u32 normal = toggle.foregroundColour, dim = toggle.disabledForegroundColour;
    ASSERT_NE(normal, dim);
    const int w1 = (int)font->getTextWidth("AA"), ws = (int)font->getTextWidth(" / "),
              w2 = (int)font->getTextWidth("aA");
    // The text is laid out backwards from its right edge: x = 300 is where the second label ends,
    // so the first begins at 300 less the widths of both labels and the separator.
    const int start = 300 - w1 - ws - w2;
    for (bool on : { false, true }) {
        // With no data model bound, the toggle reads its state from ownState, so setting the field
        // is enough to switch the drawn label.
        toggle.ownState = on;
        toggle.render(false);
        const std::vector<SDrawnList> drawn = takeDrawn();
        const std::vector<SD3DTLVertex> bright = verticesOfColour(drawn, normal);
        // Both colours are joined to measure the full extent of the text, which must stay the same
        // whichever label is bright.
        std::vector<SD3DTLVertex> all = verticesOfColour(drawn, dim);
        all.insert(all.end(), bright.begin(), bright.end());
        // Without this check an empty result would let the on or off comparison below pass on the
        // 1e30 start values.
        ASSERT_FALSE(bright.empty());
        // The three texts run from where their widths leave room to 300.
        EXPECT_NEAR(start, minX(all), 1.5f) << on;
        // (A glyph's picture may reach a pixel or two past its advance.)
        EXPECT_NEAR(300.0f, maxX(all), 2.5f) << on;
        // Only the current state's label is bright: off's on the left, on's on the right.
        if (on) {
            // The on label begins after the first label and the separator. The one pixel of slack
            // allows for a glyph that starts slightly before its pen position.
            EXPECT_GE(minX(bright), start + w1 + ws - 1.0f);
        } else {
            EXPECT_LE(maxX(bright), start + w1 + 1.0f);
        }
    }
}

TEST_F(ValueItems, AnUnboundToggleTakesLeftRightAndConfirm)
{
    // Confirm flips the state, while right always means on and left always means off. The return
    // value and valueChanged share one column because a key that asks for the state already held
    // still counts as a change.
    const struct {
        bool was;
        int key;   // 0: none
        bool now, answered;
    } kCases[] = {
        { false, kKeyConfirm, true, true },
        { true, kKeyConfirm, false, true },
        { true, kKeyRight, true, true },    // already on: still a change
        { true, kKeyLeft, false, true },
        { false, kKeyLeft, false, true },
        { false, 0, false, false },
    };
    for (const auto& c : kCases) {
        CTextToggle toggle;
        toggle.ownState = c.was;
        if (c.key)
            gKey.press(c.key);
        EXPECT_EQ(c.answered, toggle.processInput()) << c.was << " " << c.key;
        EXPECT_EQ(c.now, toggle.isOn()) << c.was << " " << c.key;
        EXPECT_EQ(c.answered, toggle.valueChanged()) << c.was << " " << c.key;
        // Each case must see its own key alone, since the next toggle reads the same global input.
        clearInput();
    }
    // An inactive toggle must refuse the key and also leave the press unconsumed, so that another
    // widget can still read it.
    CTextToggle idle;
    idle.active = false;
    gKey.press(kKeyConfirm);
    EXPECT_FALSE(idle.processInput());
    EXPECT_TRUE(gKey.pressed(kKeyConfirm)) << "an inactive toggle takes no key";
}

TEST_F(ValueItems, AFlagToggleSwitchesItsBitsOfTheWord)
{
    // The value handed over is the whole new word, not the bit: 0x5 with mask 0x4 cleared gives
    // 0x1, and 0x1 with it set gives 0x5. Right on a set bit hands over 0x5 unchanged.
    const struct {
        u32 word, mask;
        int key;
        bool on;
        u32 handed;
    } kCases[] = {
        { 0x5u, 0x4u, kKeyConfirm, true, 0x1u },   // on: confirm clears the bit
        { 0x1u, 0x4u, kKeyConfirm, false, 0x5u },
        { 0x5u, 0x4u, kKeyRight, true, 0x5u },
        { 0x5u, 0x4u, kKeyLeft, true, 0x1u },
    };
    for (const auto& c : kCases) {
        u32 word = c.word;
        CTextToggle toggle;
        // For a flag binding the third argument is the mask, and the toggle counts as on when the
        // word has that bit.
        toggle.setDataModel(eMenuDataFlag, &word, c.mask);
        toggle.setOnSetCallback(recordValue);
        EXPECT_EQ(c.on, toggle.isOn()) << std::hex << c.word;
        gKey.press(c.key);
        EXPECT_TRUE(toggle.processInput());
        // The callback takes a float, which holds words this small exactly, so comparing for
        // equality is sound here.
        EXPECT_EQ((float)c.handed, gHanded) << std::hex << c.word;
        EXPECT_EQ(c.handed, toggle.getPendingWord()) << std::hex << c.word;
        EXPECT_EQ(c.word, word) << "the callback alone writes the word";
        clearInput();
    }
    // A word from 2^24 on keeps its low bits in the word handed over.
    u32 big = 0x01000005u;
    CTextToggle toggle;
    toggle.setDataModel(eMenuDataFlag, &big, 0x4u);
    toggle.setOnSetCallback(recordValue);
    gKey.press(kKeyConfirm);
    toggle.processInput();
    // A float has 24 significant bits, so 0x01000001 (16777217) would round to 16777216 and lose
    // its lowest bit. That is why callbacks needing the exact word must take it from
    // getPendingWord and not from their float argument.
    EXPECT_EQ(0x01000001u, toggle.getPendingWord());
    // With the default callback, which knows no flag words, nothing changes.
    u32 word = 0x5u;
    CTextToggle plain;
    plain.setDataModel(eMenuDataFlag, &word, 0x4u);
    gKey.press(kKeyConfirm);
    plain.processInput();
    EXPECT_EQ(0x5u, word);
    EXPECT_FALSE(plain.valueChanged());
}

TEST_F(ValueItems, ABoundToggleStoresThroughItsVariable)
{
    int value = 0;
    CTextToggle toggle;
    // An int binding stores 0 or 1 straight into the variable, with no callback set by the test.
    // The last argument, the mask of a flag binding, is 0 here.
    toggle.setDataModel(eMenuDataInt, &value, 0);
    gKey.press(kKeyRight);
    EXPECT_TRUE(toggle.processInput());
    EXPECT_EQ(1, value);
    EXPECT_TRUE(toggle.valueChanged());
    gKey.press(kKeyConfirm);
    toggle.processInput();
    EXPECT_EQ(0, value);
}

TEST_F(ValueItems, ASliderStepsWithinItsRange)
{
    // The step is 0.01 and the result is clamped to 0..1: 1.0 + 0.01 stays at 1.0, and 0.005 -
    // 0.01 = -0.005 becomes 0. Starting off the step grid at 0.005 shows that the last partial
    // step lands on the limit.
    const struct {
        float start;
        int key;
        float end;
    } kCases[] = {
        { 0.99f, kKeyRight, 1.0f }, { 1.0f, kKeyRight, 1.0f }, { 0.005f, kKeyLeft, 0.0f }, { 0.5f, kKeyLeft, 0.49f },
    };
    for (const auto& c : kCases) {
        float value = c.start;
        CSimpleSlider slider;
        slider.active = true;
        // After the variable come the lower limit, the upper limit and the step.
        slider.setDataModel(eMenuDataFloat, &value, 0.0f, 1.0f, 0.01f);
        gKey.press(c.key);
        // A key pressed at the limit is still answered and still reported as a change, although
        // the value stays where it was.
        EXPECT_TRUE(slider.processInput()) << c.start;
        EXPECT_FLOAT_EQ(c.end, value) << c.start;
        EXPECT_TRUE(slider.valueChanged());
        clearInput();
    }
    // An unbound slider keeps its value in ownValue. One step right reaches 0.51, so it starts at
    // 0.5 with a step of 0.01.
    CSimpleSlider own;
    own.active = true;
    gKey.press(kKeyRight);
    own.processInput();
    EXPECT_FLOAT_EQ(0.51f, own.ownValue);
    EXPECT_TRUE(own.valueChanged());
    // The first call must use up the press, because input is not cleared in between and this
    // second call has to find nothing.
    EXPECT_FALSE(own.processInput()) << "no key: nothing";
}

TEST_F(ValueItems, ASliderFillsItsBarByTheValuesShare)
{
    const u32 kBar = 0xFF000A32u, kFill = 0xFF00197Du;
    const struct {
        float value;
        bool filled;
        float fillRight;   // the last column filled + 1
    } kCases[] = { { 0.0f, false, 0 }, { 1.0f, true, 301 }, { 0.5f, true, 201 } };
    // With x = 100 and a width of 200 the fill ends at 101 + 200 * value: 201 for a half and 301
    // for a full bar. The bar itself runs from 99 to 302, so even a full one leaves a column free
    // on the right.
    for (const auto& c : kCases) {
        CSimpleSlider slider;
        slider.ownValue = c.value;
        slider.setBounds(100, 50, 200, 20);
        slider.render(false);
        const std::vector<SDrawnList> drawn = takeDrawn();
        const std::vector<SD3DTLVertex> bar = verticesOfColour(drawn, kBar);
        ASSERT_FALSE(bar.empty());
        EXPECT_EQ(99.0f, minX(bar));
        EXPECT_EQ(302.0f, maxX(bar));
        const std::vector<SD3DTLVertex> fill = verticesOfColour(drawn, kFill);
        // At 0 no fill is drawn at all, rather than one of zero width, so its right edge is
        // compared only when there are vertices.
        EXPECT_EQ(c.filled, !fill.empty()) << c.value;
        if (c.filled) {
            EXPECT_EQ(c.fillRight, maxX(fill)) << c.value;
        }
    }
}

TEST_F(ValueItems, TheSliderTextFormatsTheScaledValueAndIsCut)
{
    // The value is multiplied by displayScale before formatting, so 0.5 at scale 100 prints as "
    // 50". In the last case the number sits behind 37 padding spaces, so the cut after 23
    // characters leaves spaces alone.
    const struct {
        const char* format;
        float scale, value;
        const char* text;
    } kCases[] = {
        { "%3.0f", 100.0f, 0.5f, " 50" },
        { "%.3f", 1.0f, 0.25f, "0.250" },
        { "%40.1f", 1.0f, 0.5f, "                       " },   // 23 of the 40 characters
    };
    for (const auto& c : kCases) {
        CSliderWithText slider;
        slider.format = c.format;
        slider.displayScale = c.scale;
        slider.ownValue = c.value;
        char text[CSliderWithText::kValueTextSize + 8];
        // The eight spare bytes and the 'x' filling make a write past the given size visible. The
        // filling also means that the terminator must come from formatValue, even when the text is
        // cut.
        memset(text, 'x', sizeof text);
        slider.formatValue(text, CSliderWithText::kValueTextSize);
        EXPECT_STREQ(c.text, text) << c.format;
        EXPECT_EQ('x', text[CSliderWithText::kValueTextSize]) << "nothing beyond the buffer";
    }
}

TEST_F(ValueItems, AnEnumeratedItemChoosesAmongItsEntriesWithoutWrapping)
{
    // The values have gaps on purpose: a step goes to the neighbouring entry, so 7 becomes 9 or 1,
    // never 8 or 6.
    static const SEnumProperty kTable[] = { { "P", 1 }, { "Q", 7 }, { "R", 9 } };
    // At either end the value stays put, yet the key is still answered. With no key, the entry
    // matching the bound value is shown and nothing is answered.
    const struct {
        int start, key;
        int end;
        const char* shown;
        bool answered;
    } kCases[] = {
        { 7, kKeyLeft, 1, "P", true },  { 7, kKeyRight, 9, "R", true }, { 1, kKeyLeft, 1, "P", true },
        { 9, kKeyRight, 9, "R", true }, { 5, kKeyRight, 1, "P", true },   // an unknown value: right takes the first
        { 7, 0, 7, "Q", false },
    };
    for (const auto& c : kCases) {
        int value = c.start;
        CEnumeratedTextItem item;
        item.setText("Kind");
        item.setDataModel(eMenuDataInt, &value, kTable, 3);
        if (c.key)
            gKey.press(c.key);
        EXPECT_EQ(c.answered, item.processInput()) << c.start << " " << c.key;
        EXPECT_EQ(c.end, value) << c.start << " " << c.key;
        // The shown text must follow the value within the same processInput call.
        EXPECT_STREQ(c.shown, item.value.getText()) << c.start << " " << c.key;
        clearInput();
    }
    // Binding alone fills in the text, before any input is processed. A value that is in no entry
    // shows an empty string and is left as it is.
    int seven = 7, none = 4;
    CEnumeratedTextItem shown, unknown;
    shown.setDataModel(eMenuDataInt, &seven, kTable, 3);
    unknown.setDataModel(eMenuDataInt, &none, kTable, 3);
    EXPECT_STREQ("Q", shown.value.getText());
    EXPECT_STREQ("", unknown.value.getText());
    EXPECT_EQ(eJustifyRight, shown.value.justify);
}

TEST_F(ValueItems, ACheckBoxBindsOnlyABool)
{
    bool flag = false;
    int number = 0;
    CCheckBox box;
    EXPECT_EQ(12.0f, box.w);
    EXPECT_EQ(12.0f, box.h);
    // The binding is refused by its kind, so data stays null and the setChecked that follows keeps
    // its state in the box itself.
    box.setDataModel(eMenuDataFloat, &number);
    EXPECT_EQ(nullptr, box.data) << "a float binding is ignored";
    box.setChecked(true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(box.valueChanged());
    // Once a bool is bound, setChecked writes through to it in both directions and isChecked
    // agrees with the variable.
    box.setDataModel(eMenuDataBool, &flag);
    box.setChecked(true);
    EXPECT_TRUE(flag);
    box.setChecked(false);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(box.isChecked());
}

TEST_F(ValueItems, TheRowsPutTheLabelLeftAndTheValueRight)
{
    CExtendedTextToggle toggle;
    CExtendedTextItem item;
    // Both rows are checked through their common base, which fixes the child order: the label is
    // child 0 and the value is child 1.
    for (CMenuComponent* row : { (CMenuComponent*)&toggle, (CMenuComponent*)&item }) {
        row->setBounds(10, 20, 300, 16);
        CMenuItem* label = row->getChild(0);
        CMenuItem* value = row->getChild(1);
        EXPECT_EQ(0.0f, label->x);
        // Child positions are relative to the row, so the row's own x of 10 does not appear. The
        // value's x is the row's right edge, which suits a toggle whose labels end at its x.
        EXPECT_EQ(300.0f, value->x);
        EXPECT_EQ(300.0f, value->w);
        EXPECT_EQ(16.0f, value->h);
    }
    EXPECT_FALSE(toggle.label.active) << "input reaches the toggle only";
    EXPECT_TRUE(toggle.toggle.active);
    int value = 0;
    toggle.setText("Sound", "Off", "On");
    // Text, binding and user data are given to the row, which passes them on to the inner toggle.
    // The key press below takes the same way, and the change is then reported by the row.
    toggle.setDataModel(eMenuDataInt, &value, 0);
    toggle.setUserData(42);
    EXPECT_EQ(42u, toggle.toggle.getUserData());
    gKey.press(kKeyConfirm);
    EXPECT_TRUE(toggle.processInput());
    EXPECT_EQ(1, value);
    EXPECT_TRUE(toggle.valueChanged());
    EXPECT_STREQ("Sound", toggle.label.getText());
    EXPECT_STREQ("On", toggle.toggle.getSecondLabel());
    // The last argument marks the value text as tagged; the label beside it stays a plain
    // left-justified text.
    item.setText("Fire", "@@FireWeaponButtonName@@", true);
    EXPECT_TRUE(item.value.tagged);
    EXPECT_EQ(eJustifyRight, item.value.justify);
    EXPECT_EQ(eJustifyLeft, item.label.justify);
}

} // namespace
