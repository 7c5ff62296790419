// The menu widgets. CMenuItem is the base of every widget: a rectangle in
// screen pixels (and, for the ruvu screens, the same in percent of the
// screen), six colours, the selectable, visible and active flags, the action
// and next screen a chosen button hands to its menu, a user word and a bound
// value. The drawing widgets (image buttons, text lines, the frame, the
// button bar and the arrow button) are declared here; the containers in
// ui/uiparts_lists.h.
//
// Coordinates are pixels from the top left, y downwards; colours 0xAARRGGBB.
// Widgets save the render states they change and put them back.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "render/resources/texture_struct.h"

class CBitFont;
class CMenuItem;

typedef bool (*MenuValueCallback)(CMenuItem* item, float value);

// Where a text line stands against its x.
enum EJustifyText : int {
    eJustifyLeft = 0,     // starts at x
    eJustifyRight = 1,    // ends at x
    eJustifyCentre = 2,   // centred on x
};

// The type word of a bound value.
enum EMenuDataType : int {
    eMenuDataInt = 1,
    eMenuDataFloat = 2,
    eMenuDataBool = 3,       // one byte, 0 or 1
    eMenuDataUnsigned = 4,
    eMenuDataFlag = 6,       // one bit (the toggle's mask) of an unsigned int; the toggle's alone
};

// The type flags: each class has a bit of its own and returns its bases'
// bits too; 0x2 marks every widget but the image button.
enum EMenuItemFlags : unsigned int {
    kMenuItemFlag = 0x2,
    kTextItemFlag = 0x4,
    kCheckBoxFlag = 0x8,
    kMenuListFlag = 0x80,
    kSimpleSliderFlag = 0x10,
    kSliderWithTextFlag = 0x20,
    kMenuFrameFlag = 0x40,
    kScrollListFlag = 0x100,
    kMenuTableFlag = 0x200,
    kButtonBarFlag = 0x400,
    kTextToggleFlag = 0x800,
    kButtonItemFlag = 0x1000,
    kComponentFlag = 0x2000,
    kExtendedToggleFlag = 0x4000,
    kExtendedTextFlag = 0x8000,
    kEnumeratedTextFlag = 0x10000,
    kImageButtonFlags = 0x20000,   // alone: the dynamic menus test for it exactly
};

class CMenuItem {
public:
    CMenuItem();
    virtual ~CMenuItem();

    // Each class sets only the fields it adds; constructors run every
    // level's in turn, a later call resets the most derived level only.
    virtual void setDefaults();
    virtual unsigned int getTypeFlags() const = 0;
    virtual void render(bool selected) = 0;
    // The selected look; the base draws render(true) while visible.
    virtual void renderSelected();
    // Clears the changed flag; true when the input changed something.
    virtual bool processInput();
    virtual void setPos(float x, float y);
    virtual void setSize(float w, float h);
    virtual void setBounds(float x, float y, float w, float h);
    virtual void getPos(float* x, float* y);    // outputs may be null
    virtual void getSize(float* w, float* h);
    virtual void getBounds(float* x, float* y, float* w, float* h);
    // The bound variable as a float; 0.0 when none is bound. An unknown
    // data type is fatal.
    virtual float getValue();
    // The changed flag becomes the on-set callback's answer.
    virtual void setValue(float value);
    virtual bool valueChanged();
    virtual void setDataModel(int type, void* data);
    virtual void setForegroundColor(unsigned int colour);
    virtual void setBackgroundColor(unsigned int colour);
    virtual void setSelectedForegroundColor(unsigned int colour);
    virtual void setSelectedBackgroundColor(unsigned int colour);
    virtual void setDisabledForegroundColor(unsigned int colour);
    virtual void setDisabledBackgroundColor(unsigned int colour);
    virtual void setUserData(unsigned int data);
    virtual void setOnSetCallback(MenuValueCallback callback);
    // Caches the three shared widget textures (fatal when one is missing).
    virtual void cache();

    // Stored for the owning dynamic menu's layout; the pixel bounds stay.
    void setBoundsInPecentage(float x, float y, float w, float h);
    // The pixel bounds from the percentages, of the whole PIXX × PIXY screen.
    void applyPercentageBounds();
    void SetSelectable(bool on) { selectable = on; }
    bool IsSelectable() const { return selectable; }
    unsigned int getUserData() const { return userData; }
    // Stores the value into the bound variable by its type: an int
    // truncated toward zero (kept within the int range), a float, a byte 1
    // for any value but 0, an unsigned 0 below 0 and 0xFFFFFFFF from 2^32.
    // False, writing nothing, for an unknown type or no variable.
    static bool static_setValueCallback(CMenuItem* item, float value);

    // The shared textures: "ui\menu_frame.tga" (the frame),
    // "ui\hud_up_arrow.tga" (the arrow button) and "ui\menu_slider.tga".
    static textureStruct frameTexture, arrowTexture, sliderTexture;

    int actionId;          // the action a menu performs when the button is chosen
    int nextMenu;          // the screen the button leads to (EMenu); -1 none
    float pctX, pctY, pctW, pctH;   // percent of the screen's width and height
    bool selectable;
    bool visible;
    bool active;           // takes input
    float x, y, w, h;
    u32 foregroundColour;
    u32 backgroundColour;
    u32 selectedForegroundColour;
    u32 selectedBackgroundColour;
    u32 disabledForegroundColour;
    u32 disabledBackgroundColour;
    void* data;            // the bound variable
    int dataType;          // EMenuDataType
    bool changed;
    unsigned int userData;
    MenuValueCallback onSet;

private:
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;
};

// One text line in a font.
class CTextItem : public CMenuItem {
public:
    enum { kTextSize = 2048 };   // the last byte ends the text

    CTextItem();
    ~CTextItem() override;
    void setDefaults() override;
    unsigned int getTypeFlags() const override { return kTextItemFlag | kMenuItemFlag; }
    void render(bool selected) override;
    // A bar behind the text, or the tagged text centred in white.
    void renderSelected() override;
    // w: the text's width in the font; h: the item's height.
    virtual void getSize(int* w, int* h);
    using CMenuItem::getSize;

    // Copies at most 2047 characters.
    void setText(const char* text, EJustifyText justify);
    const char* getText() const { return text; }
    void setFont(CBitFont* font) { this->font = font; }
    CBitFont* getFont() const { return font; }

    bool tagged;           // drawn as tagged text (icons and tags)
    char text[kTextSize];
    CBitFont* font;
    bool selectedDrawing;  // while renderSelected draws
    EJustifyText justify;
};

// The button of the ruvu screens and the ruvu HUD: a picture with an
// optional caption, an optional highlight picture and optional animation
// frames that pulse while it is selected.
class CImageButtonItem : public CMenuItem {
public:
    CImageButtonItem();
    ~CImageButtonItem() override;
    void setDefaults() override;
    unsigned int getTypeFlags() const override { return kImageButtonFlags; }
    // The picture and the caption; nothing until cached.
    void render(bool selected) override;
    void renderSelected() override;
    // Caches the picture, its frames and the highlight.
    void cache() override;

    // The picture (record 0 of the sequence; a second call renames it),
    // the highlight (empty: none) and whether the frames pulse. The two
    // alignments are accepted and not used.
    void setImageTexture(const char* image, const char* highlight, bool animate, int hAlign, int vAlign);
    // One more animation frame.
    void addImageTextureSequence(const char* name);
    void setButtonText(const char* text) { caption = text ? text : ""; }
    void appendButtonText(const char* text) { caption += text ? text : ""; }
    const char* getButtonText() const { return caption; }
    void SetButtonTextColor(unsigned int colour) { captionColour = colour; }
    void SetButtonTextColorSelected(unsigned int colour) { selectedCaptionColour = colour; }
    // Strictly inside the rectangle.
    bool IsOverButton(int px, int py) const;
    const char* getImageName() const { return imageName; }
    int getTextureCount() const { return textures.n(); }
    int getCurrentFrame() const { return currentFrame; }
    textureStruct* getTexture(int i) { return textures[i]; }
    textureStruct* getHighlightTexture() { return &highlightTexture; }
    bool isCached() const { return cached; }

    bool cached;
    DynamicString imageName;
    Array<textureStruct*> textures;   // owned; 0 the picture, the rest frames
    int currentFrame;
    DynamicString highlightName;
    textureStruct highlightTexture;
    DynamicString caption;
    u32 captionColour;
    u32 selectedCaptionColour;
    bool animate;

private:
    void drawPicture(textureStruct* texture, u32 colour) const;
    void drawCaption(u32 colour) const;
    void pulseFrames();
};

// The shadow a button's caption of this colour is drawn over: black under a
// light caption, none under a dark one, which it would only smear.
u32 captionShadowColour(u32 colour);

// A nine-slice window frame with a translucent background, centred on its
// position.
class CMenuFrame : public CMenuItem {
public:
    CMenuFrame();
    ~CMenuFrame() override;
    void setDefaults() override;
    unsigned int getTypeFlags() const override { return kMenuFrameFlag | kMenuItemFlag; }
    void render(bool selected) override;
    // Also switches the background on.
    void setBackgroundColor(unsigned int colour) override;

    bool hasBackground;
    textureStruct* frame;   // null: no frame, only the background
};

// One line of help text at the foot of a menu; nothing without a font.
class CMenuButtonBar : public CMenuItem {
public:
    enum { kTextSize = 2048 };

    CMenuButtonBar();
    ~CMenuButtonBar() override;
    unsigned int getTypeFlags() const override { return kButtonBarFlag | kMenuItemFlag; }
    void render(bool selected) override;
    void setText(const char* text);   // at most 2047 characters
    const char* getText() const { return text; }
    void setFont(CBitFont* font) { this->font = font; }

    char text[kTextSize];
    CBitFont* font;
};

// A text button at the fixed screen column 540 with left and right arrows
// while selected.
class CButtonItem : public CMenuItem {
public:
    enum { kTextSize = 2048, kColumn = 540 };

    CButtonItem();
    ~CButtonItem() override;
    unsigned int getTypeFlags() const override { return kButtonItemFlag | kMenuItemFlag; }
    void render(bool selected) override;
    void renderSelected() override;
    void drawLeftRightArrows();
    void setText(const char* text);   // at most 2047 characters
    const char* getText() const { return text; }
    void setFont(CBitFont* font) { this->font = font; }

    char text[kTextSize];
    CBitFont* font;
};

// Copies text into a buffer of size bytes, cut to size - 1 characters.
void copyMenuText(char* out, int size, const char* text);
// Fills a box in a colour with blending on and the destination blend 0,
// putting the colour, the blending and the destination blend back.
void fillMenuBox(int x1, int y1, int x2, int y2, u32 colour);
