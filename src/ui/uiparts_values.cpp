/*
 * Draws the value widgets and turns key presses into new values. A widget reads its value afresh
 * each time it is drawn, from the bound variable or from its own field, so a change made elsewhere
 * shows without a refresh. The enumerated item is the exception: its name text is rewritten only
 * on binding and on input. An input step clears the changed flag, reads the current value, works
 * out the next one and passes it to setValue when a variable is bound. The two-part rows own their
 * parts as members, place them in setSize and leave the drawing to CMenuComponent.
 */
#include "ui/uiparts_values.h"

#include <stdio.h>
#include <string.h>

#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"

namespace {

enum {
    kKeyEnter = 28,
    kKeyLeft = 75,
    kKeyRight = 77,
};

const char kSeparator[] = " / ";

// Fills a box in a colour through the renderer's colour, which is put back.
void fillColour(int x1, int y1, int x2, int y2, u32 colour)
{
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    CMini3D::setRGB(colour);
    CMini3D::boxFill(x1, y1, x2, y2);
    CMini3D::setARGB(a, r, g, b);
}

int widthOf(const CBitFont* font, const char* text)
{
    return (int)font->getTextWidth(text);
}

} // namespace

// ---- CTextToggle ---------------------------------------------------------------------------

CTextToggle::CTextToggle() : pendingWord(0)
{
    CTextToggle::setDefaults();
}

CTextToggle::~CTextToggle() {}

// Touches only the fields below: a binding, the font, the colours and the first label keep what
// they had.
void CTextToggle::setDefaults()
{
    active = true;
    ownState = false;
    secondLabel[0] = 0;
    flagMask = 0;
    justify = eJustifyRight;
}

void CTextToggle::setText(const char* off, const char* on)
{
    copyMenuText(text, kTextSize, off);
    copyMenuText(secondLabel, kSecondLabelSize, on);
}

void CTextToggle::setDataModel(int type, void* variable, unsigned int mask)
{
    dataType = type;
    data = variable;
    flagMask = mask;
    changed = false;
}

// For a flag, one set bit of the mask is enough to count as on. With mask 6 and word 2 the toggle
// is on, and turning it off clears both bits.
bool CTextToggle::isOn()
{
    if (!data)
        return ownState;
    if (dataType == eMenuDataFlag)
        return (*(const u32*)data & flagMask) != 0;
    return getValue() != 0.0f;
}

void CTextToggle::setState(bool on)
{
    if (!data) {
        ownState = on;
        changed = true;
        return;
    }
    if (dataType == eMenuDataFlag) {
        // The new word is built from the variable's present bits, so bits outside the mask
        // survive: word 0x11 with mask 4 becomes 0x15 when on and 0x11 again when off. It is kept
        // in pendingWord before setValue, so an on-set callback can already read it there.
        const u32 word = *(const u32*)data;
        pendingWord = on ? word | flagMask : word & ~flagMask;
        setValue((float)pendingWord);
        return;
    }
    setValue(on ? 1.0f : 0.0f);
}

bool CTextToggle::processInput()
{
    changed = false;
    if (!active)
        return false;
    // The three keys are read before one is acted on, so a press that loses is not left for a
    // later call. Confirm goes before left, and left before right.
    const bool left = gKey.debounce(kKeyLeft);
    const bool right = gKey.debounce(kKeyRight);
    const bool confirm = gKey.debounce(kKeyEnter);
    if (confirm)
        setState(!isOn());
    else if (left)
        setState(false);
    else if (right)
        setState(true);
    else
        return false;
    return true;
}

void CTextToggle::render(bool)
{
    if (!visible || !font)
        return;
    const bool on = isOn();
    const int w1 = widthOf(font, text), ws = widthOf(font, kSeparator), w2 = widthOf(font, secondLabel);
    // x is the right edge, so the pen starts at x less the three widths. With x 300 and widths 30,
    // 20 and 25 it starts at 225.
    int pen = (int)x - w1 - ws - w2;
    const int py = (int)y;
    pen += font->drawText(text, pen, py, on ? disabledForegroundColour : foregroundColour, 0xFF000000u);
    pen += font->drawText(kSeparator, pen, py, disabledForegroundColour, 0xFF000000u);
    font->drawText(secondLabel, pen, py, on ? foregroundColour : disabledForegroundColour, 0xFF000000u);
}

// Repeats the layout of render and must change along with it. With x 300 and widths 30, 20 and 25
// it gives left 275 and width 25 when on, left 225 and width 30 when off. The font must not be
// null; renderSelected tests it first.
void CTextToggle::currentLabel(int* left, int* width)
{
    const int w1 = widthOf(font, text), ws = widthOf(font, kSeparator), w2 = widthOf(font, secondLabel);
    const int start = (int)x - w1 - ws - w2;
    if (isOn()) {
        *left = start + w1 + ws;
        *width = w2;
    } else {
        *left = start;
        *width = w1;
    }
}

void CTextToggle::renderSelected()
{
    if (!visible || !font)
        return;
    int left, width;
    currentLabel(&left, &width);
    flushAllFonts();
    const float charHeight = (float)font->getCharHeight("W");
    // The bar goes down before the labels, which would otherwise be covered by it.
    fillMenuBox(left - 2, (int)y, left + width + 3, (int)(y + charHeight + 1.0f), 0x801932FFu);
    render(false);
}

// ---- CCheckBox -----------------------------------------------------------------------------

CCheckBox::CCheckBox() : checked(false)
{
    w = h = 12.0f;
}

CCheckBox::~CCheckBox() {}

// A call with another type also leaves an earlier binding in place.
void CCheckBox::setDataModel(int type, void* variable)
{
    if (type == eMenuDataBool)
        CMenuItem::setDataModel(type, variable);
}

bool CCheckBox::isChecked()
{
    return data ? getValue() != 0.0f : checked;
}

void CCheckBox::setChecked(bool on)
{
    if (data) {
        setValue(on ? 1.0f : 0.0f);
        return;
    }
    checked = on;
    changed = true;
}

void CCheckBox::render(bool)
{
    if (!visible)
        return;
    fillColour((int)x, (int)y, (int)(x + w), (int)(y + h), 0xFF000000u);
    // The inner box is inset by 2 on each side, which leaves a black frame round an 8 x 8 middle
    // at the default size.
    fillColour((int)(x + 2.0f), (int)(y + 2.0f), (int)(x + w - 2.0f), (int)(y + h - 2.0f),
               isChecked() ? 0xFF00AAFFu : 0xFF460A0Au);
}

// ---- CSimpleSlider -------------------------------------------------------------------------

CSimpleSlider::CSimpleSlider()
{
    CSimpleSlider::setDefaults();
}

CSimpleSlider::~CSimpleSlider() {}

void CSimpleSlider::setDefaults()
{
    ownValue = 0.5f;
    minimum = 0.0f;
    maximum = 1.0f;
    step = 0.01f;
    foregroundColour = 0xFF00197Du;
    backgroundColour = 0xFF000A32u;
}

// The bound value is not clamped here. One outside the range stays as it is until the first left
// or right, which brings it inside.
void CSimpleSlider::setDataModel(int type, void* variable, float low, float high, float by)
{
    CMenuItem::setDataModel(type, variable);
    minimum = low;
    maximum = high;
    step = by;
}

float CSimpleSlider::currentValue()
{
    return data ? getValue() : ownValue;
}

float CSimpleSlider::fraction()
{
    // An empty or reversed range returns here, before the division by its length.
    if (!(maximum > minimum))
        return 0.0f;
    const float f = (currentValue() - minimum) / (maximum - minimum);
    // A bound value outside the range fills no more than the bar.
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

bool CSimpleSlider::processInput()
{
    changed = false;
    if (!active)
        return false;
    const bool left = gKey.debounce(kKeyLeft);
    const bool right = gKey.debounce(kKeyRight);
    float v = currentValue();
    if (left)
        v -= step;
    else if (right)
        v += step;
    else
        return false;
    // Clamped after the step: 0.995 plus 0.01 gives 1.005, which is stored as 1.0. The value is
    // handed on even when it did not move.
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    if (data) {
        setValue(v);
    } else {
        ownValue = v;
        changed = true;
    }
    return true;
}

void CSimpleSlider::barEdges(int* left, int* right, int* top, int* bottom) const
{
    *left = (int)x;
    *right = (int)(x + w);
    *top = (int)(y + 3.0f);
    *bottom = (int)(y + h - 3.0f);
}

void CSimpleSlider::drawBar()
{
    int l, r, t, b;
    barEdges(&l, &r, &t, &b);
    // With x 10, w 200 and a fraction of 0.25 the filled part ends at 60. At fraction 0 it ends on
    // the left edge, and the test below skips the empty box.
    const int filled = (int)(x + w * fraction());
    fillColour(l - 1, t - 1, r + 1, b + 1, backgroundColour);
    if (filled > l)
        fillColour(l, t, filled, b, foregroundColour);
}

void CSimpleSlider::render(bool)
{
    if (visible)
        drawBar();
}

void CSimpleSlider::renderSelected()
{
    if (!visible)
        return;
    int l, r, t, b;
    barEdges(&l, &r, &t, &b);
    // Each box covers the middle of the one before, so the order makes the outlines: red shows at
    // 3 pixels out, white at 2, and the bar's own background at 1.
    fillColour(l - 3, t - 3, r + 3, b + 3, 0xFFFF0000u);
    fillColour(l - 2, t - 2, r + 2, b + 2, 0x7FFFFFFFu);
    drawBar();
}

// ---- CSliderWithText -----------------------------------------------------------------------

CSliderWithText::CSliderWithText()
{
    CSliderWithText::setDefaults();
}

CSliderWithText::~CSliderWithText() {}

void CSliderWithText::setDefaults()
{
    // Taken from gMediumFont at the time of the call. While font is null the widget draws nothing,
    // not even its bar.
    font = static_cast<CBitFont*>(gMediumFont);
    format = "%.3f";
    displayScale = 1.0f;
}

void CSliderWithText::formatValue(char* out, int size)
{
    if (size <= 0)
        return;
    // Rebuilt from the clamped fraction, so the text agrees with the bar: a bound 12 in a range of
    // 0 to 10 prints as 10.000. An empty range prints its minimum.
    const float shown = displayScale * (minimum + (maximum - minimum) * fraction());
    // Bounded: a longer text is cut, never written past the buffer.
    snprintf(out, (size_t)size, format ? format : "%.3f", (double)shown);
}

void CSliderWithText::drawValue()
{
    char text[kValueTextSize];
    formatValue(text, sizeof text);
    const int t = font->getTextHeight(text);
    font->drawTextC((int)(x + w / 2.0f), (int)(y + (h - (float)t) / 2.0f), 0xFFFAFAFAu, 0xFF000000u, text);
}

void CSliderWithText::render(bool selected)
{
    if (!visible || !font)
        return;
    CSimpleSlider::render(selected);
    drawValue();
}

void CSliderWithText::renderSelected()
{
    if (!visible || !font)
        return;
    CSimpleSlider::renderSelected();
    drawValue();
}

// ---- CExtendedTextToggle ----------------------------------------------------------------------

CExtendedTextToggle::CExtendedTextToggle()
{
    add(&label);
    add(&toggle);
}

CExtendedTextToggle::~CExtendedTextToggle() {}

void CExtendedTextToggle::setSize(float pw, float ph)
{
    CMenuItem::setSize(pw, ph);
    label.setBounds(0.0f, 0.0f, pw, ph);
    // The toggle draws leftwards from its x, so placing it at the row's width makes its text end
    // at the right edge.
    toggle.setBounds(pw, 0.0f, pw, ph);
}

float CExtendedTextToggle::getValue()
{
    return toggle.getValue();
}

void CExtendedTextToggle::setValue(float value)
{
    toggle.setValue(value);
}

bool CExtendedTextToggle::valueChanged()
{
    return toggle.valueChanged();
}

// The children got the row's word when they were added, so a later change has to be passed on to
// them. The same goes for the callback below.
void CExtendedTextToggle::setUserData(unsigned int word)
{
    CMenuItem::setUserData(word);
    label.setUserData(word);
    toggle.setUserData(word);
}

void CExtendedTextToggle::setOnSetCallback(MenuValueCallback callback)
{
    CMenuItem::setOnSetCallback(callback);
    label.setOnSetCallback(callback);
    toggle.setOnSetCallback(callback);
}

void CExtendedTextToggle::setText(const char* labelText, const char* off, const char* on)
{
    if (labelText)
        label.setText(labelText, eJustifyLeft);
    // The two state labels change together: if either is null, both old ones stay.
    if (off && on)
        toggle.setText(off, on);
}

// Only the toggle is bound; the row reaches the variable through the forwarding calls above.
void CExtendedTextToggle::setDataModel(int type, void* variable, unsigned int mask)
{
    toggle.setDataModel(type, variable, mask);
}

void CExtendedTextToggle::setFont(CBitFont* f)
{
    label.setFont(f);
    toggle.setFont(f);
}

// ---- CExtendedTextItem ---------------------------------------------------------------------

CExtendedTextItem::CExtendedTextItem()
{
    add(&label);
    add(&value);
}

CExtendedTextItem::~CExtendedTextItem() {}

void CExtendedTextItem::setSize(float pw, float ph)
{
    CMenuItem::setSize(pw, ph);
    label.setBounds(0.0f, 0.0f, pw, ph);
    value.setBounds(pw, 0.0f, pw, ph);
}

void CExtendedTextItem::setText(const char* labelText, const char* valueText, bool tagged)
{
    if (labelText)
        label.setText(labelText, eJustifyLeft);
    if (valueText) {
        value.setText(valueText, eJustifyRight);
        value.tagged = tagged;
    }
}

void CExtendedTextItem::setFont(CBitFont* f)
{
    label.setFont(f);
    value.setFont(f);
}

// ---- CEnumeratedTextItem -------------------------------------------------------------------

CEnumeratedTextItem::CEnumeratedTextItem() : table(nullptr), count(0) {}

CEnumeratedTextItem::~CEnumeratedTextItem() {}

// Call it before setDataModel, which writes the entry's name into the value text that is emptied
// here.
void CEnumeratedTextItem::setText(const char* labelText)
{
    label.setText(labelText, eJustifyLeft);
    value.setText("", eJustifyRight);
}

int CEnumeratedTextItem::currentEntry()
{
    if (!data || !table)
        return -1;
    // An int binding is read as it is; a float's value through its truncation.
    int bound;
    if (dataType == eMenuDataInt) {
        bound = *(const int*)data;
    } else {
        const float v = getValue();
        // Written so that a NaN fails too. Converting a float outside the int range would be
        // undefined; inside it, 2.9 becomes 2.
        if (!(v > -2147483648.0f && v < 2147483648.0f))
            return -1;
        bound = (int)v;
    }
    for (int i = 0; i < count; i++)
        if (table[i].value == bound)
            return i;
    return -1;
}

void CEnumeratedTextItem::setDataModel(int type, int* variable, const SEnumProperty* entries, int entryCount)
{
    CMenuItem::setDataModel(type, variable);
    table = entries;
    // A null table or a negative count becomes 0 entries, so the loops and index tests need no
    // further check.
    count = entries && entryCount > 0 ? entryCount : 0;
    const int i = currentEntry();
    value.setText(i >= 0 ? table[i].name : "", eJustifyRight);
}

bool CEnumeratedTextItem::processInput()
{
    changed = false;
    if (!active)
        return false;
    const bool left = gKey.debounce(kKeyLeft);
    const bool right = gKey.debounce(kKeyRight);
    // This is -1 when no entry matches. Right then goes to entry 0, while left stays at -1 and the
    // test below leaves variable and text alone.
    int i = currentEntry();
    if (left) {
        if (i > 0)
            i--;
    } else if (right) {
        if (i < count - 1)
            i++;
    } else {
        return false;
    }
    if (i >= 0 && i < count) {
        setValue((float)table[i].value);
        value.setText(table[i].name, eJustifyRight);
    }
    return true;
}
