// The sign: a scrolling text board of the level, a marquee. One line of text
// in the game's matrix font and one colour moves sideways at a set speed and
// wraps without a gap, clipped to the board's rectangle (10 feet wide, 1
// high, standing on the sign's position in its x-y plane). Scripts read and
// change the text. The characters are built as textured quads each time the
// sign's display-list node is drawn.
#pragma once

#include "actorbase/actor_base.h"

class CBitFont;
struct SDisplayListCallbackInfo;
struct SD3DLVertex;

class CSign : public CActor {
public:
    enum {
        kFileVersion = 2,
        kMessageSize = 256,     // the text and its terminator
        kMaxQuads = 256,        // character quads drawn per sign per frame
    };

    // What the display-list node keeps of the sign for its drawing.
    struct SRenderData {
        CSign* sign;
        char message[kMessageSize];
        float offset;
        float textWidth;
        s32 length;
    };

    CSign();
    ~CSign() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CSign); }
    // Registers "CSign" under CActor with its five properties, and the script
    // class with "getMessage" and "setMessage".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The board's box; drawn and processed, not collided with. The shared
    // text metrics are taken from the matrix font.
    bool setup(String& error, CStrList& warnings) override;
    // Scrolls by scrollX feet a second, wrapping at the text's width.
    void process(float dt) override;
    // One node for the board, drawn in the translucent pass.
    void addToDisplayList(CDisplayList& list) override;

    const char* getMessage() const { return message; }
    // At most 255 characters (null is empty); the length and width follow,
    // the scroll offset stays.
    void setMessage(const char* text);
    float getOffset() const { return offset; }
    float getTextWidth() const { return textWidth; }
    int getLength() const { return length; }

    // Draws the node's data: the text three times in a row from offset
    // minus twice its width, clipped to the board.
    static void renderData(const SRenderData& data);
    // Lays one character out at the pen (mx, my) into the vertex and index
    // lists, clipped to the board of that width and height, and advances
    // the pen; a space or a character wholly off the board adds no quad.
    static void addCharacter(char c, float boardWidth, float boardHeight, SD3DLVertex* vertices, int& vertexCount,
                             u16* indices, int& triangleCount);

    // The matrix font the signs lay out with; the game installs it with its
    // fonts (the game is a layer above). Without one a sign's text has no
    // width and draws nothing.
    static CBitFont* matrixFont;
    // The text metrics every sign shares, from the last sign set up: the
    // font's largest character (times its scale), its space (unscaled) and
    // the scale that makes the largest character the board's height.
    static float maxCharWidth, maxCharHeight, spaceWidth, charScale;
    // The drawing's pen and colour.
    static float mx, my;
    static u32 clr;

    // ---- Properties, in level-text order -------------------------------------------------
    char message[kMessageSize];
    float scrollX;   // feet a second; negative moves the text towards -x
    s32 red, green, blue;

    float width;     // the board, feet
    float height;

private:
    // The text's width and length from the message.
    void measure();

    float offset;
    float textWidth;
    int length;
};
