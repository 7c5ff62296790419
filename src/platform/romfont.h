// The console's built-in font, laid out and drawn for the platform's own
// screens, with controller button pictures inlined: a tag such as "{A}" in a
// text is drawn as the A button from the texture "controller_buttons.tga".
// These screens must work before, and without, the game's fonts and archives.
#pragma once

#include "console/font.h"
#include "console/types.h"

// The button tags, in the order getButtonTex tries them.
#define kWiiDPADUpButton    "{^}"
#define kWiiDPADDownButton  "{v}"
#define kWiiDPADLeftButton  "{<}"
#define kWiiDPADRightButton "{>}"
#define kWiiAButton         "{A}"
#define kWiiBButton         "{B}"
#define kWii1Button         "{1}"
#define kWii2Button         "{2}"
#define kWiiPlusButton      "{+}"
#define kWiiMinusButton     "{-}"
#define kWiiCButton         "{C}"
#define kWiiZButton         "{Z}"
#define kWiiCCAButton       "{a}"
#define kWiiCCBButton       "{b}"
#define kWiiCCXButton       "{x}"
#define kWiiCCYButton       "{y}"
#define kWiiCCLButton       "{L}"
#define kWiiCCRButton       "{R}"
#define kWiiCCZLButton      "{ZL}"
#define kWiiCCZRButton      "{ZR}"
#define kWiiGCAButton       "{GA}"
#define kWiiGCBButton       "{GB}"
#define kWiiGCXButton       "{GX}"
#define kWiiGCYButton       "{GY}"
#define kWiiGCZButton       "{GZ}"
#define kWiiGCLButton       "{GL}"
#define kWiiGCRButton       "{GR}"

class CROMFont {
public:
    CROMFont();
    ~CROMFont();   // frees the font data

    // Loads the font once; the console stops when it cannot.
    void init();
    // The width of the widest line, in pixels at the current scale.
    float getTextWidth(const char* text);
    // Whether text begins with a button tag; if so the tag's rectangle in the
    // button texture (0 to 1) and its size factor.
    bool getButtonTex(const char* text, float& left, float& top, float& right, float& bottom, float& scale);
    // The button's width; draws it (centred in the line box) unless measureOnly.
    float drawButton(float x, float y, float left, float top, float right, float bottom, float scale,
                     bool measureOnly);
    // Left-aligned lines from (x, y). The result is 0; no caller uses it.
    float drawString(float x, float y, const char* text);
    // Each line centred on x; runs of line breaks count as one.
    float drawStringC(float x, float y, const char* text);
    // One glyph cell whose top-left corner in the sheet is (sheetX, sheetY).
    void drawChar(float x, float y, int sheetX, int sheetY);

    // The line step at the current scale.
    float lineHeight() const { return scale * header()->leading; }
    const OSFontHeader* header() const { return fontData; }

    OSFontHeader* fontData;   // owned
    float scale;
    u32 colour;               // 0xAARRGGBB
    u32 shadowColour;         // 0: no shadow
    float alphaFactor;
    float shadowOffsetX, shadowOffsetY;
    bool loaded;

private:
    void drawRun(float x, float y, const char* text, const char* end);
    void drawShadowPass(float x, float y, const char* text, bool centred);
    void quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, u32 argb);
    u32 withAlpha(u32 argb) const;
};

extern CROMFont myROMFont;
extern CROMFont* gROMFont;
extern bool drawingShadow;   // while the shadow pass of a text is drawn
