/*
 * Implements the basic parts that menus are built from: text, picture buttons, the window frame,
 * the button bar and the arrowed button. CMenuItem holds position, colours and an optional pointer
 * to a variable, which getValue reads as a float and setValue writes through a replaceable
 * callback. The other types override drawing, with renderSelected as the highlighted form of
 * render. CMini3D's state and the fonts are shared by all drawing, so code that changes them saves
 * the old values and puts them back. The shared textures get their names in CMenuItem::cache, and
 * a picture button draws nothing before its own cache call.
 */
#include "ui/uiparts.h"

#include <math.h>
#include <string.h>

#include <new>

#include "core/memory/gtfo.h"
#include "core/text/tagged_text.h"
#include "gamebase/gamebase.h"
#include "render/resources/chudpoly.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"

// One set for all items: CMenuFrame points at the frame texture and CButtonItem draws its arrows
// from the arrow texture.
textureStruct CMenuItem::frameTexture;
textureStruct CMenuItem::arrowTexture;
textureStruct CMenuItem::sliderTexture;

namespace {

// The fonts the game loads are bitmap fonts.
CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

// The quad every picture of a button is drawn as: alpha-blended, clamped.
void drawQuad(textureStruct* texture, float x, float y, float w, float h, u32 colour)
{
    CHUDPoly poly;
    // The reset comes first, as it would otherwise undo the fields set below.
    poly.reset();
    poly.x = x;
    poly.y = y;
    poly.width = w;
    poly.height = h;
    poly.alignX = poly.alignY = CHUDPoly::eAlignLeftTop;
    poly.texture = texture;
    poly.colour = colour;
    poly.draw(ePolyBlendAlpha, 3);
}

} // namespace

// Draws a blended box and leaves the colour and both blend settings as it found them, so it can be
// called in the middle of other drawing. The top byte of the colour is its alpha.
void fillMenuBox(int x1, int y1, int x2, int y2, u32 colour)
{
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    const int savedDestBlend = CMini3D::destBlendFlag;
    const int savedBlend = CMini3D::blendFlag;
    CMini3D::setARGB(colour);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::boxFill(x1, y1, x2, y2);
    CMini3D::blendFlag = savedBlend;
    CMini3D::setDestBlend(savedDestBlend);
    CMini3D::setARGB(a, r, g, b);
}

namespace {

ETextAlignX alignForJustify(EJustifyText justify)
{
    switch (justify) {
    case eJustifyRight: return eTextAlignX_Right;
    case eJustifyCentre: return eTextAlignX_Center;
    default: return eTextAlignX_Left;
    }
}

} // namespace

// The result is terminated whenever size is above 0; with a size of 0 or less, out is not touched.
// A size of 4 turns "Hello" into "Hel", and null gives an empty string. The two buffers must not
// overlap, because of the memcpy.
void copyMenuText(char* out, int size, const char* text)
{
    if (size <= 0)
        return;
    if (!text)
        text = "";
    const size_t n = strnlen(text, (size_t)size - 1);
    memcpy(out, text, n);
    out[n] = 0;
}

// ---- CMenuItem -----------------------------------------------------------------------------

CMenuItem::CMenuItem()
{
    // Each constructor calls its own class's version by name. The base part has been set up by the
    // time a derived constructor runs, so the derived versions set only their own fields and do
    // not reset position, colours or binding.
    CMenuItem::setDefaults();
}

CMenuItem::~CMenuItem() {}

void CMenuItem::setDefaults()
{
    actionId = 0;
    nextMenu = -1;
    pctX = pctY = pctW = pctH = 0.0f;
    selectable = true;
    visible = true;
    active = false;
    x = y = 1.0f;
    w = h = 1.0f;
    foregroundColour = 0xFFFAFAFAu;
    backgroundColour = 0xFF004B96u;
    selectedForegroundColour = 0xFFFFFFFFu;
    selectedBackgroundColour = 0xFF004B96u;
    disabledForegroundColour = 0xFF96785Au;
    disabledBackgroundColour = 0xFF32281Eu;
    data = nullptr;
    dataType = eMenuDataInt;
    changed = false;
    userData = 0;
    // The default callback stores into the bound variable; an item with its own callback decides
    // for itself what setting a value means.
    onSet = &CMenuItem::static_setValueCallback;
}

// The fallback for items without a highlighted form of their own: render is told of the selection
// by its argument.
void CMenuItem::renderSelected()
{
    if (visible)
        render(true);
}

bool CMenuItem::processInput()
{
    // A change is reported only until the next call of this version, so valueChanged has to be
    // asked before then.
    changed = false;
    return false;
}

void CMenuItem::setPos(float px, float py)
{
    x = px;
    y = py;
}

void CMenuItem::setSize(float pw, float ph)
{
    w = pw;
    h = ph;
}

void CMenuItem::setBounds(float px, float py, float pw, float ph)
{
    setPos(px, py);
    setSize(pw, ph);
}

void CMenuItem::getPos(float* px, float* py)
{
    if (px)
        *px = x;
    if (py)
        *py = y;
}

void CMenuItem::getSize(float* pw, float* ph)
{
    if (pw)
        *pw = w;
    if (ph)
        *ph = h;
}

void CMenuItem::getBounds(float* px, float* py, float* pw, float* ph)
{
    getPos(px, py);
    getSize(pw, ph);
}

// An unbound item reads as 0 before its type is looked at. Large integers lose precision in the
// float: 16777217 comes back as 16777216.
float CMenuItem::getValue()
{
    if (!data)
        return 0.0f;
    switch (dataType) {
    case eMenuDataInt: return (float)*(const int*)data;
    case eMenuDataFloat: return *(const float*)data;
    // The byte is read as it is, so a stored 2 gives 2.0 and not 1.0.
    case eMenuDataBool: return (float)*(const u8*)data;
    case eMenuDataUnsigned: return (float)*(const u32*)data;
    default: GTFO("CMenuItem::getValue - Unknown data type %d", dataType);
    }
}

void CMenuItem::setValue(float value)
{
    // Changed means that the callback reported a store, not that the value differs: writing 5 over
    // 5 still sets it with the default callback. With a null callback nothing is stored and the
    // flag is cleared.
    changed = onSet ? onSet(this, value) : false;
}

bool CMenuItem::valueChanged()
{
    return changed;
}

void CMenuItem::setDataModel(int type, void* variable)
{
    // Only the pointer is kept, so the variable must outlive the item or the binding. The type
    // must fit the storage: eMenuDataBool touches one byte, the other types four.
    data = variable;
    dataType = type;
    // Cleared so that an edit of the previous variable is not reported for the new one.
    changed = false;
}

void CMenuItem::setForegroundColor(unsigned int colour) { foregroundColour = colour; }
void CMenuItem::setBackgroundColor(unsigned int colour) { backgroundColour = colour; }
void CMenuItem::setSelectedForegroundColor(unsigned int colour) { selectedForegroundColour = colour; }
void CMenuItem::setSelectedBackgroundColor(unsigned int colour) { selectedBackgroundColour = colour; }
void CMenuItem::setDisabledForegroundColor(unsigned int colour) { disabledForegroundColour = colour; }
void CMenuItem::setDisabledBackgroundColor(unsigned int colour) { disabledBackgroundColour = colour; }
void CMenuItem::setUserData(unsigned int word) { userData = word; }
void CMenuItem::setOnSetCallback(MenuValueCallback callback) { onSet = callback; }

void CMenuItem::cache()
{
    // The textures are static, so one call on any plain item serves them all. CImageButtonItem
    // overrides this without calling it, so caching a picture button does not load them.
    frameTexture.setName("ui\\menu_frame.tga");
    arrowTexture.setName("ui\\hud_up_arrow.tga");
    sliderTexture.setName("ui\\menu_slider.tga");
    CMini3D::cacheTextureUngracefully(&frameTexture);
    CMini3D::cacheTextureUngracefully(&arrowTexture);
    CMini3D::cacheTextureUngracefully(&sliderTexture);
}

// Only records the percentages; the item moves when applyPercentageBounds is called.
void CMenuItem::setBoundsInPecentage(float px, float py, float pw, float ph)
{
    pctX = px;
    pctY = py;
    pctW = pw;
    pctH = ph;
}

void CMenuItem::applyPercentageBounds()
{
    // Worked out from the current screen size on each call, so it can be repeated after that
    // changes. With PIXX at 640, 25 percent gives 160.
    setBounds((float)PIXX * pctX / 100.0f, (float)PIXY * pctY / 100.0f, (float)PIXX * pctW / 100.0f,
              (float)PIXY * pctH / 100.0f);
}

bool CMenuItem::static_setValueCallback(CMenuItem* item, float value)
{
    // Nothing is bound: there is nowhere to store the value.
    if (!item || !item->data)
        return false;
    switch (item->dataType) {
    case eMenuDataInt: {
        // Truncated toward zero; values beyond the int's range (and NaN)
        // are kept at its ends rather than converted undefined.
        int v;
        // NaN is the one value unequal to itself. The upper test uses 2147483648 because the
        // largest int has no exact float; 3e9 is stored as 0x7FFFFFFF.
        if (value != value)
            v = 0;
        else if (value >= 2147483648.0f)
            v = 0x7FFFFFFF;
        else if (value <= -2147483648.0f)
            v = (int)0x80000000u;
        else
            v = (int)value;
        *(int*)item->data = v;
        return true;
    }
    case eMenuDataFloat:
        *(float*)item->data = value;
        return true;
    // Stored as exactly 0 or 1, so 0.5 is written as 1 and reads back as 1.0.
    case eMenuDataBool:
        *(u8*)item->data = value != 0.0f ? 1 : 0;
        return true;
    case eMenuDataUnsigned: {
        u32 v;
        // Written as a negated test so that NaN, which fails every comparison of this kind, also
        // ends up as 0 along with the negatives.
        if (!(value >= 0.0f))
            v = 0;
        else if (value >= 4294967296.0f)
            v = 0xFFFFFFFFu;
        else
            v = (u32)value;
        *(u32*)item->data = v;
        return true;
    }
    default:
        // An unknown type is refused quietly here, whereas getValue treats it as fatal.
        return false;
    }
}

// ---- CTextItem -------------------------------------------------------------------------------

CTextItem::CTextItem()
{
    CTextItem::setDefaults();
}

CTextItem::~CTextItem() {}

void CTextItem::setDefaults()
{
    tagged = false;
    text[0] = 0;
    // The font is whatever gMediumFont points to at this moment; a later change of the global is
    // not followed. If it is still null, nothing is drawn until a font is set.
    font = bitFont(gMediumFont);
    selectedDrawing = false;
    justify = eJustifyLeft;
}

void CTextItem::setText(const char* newText, EJustifyText newJustify)
{
    copyMenuText(text, kTextSize, newText);
    justify = newJustify;
}

void CTextItem::getSize(int* pw, int* ph)
{
    // The width is measured from the text and the height is the stored one, so the two can
    // disagree with the box given to setBounds. Without a font the width is 0.
    if (pw)
        *pw = font ? (int)font->getTextWidth(text) : 0;
    if (ph)
        *ph = (int)h;
}

void CTextItem::render(bool selected)
{
    if (!visible || !font)
        return;
    // Tagged text takes its own path: the selected argument and the shadow colour play no part in
    // it, and no drawing state needs saving here.
    if (tagged) {
        renderTaggedText(text, font, (int)x, (int)y, (int)w, alignForJustify(justify), eTextAlignY_Center,
                         foregroundColour);
        return;
    }
    const int savedDestBlend = CMini3D::destBlendFlag;
    CMini3D::setDestBlend(0);
    // The font object is shared with other items, so its line height is put back after the text is
    // drawn.
    const int savedLineHeight = font->lineHeight;
    font->lineHeight = font->getTextHeight(text);
    const u32 colour = selected ? selectedForegroundColour : foregroundColour;
    const int px = (int)x, py = (int)y;
    // The justification decides what x means: the right end, the middle or the left end of the
    // text.
    switch (justify) {
    case eJustifyRight: font->drawTextR(px, py, colour, 0xFF000000u, text); break;
    case eJustifyCentre: font->drawTextC(px, py, colour, 0xFF000000u, text); break;
    default: font->drawText(text, px, py, colour, 0xFF000000u); break;
    }
    font->lineHeight = savedLineHeight;
    CMini3D::setDestBlend(savedDestBlend);
}

void CTextItem::renderSelected()
{
    if (!visible || !font)
        return;
    if (tagged) {
        // The highlighted tagged form is white and centred whatever the item's own colour and
        // justification.
        renderTaggedText(text, font, (int)x, (int)y, (int)w, eTextAlignX_Center, eTextAlignY_Center, 0xFFFFFFFFu);
        return;
    }
    selectedDrawing = true;
    // Finds the left end of the text as render will place it, so that the box fits behind it. With
    // x 300 and a width of 100, right-justified text starts at 201 and centred text at 250.
    const float width = font->getTextWidth(text);
    float left = x;
    if (justify == eJustifyRight)
        left = 1.0f + x - width;
    else if (justify == eJustifyCentre)
        left = x - width / 2.0f;
    // Text already queued is flushed before the box is drawn, to keep the drawing order.
    flushAllFonts();
    const float charHeight = (float)font->getCharHeight("W");
    // The box reaches 2 pixels left of the text and 3 past its end: a left of 250 and a width of
    // 100 give 248 to 353.
    fillMenuBox((int)(left - 2.0f), (int)y, (int)(left + width + 3.0f), (int)(y + charHeight + 1.0f), 0x801932FFu);
    // The text goes over the box in the plain foreground colour, since false is passed.
    // selectedDrawing is set meanwhile, so code reached from render can tell that it is a
    // highlighted drawing.
    render(false);
    selectedDrawing = false;
}

// ---- CImageButtonItem ------------------------------------------------------------------------

CImageButtonItem::CImageButtonItem()
{
    CImageButtonItem::setDefaults();
}

CImageButtonItem::~CImageButtonItem()
{
    // The button owns its frames, which were made with new in the two functions below that add
    // them.
    for (int i = 0; i < textures.n(); i++)
        delete textures[i];
    textures.freeMemory();
}

void CImageButtonItem::setDefaults()
{
    selectable = true;
    cached = false;
    currentFrame = 0;
    highlightName = "";
    caption = "";
    captionColour = 0xFFFFFFFFu;
    selectedCaptionColour = 0xFF000000u;
    animate = false;
}

void CImageButtonItem::setImageTexture(const char* image, const char* highlight, bool animateFrames, int, int)
{
    imageName = image ? image : "";
    if (textures.n() == 0) {
        textureStruct* t = new (std::nothrow) textureStruct;
        if (!t)
            GTFO("Out of memory allocating %d bytes", (int)sizeof(textureStruct));
        textures.add(t);
    }
    // A second call renames the picture rather than adding a frame without
    // a name.
    textures[0]->setName(imageName);
    // A null or empty highlight leaves an earlier one in place.
    if (highlight && highlight[0]) {
        highlightName = highlight;
        // The texture is replaced by a fresh one first, so nothing of the previous highlight
        // carries over.
        highlightTexture = textureStruct();
        highlightTexture.setName(highlight);
    }
    animate = animateFrames;
}

// Adds one frame per call. Call setImageTexture first: frame 0 is the unselected picture, and a
// later call would rename the first frame added here.
void CImageButtonItem::addImageTextureSequence(const char* name)
{
    textureStruct* t = new (std::nothrow) textureStruct;
    if (!t)
        GTFO("Out of memory allocating %d bytes", (int)sizeof(textureStruct));
    t->setName(name ? name : "");
    textures.add(t);
}

void CImageButtonItem::cache()
{
    for (int i = 0; i < textures.n(); i++)
        CMini3D::cacheTextureUngracefully(textures[i]);
    if (!highlightName.isEmpty())
        CMini3D::cacheTextureUngracefully(&highlightTexture);
    // Both drawing functions return early until this is set, so the frames and highlight should be
    // named before cache is called.
    cached = true;
}

bool CImageButtonItem::IsOverButton(int px, int py) const
{
    // The edges themselves do not count: with x 10 and w 20, 11 to 29 are inside while 10 and 30
    // are not.
    return (float)px > x && (float)py > y && (float)px < x + w && (float)py < y + h;
}

void CImageButtonItem::drawPicture(textureStruct* texture, u32 colour) const
{
    drawQuad(texture, x, y, w, h, colour);
}

u32 captionShadowColour(u32 colour)
{
    // A dark caption over a dark shadow two pixels off reads as a smear:
    // only a light one gets the shadow.
    const u32 r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
    // The weights add up to 1000, so the test is for a brightness of at least 128 out of 255.
    // White gives 255000 and gets a black shadow; pure red gives 76245 and gets none.
    return 299 * r + 587 * g + 114 * b >= 128 * 1000 ? 0xFF000000u : 0;
}

void CImageButtonItem::drawCaption(u32 colour) const
{
    CBitFont* font = bitFont(gRuvuFont);
    if (!font)
        return;
    // The size is rebuilt from scale and nominal height because the font is shared and must be put
    // back below: a scale of 0.5 on a height of 24 restores 12.
    const float savedSize = font->scale * font->nominalHeight;
    font->setFontSize(8.0f);
    // Centred on the button, as a centred tagged text item places it.
    renderTaggedText(caption, font, (int)(x + w / 2.0f), (int)(y + h / 2.0f), (int)w, eTextAlignX_Center,
                     eTextAlignY_Center, colour, captionShadowColour(colour));
    font->setFontSize(savedSize);
}

void CImageButtonItem::render(bool)
{
    if (!visible || !cached || textures.n() == 0)
        return;
    drawPicture(textures[0], 0xFFFFFFFFu);
    if (!caption.isEmpty())
        drawCaption(captionColour);
}

// The pulse is shared by every image button: its timer, its direction and
// its transparency (percent) move on each selected drawing of an animated one.
void CImageButtonItem::pulseFrames()
{
    static float timer = 1.0f;
    static bool rising = true;
    static int transparency = 0;
    // Taking 1.4 from 1.0 reaches 0 at once, so the timer runs out on each call and the percentage
    // moves by 5 each time.
    timer = fmaxf(timer - 1.4f, 0.0f);
    if (timer == 0.0f) {
        transparency += rising ? 5 : -5;
        timer = 1.0f;
    }
    if (transparency > 100) {
        transparency = 100;
        // The percentage swings between 10 and 100. A full swing up and down takes 38 calls,
        // counting the one held at each end, and the frame advances at the low end.
        rising = false;
    } else if (transparency < 10) {
        transparency = 10;
        rising = true;
        currentFrame++;
    }
    // Wraps to 1 because frame 0 is the still picture: three textures show 1, 2, 1, 2. The
    // caller's check for at least three textures keeps index 1 valid.
    if (currentFrame >= textures.n())
        currentFrame = 1;
    // Despite its name, the percentage is how opaque the picture is: 10 gives an alpha of 25 and
    // 100 gives 255.
    const u32 alpha = (u32)(255.0f * (float)transparency / 100.0f);
    drawPicture(textures[currentFrame], (alpha << 24) | 0x00FFFFFFu);
}

void CImageButtonItem::renderSelected()
{
    if (!visible || !cached || textures.n() == 0)
        return;
    if (animate && textures.n() >= 3)
        pulseFrames();
    // A highlight picture stands in for both the normal picture and the tint box.
    if (!highlightName.isEmpty()) {
        drawPicture(&highlightTexture, 0xFFFFFFFFu);
    } else if (selectable) {
        if (currentFrame >= textures.n())
            currentFrame = 0;
        drawPicture(textures[currentFrame], 0xFFFFFFFFu);
        // The tint lies just inside the picture: with x 100 and w 50 it spans 101 to 150.
        fillMenuBox((int)(x - 2.0f) + 3, (int)y + 3, (int)(x + w + 3.0f) - 3, (int)(y + h + 1.0f) - 3, 0x502F6100u);
    }
    // A button with a sequence of frames shows no caption while selected.
    if (!caption.isEmpty() && textures.n() == 1)
        drawCaption(selectedCaptionColour);
}

// ---- CMenuFrame ----------------------------------------------------------------------------

CMenuFrame::CMenuFrame()
{
    CMenuFrame::setDefaults();
}

CMenuFrame::~CMenuFrame() {}

void CMenuFrame::setDefaults()
{
    hasBackground = true;
    frame = &frameTexture;
    // Replaces the colour given by the base constructor, which has already run.
    backgroundColour = 0xE0000000u;
}

void CMenuFrame::setBackgroundColor(unsigned int colour)
{
    backgroundColour = colour;
    // Choosing a colour also turns the background on, even if it had been switched off.
    hasBackground = true;
}

void CMenuFrame::render(bool)
{
    if (!visible)
        return;
    const float k = 25.6f;
    // Here x and y are the centre of the frame. A width of 200 gives a half width of 123.2. The
    // minimum equals k, so on a tiny frame the two inner columns meet at the centre instead of
    // crossing.
    const float hw = fmaxf(w / 2.0f + 23.2f, 25.6f);
    const float hh = fmaxf(h / 2.0f + 12.8f, 25.6f);
    flushAllFonts();
    const int savedBlend = CMini3D::blendFlag;
    const u32 savedPolyFlag = CMini3D::polyFlag;
    const int savedFillMode = CMini3D::fillMode;
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0xC0;
    // This scratch buffer is filled twice: the background's 4 vertices are handed to polyList
    // before the frame's 16 overwrite them.
    SD3DTLVertex* v = (SD3DTLVertex*)CMini3D::tempVertexBuffer;
    if (hasBackground) {
        // The background stops inside the border's outer edge, which lies 25.6 beyond hw and hh:
        // it goes 12.8 past hh vertically and not past hw sideways.
        const float x1 = x - hw, x2 = x + hw, y1 = y - hh - 12.8f, y2 = y + hh + 12.8f;
        v[0] = SD3DTLVertex{ x1, y1, 1.0f, 1.0f, backgroundColour, 0, 0.0f, 0.0f };
        v[1] = SD3DTLVertex{ x2, y1, 1.0f, 1.0f, backgroundColour, 0, 1.0f, 0.0f };
        v[2] = SD3DTLVertex{ x2, y2, 1.0f, 1.0f, backgroundColour, 0, 1.0f, 1.0f };
        v[3] = SD3DTLVertex{ x1, y2, 1.0f, 1.0f, backgroundColour, 0, 0.0f, 1.0f };
        static const u16 kQuad[6] = { 0, 1, 2, 0, 2, 3 };
        CMini3D::selectBlackTexture(0);
        CMini3D::polyList(v, 4, kQuad, 2);
    }
    if (frame) {
        const float columns[4] = { x - hw - k, x - hw + k, x + hw - k, x + hw + k };
        const float rows[4] = { y - hh - k, y - hh + k, y + hh - k, y + hh + k };
        // The frame is a grid of nine cells. Corners show a quarter of the texture each at a fixed
        // size, while the middle cells stretch its centre line, as both inner coordinates are 0.5.
        const float uv[4] = { 0.01f, 0.5f, 0.5f, 0.99f };
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                v[r * 4 + c] = SD3DTLVertex{ columns[c], rows[r], 1.0f, 1.0f, 0xFFFFFFFFu, 0, uv[c], uv[r] };
        u16 index[54];
        int n = 0;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                // The vertices lie four to a row, so a + 4 is the one below. Row 1, column 2 gives
                // a = 6 and the triangles 6, 7, 11 and 6, 11, 10; nine cells fill the 54 indices.
                const u16 a = (u16)(r * 4 + c);
                const u16 cell[6] = { a, (u16)(a + 1), (u16)(a + 5), a, (u16)(a + 5), (u16)(a + 4) };
                memcpy(&index[n], cell, sizeof cell);
                n += 6;
            }
        CMini3D::texture(frame, 0);
        CMini3D::polyList(v, 16, index, 18);
    }
    CMini3D::setFillMode((EFillMode)savedFillMode);
    CMini3D::polyFlag = savedPolyFlag;
    CMini3D::blendFlag = savedBlend;
}

// ---- CMenuButtonBar ------------------------------------------------------------------------

CMenuButtonBar::CMenuButtonBar() : font(nullptr)
{
    text[0] = 0;
}

CMenuButtonBar::~CMenuButtonBar() {}

void CMenuButtonBar::setText(const char* newText)
{
    copyMenuText(text, kTextSize, newText);
}

void CMenuButtonBar::render(bool)
{
    // The constructor leaves the font null, so the bar stays blank until one is set.
    if (!visible || !font)
        return;
    renderTaggedText(text, font, (int)x, (int)y, (int)w, eTextAlignX_Left, eTextAlignY_Center, 0xFFFFFFFFu);
}

// ---- CButtonItem -----------------------------------------------------------------------------

CButtonItem::CButtonItem() : font(nullptr)
{
    text[0] = 0;
}

CButtonItem::~CButtonItem() {}

void CButtonItem::setText(const char* newText)
{
    copyMenuText(text, kTextSize, newText);
}

void CButtonItem::render(bool)
{
    if (!visible || !font)
        return;
    const float q = (float)font->getCharHeight("Q");
    // The text is centred on the fixed kColumn and the item's x is not used. It is lowered by a
    // fifth of the height of a "Q": 4 pixels for a height of 20.
    renderTaggedText(text, font, kColumn, (int)(y + 0.2f * q), (int)w, eTextAlignX_Center, eTextAlignY_Center,
                     0xFFFFFFFFu);
}

void CButtonItem::renderSelected()
{
    if (!visible)
        return;
    // The text looks the same as when unselected; only the arrows show the selection.
    render(false);
    drawLeftRightArrows();
}

void CButtonItem::drawLeftRightArrows()
{
    if (!font)
        return;
    const float q = (float)font->getCharHeight("Q");
    const float cy = (float)(int)(y + 0.5f * q);
    // The arrows keep a fixed distance from this point however long the text is. With xr at 200
    // the left one covers 164 to 184 and the right one 216 to 236. The casts put both on whole
    // pixels.
    const float xr = (float)(int)((float)kColumn + font->getTextWidth("QQ"));
    const u32 savedPolyFlag = CMini3D::polyFlag;
    const int savedBlend = CMini3D::blendFlag;
    const int savedDestBlend = CMini3D::destBlendFlag;
    CMini3D::polyFlag = 0;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::texture(&arrowTexture, 0);
    const u32 c = 0xFF782828u;
    SD3DTLVertex* v = (SD3DTLVertex*)CMini3D::tempVertexBuffer;
    // The up arrow turned to point outwards on either side.
    v[0] = SD3DTLVertex{ xr - 36, cy - 10, 1.0f, 1.0f, c, 0, 1.0f, 0.0f };
    v[1] = SD3DTLVertex{ xr - 16, cy - 10, 1.0f, 1.0f, c, 0, 1.0f, 1.0f };
    v[2] = SD3DTLVertex{ xr - 16, cy + 10, 1.0f, 1.0f, c, 0, 0.0f, 1.0f };
    v[3] = SD3DTLVertex{ xr - 36, cy + 10, 1.0f, 1.0f, c, 0, 0.0f, 0.0f };
    // The texture's top edge (v = 0) is on the right side of this quad and on the left side of the
    // first, which turns the arrows away from each other.
    v[4] = SD3DTLVertex{ xr + 16, cy - 10, 1.0f, 1.0f, c, 0, 0.0f, 1.0f };
    v[5] = SD3DTLVertex{ xr + 36, cy - 10, 1.0f, 1.0f, c, 0, 0.0f, 0.0f };
    v[6] = SD3DTLVertex{ xr + 36, cy + 10, 1.0f, 1.0f, c, 0, 1.0f, 0.0f };
    v[7] = SD3DTLVertex{ xr + 16, cy + 10, 1.0f, 1.0f, c, 0, 1.0f, 1.0f };
    // Two triangles for each arrow; the second set is the first with 4 added.
    static const u16 kIndices[12] = { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 };
    CMini3D::polyList(v, 8, kIndices, 4);
    CMini3D::setDestBlend(savedDestBlend);
    CMini3D::blendFlag = savedBlend;
    CMini3D::polyFlag = savedPolyFlag;
}
