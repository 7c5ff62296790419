// The ruvu HUD's message windows: a CDialogue is a nine-slice window grown
// around one block of tagged text, in one of five texture styles, with an
// animated A-button mark at its right edge and optional up and down arrows
// at its left; a Menu is a window around a column of option windows that
// highlights the selected one.
#pragma once

#include "ui/hud_widgets/HUDWidgets.h"

class CDialogue : public CHUDNode {
public:
    // The texture folders under "ui\Interface\IngameHUD\MessageDialog\".
    enum eDlgType {
        eDlgVoice = 0,
        eDlgInfo = 1,
        eDlgMessageBG = 2,
        eDlgAlert = 3,
        eDlgOption = 4,
    };
    enum { kStyles = 5, kPiecesPerStyle = 10, kPieces = 20, kButtonTextures = 5 };
    // The pieces: 0-9 a style's, in the order of its files; 15 and 16 the two
    // A-button frames; 18 and 19 the up and down arrows.
    enum {
        kTRCorner = 0, kBRCorner, kTLCorner, kBLCorner, kHTEdge, kHBEdge, kVREdge, kVLEdge, kFill, kIcon,
        kAButton = 15, kAButtonSelected = 16, kUpArrow = 18, kDownArrow = 19,
    };

    CDialogue();
    ~CDialogue() override;

    // -1 none, 0 the down arrow, 1 the up arrow, 2 both.
    void SetArrowStyle(int style) override { arrowStyle = style; }
    // Updates the children, grows the frame around the text and places the
    // text, the A mark, the arrows and the nine pieces.
    void update(float dt) override;
    virtual void create(eDlgType style);
    // Empty again: default margins, no children, no A-mark frames.
    virtual void reset();
    // Lays the text out with word wrap at width and takes its size; a null
    // text or one that does not parse keeps the previous size.
    virtual void AddText(const char* text, unsigned int width);
    // Stretch the top and bottom edges and the fill (x), or the side edges
    // and the fill (y).
    virtual void setXScale(float s);
    virtual void setYScale(float s);
    virtual void setScale(CVector v);

    void SetAVisible(bool visible);
    // Loads every window texture into the catalogue and keeps their ids; runs
    // again after the catalogue is emptied.
    static void cache();

    CHUDText& getText() { return text; }
    CHUDImage& getPiece(int i) { return pieces[i]; }
    CHUDAnimImage& getAMark() { return aMark; }
    CHUDNode& getFrame() { return frame; }
    int getArrowStyle() const { return arrowStyle; }
    int getUpArrowIndex() const { return upArrowIndex; }
    int getDownArrowIndex() const { return downArrowIndex; }
    int getAMarkIndex() const { return aMarkIndex; }

    float leftMargin, rightMargin, topMargin, bottomMargin;

    static unsigned int tDialogueIDs[kStyles * kPiecesPerStyle];
    static unsigned int tMenuIDs[kButtonTextures];

protected:
    // The nine style pieces placed edge to edge inside the frame.
    void layoutPieces();
    // The style's pieces 0 .. last from the catalogue, and the A frames.
    void textureStylePieces(eDlgType style, int last);

    int upArrowIndex, downArrowIndex, aMarkIndex;
    CHUDImage pieces[kPieces];
    CHUDText text;
    CHUDAnimImage aMark;
    CHUDNode frame;
    int arrowStyle;
    Array<int> frameIndices;
    Array<int> textIndices;
};

class Menu : public CDialogue {
public:
    Menu();
    ~Menu() override;
    // Lays the options out in a column, grows the frame around them and
    // highlights the selected option.
    void update(float dt) override;
    void create(eDlgType style) override;
    // No options (they are deleted), default option margins; the selected
    // index stays.
    void reset() override;
    // A new option window of the "Option" style; null adds nothing.
    void AddOption(const char* text);

    CDialogue* getOption(int i) const { return static_cast<CDialogue*>(options.getChild(i)); }
    CHUDNode& getOptionsNode() { return options; }

    float optionLeft, optionRight, optionTop, optionBottom, optionGap;
    int selected;
    int count;

private:
    void deleteOptions();

    CHUDNode options;   // its children are owned by the menu
};
