// The value widgets: an off/on toggle, a check box, a slider and the slider
// with its value printed on it, and three rows built on CMenuComponent: a
// label with a toggle, a label with a value text, and a label with a value
// chosen from a table of named values. The option, cheat, debug and tweak
// screens put them in lists and poll valueChanged after each input.
//
// A widget bound to a variable reads it (getValue) and changes it through
// setValue, so through its on-set callback; an unbound widget keeps a value
// of its own and sets its changed flag itself.
#pragma once

#include "ui/uiparts_lists.h"

// One named value of an enumerated item's table.
struct SEnumProperty {
    const char* name;
    int value;
};

// Two labels, the first for off and the second for on, drawn "Off / On"
// ending at x, the current one in the foreground colour. Left turns it off,
// right on, confirm flips it. Bound with eMenuDataFlag it switches the
// mask's bits of an unsigned word.
class CTextToggle : public CTextItem {
public:
    enum { kSecondLabelSize = 1024 };

    CTextToggle();
    ~CTextToggle() override;
    // Active, off, no second label, right-justified.
    void setDefaults() override;
    unsigned int getTypeFlags() const override { return kTextToggleFlag | kTextItemFlag | kMenuItemFlag; }
    void render(bool selected) override;
    // A bar behind the current state's label, then the toggle.
    void renderSelected() override;
    // Left (75), right (77) and confirm (28) are all taken on every call;
    // true when one of them was pressed, even when the state stays.
    bool processInput() override;

    // The labels: at most 2047 and 1023 characters.
    void setText(const char* off, const char* on);
    using CTextItem::setText;
    // Type, variable and mask (for eMenuDataFlag); the changed flag clears.
    void setDataModel(int type, void* variable, unsigned int mask);
    using CMenuItem::setDataModel;
    bool isOn();
    // The whole word a flag toggle last handed to setValue. The float that
    // setValue carries is exact only below 2^24: a callback that stores the
    // word takes it from here.
    unsigned int getPendingWord() const { return pendingWord; }
    const char* getSecondLabel() const { return secondLabel; }

    char secondLabel[kSecondLabelSize];
    bool ownState;          // the value while nothing is bound
    unsigned int flagMask;  // eMenuDataFlag's bits

private:
    void setState(bool on);
    // The current state's label: its left edge and width.
    void currentLabel(int* left, int* width);
    unsigned int pendingWord;
};

// A 12 × 12 box, filled blue when on and dark red when off; no input of its
// own: the menus call setChecked.
class CCheckBox : public CMenuItem {
public:
    CCheckBox();
    ~CCheckBox() override;
    unsigned int getTypeFlags() const override { return kCheckBoxFlag | kMenuItemFlag; }
    void render(bool selected) override;
    // Only a bool (eMenuDataBool) binds; any other call is ignored.
    void setDataModel(int type, void* variable) override;
    void setChecked(bool on);
    bool isChecked();

    bool checked;   // the value while nothing is bound
};

// A horizontal bar filled from the left by the value's share of the range;
// left and right step it, kept within the range.
class CSimpleSlider : public CMenuItem {
public:
    CSimpleSlider();
    ~CSimpleSlider() override;
    // Value 0.5 in 0 to 1 by 0.01, the filled part 0xFF00197D over the bar 0xFF000A32.
    void setDefaults() override;
    unsigned int getTypeFlags() const override { return kSimpleSliderFlag | kMenuItemFlag; }
    void render(bool selected) override;
    // A red and a white outline round the bar.
    void renderSelected() override;
    // True for left or right, also when the value stays at an end.
    bool processInput() override;

    void setDataModel(int type, void* variable, float minimum, float maximum, float step);
    using CMenuItem::setDataModel;
    float currentValue();
    // The value's share of the range, 0 to 1 (0 for an empty range).
    float fraction();

    float ownValue;   // the value while nothing is bound
    float minimum, maximum, step;

protected:
    // L, R, T and B of the bar.
    void barEdges(int* left, int* right, int* top, int* bottom) const;
    void drawBar();
};

// The slider with its value printed centred on it: the format (printf, of
// one float) of the value times the display scale, cut to 23 characters.
class CSliderWithText : public CSimpleSlider {
public:
    enum { kValueTextSize = 24 };

    CSliderWithText();
    ~CSliderWithText() override;
    void setDefaults() override;
    unsigned int getTypeFlags() const override { return kSliderWithTextFlag | kSimpleSliderFlag | kMenuItemFlag; }
    void render(bool selected) override;
    void renderSelected() override;
    void setFont(CBitFont* f) { font = f; }
    // The text drawn on the slider.
    void formatValue(char* out, int size);

    CBitFont* font;
    const char* format;   // "%.3f"
    float displayScale;   // 1.0

private:
    void drawValue();
};

// A label at the row's left and a toggle ending at its right; input reaches
// the toggle only, and the value operations are the toggle's.
class CExtendedTextToggle : public CMenuComponent {
public:
    CExtendedTextToggle();
    ~CExtendedTextToggle() override;
    unsigned int getTypeFlags() const override { return kExtendedToggleFlag | kComponentFlag | kMenuItemFlag; }
    // The label at (0, 0) and the toggle at (w, 0), both w × h, in the row.
    void setSize(float w, float h) override;
    float getValue() override;
    void setValue(float value) override;
    bool valueChanged() override;
    void setUserData(unsigned int data) override;
    void setOnSetCallback(MenuValueCallback callback) override;

    // A null label, or a null state label, leaves that text as it is.
    virtual void setText(const char* label, const char* off, const char* on);
    void setDataModel(int type, void* variable, unsigned int mask);
    using CMenuItem::setDataModel;
    void setFont(CBitFont* font);

    CTextItem label;
    CTextToggle toggle;
};

// A label at the row's left and a value text ending at its right; no input.
class CExtendedTextItem : public CMenuComponent {
public:
    CExtendedTextItem();
    ~CExtendedTextItem() override;
    unsigned int getTypeFlags() const override { return kExtendedTextFlag | kComponentFlag | kMenuItemFlag; }
    void setSize(float w, float h) override;
    // A null label or value leaves that text as it is; the value is drawn
    // as tagged text when tagged.
    virtual void setText(const char* label, const char* value, bool tagged);
    void setFont(CBitFont* font);

    CTextItem label;
    CTextItem value;
};

// A label and the name of the bound int's entry in a table; left and right
// choose the previous and next entry, without wrapping.
class CEnumeratedTextItem : public CExtendedTextItem {
public:
    CEnumeratedTextItem();
    ~CEnumeratedTextItem() override;
    unsigned int getTypeFlags() const override
    {
        return kEnumeratedTextFlag | kExtendedTextFlag | kComponentFlag | kMenuItemFlag;
    }
    // True for left or right, also at either end of the table.
    bool processInput() override;

    // The label; the value text empties.
    virtual void setText(const char* label);
    using CExtendedTextItem::setText;
    // Binds the int and shows its entry's name (empty when no entry has
    // its value). Bind it before it takes input.
    void setDataModel(int type, int* variable, const SEnumProperty* table, int count);
    using CMenuItem::setDataModel;
    // The first entry whose value is the bound int's; -1 when none.
    int currentEntry();

    const SEnumProperty* table;
    int count;
};
