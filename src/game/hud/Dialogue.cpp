/*
 * Builds message windows and option menus out of small textures: fixed corners, with edges and a
 * fill stretched to suit the contents. The texture ids sit in static tables that cache fills and
 * create reads, so cache has to run first. After create and AddText, update measures the text,
 * turns its size into scales for the edges and fill, and sets the pieces side by side. Menu uses
 * the same pieces, but sizes its frame round a column of option windows that it allocates and
 * frees itself.
 */
#include "game/hud/Dialogue.h"

#include "core/text/woxstring.h"
#include "game/game.h"
#include "ui/hud_widgets/TextureCatalog.h"

unsigned int CDialogue::tDialogueIDs[kStyles * kPiecesPerStyle];
unsigned int CDialogue::tMenuIDs[kButtonTextures];

namespace {

const char kFolder[] = "ui\\Interface\\IngameHUD\\MessageDialog\\";
// The order must match the piece indices: a name's place here is also its index into pieces and
// its offset within a style's run of texture ids.
const char* const kPieceFiles[CDialogue::kPiecesPerStyle] = {
    "TR_Corner.TGA", "BR_Corner.TGA", "TL_Corner.TGA", "BL_Corner.TGA", "HT_Edge.TGA",
    "HB_Edge.TGA",   "VR_Edge.TGA",   "VL_Edge.TGA",   "Fill.TGA",      "ICON.TGA",
};
// Picked by fixed position: 0 and 1 are the two frames of the mark, 3 and 4 the up and down
// arrows, so a name inserted earlier would shift them.
const char* const kButtonFiles[CDialogue::kButtonTextures] = {
    "a_btn.TGA", "a_btnSel.TGA", "arrows.TGA", "up_arrow.TGA", "down_arrow.TGA",
};
// The corner and edge pictures are this many pixels wide and high.
const float kEdge = 16.0f;

void updateLevelIndicator()
{
    if (gGame)
        gGame->updateLevelIndicator("");
}

} // namespace

// ---- CDialogue ---------------------------------------------------------------------------

CDialogue::CDialogue()
{
    // Set here and not in reset, so the arrow style survives a second create; -1 shows neither
    // arrow.
    arrowStyle = -1;
    reset();
}

CDialogue::~CDialogue()
{
    // The children that create adds are members of this object, so they are unlinked here and not
    // deleted.
    RemoveChildren();
}

void CDialogue::cache()
{
    static const struct {
        const char* folder;
        int style;
    } kOrder[] = {
        { "voice\\", eDlgVoice }, { "messageBG\\", eDlgMessageBG }, { "info\\", eDlgInfo },
        { "Option\\", eDlgOption }, { "alert\\", eDlgAlert },
    };
    for (const auto& s : kOrder) {
        updateLevelIndicator();
        for (int piece = 0; piece < kPiecesPerStyle; piece++) {
            DynamicString name(kFolder);
            name += s.folder;
            name += kPieceFiles[piece];
            // Style and piece make one flat index: with ten pieces per style, piece 8 of style 2
            // is entry 28. The order in which the styles load therefore doesn't matter.
            tDialogueIDs[s.style * kPiecesPerStyle + piece] = CTextureCatalog::Cache(name);
        }
    }
    updateLevelIndicator();
    for (int i = 0; i < kButtonTextures; i++) {
        DynamicString name(kFolder);
        name += kButtonFiles[i];
        tMenuIDs[i] = CTextureCatalog::Cache(name);
    }
    updateLevelIndicator();
}

void CDialogue::reset()
{
    leftMargin = 32.0f;
    rightMargin = 40.0f;
    topMargin = 5.0f;
    bottomMargin = 5.0f;
    upArrowIndex = downArrowIndex = aMarkIndex = -1;
    RemoveChildren();
    aMark.RemoveChildren();
    frame.RemoveChildren();
    frameIndices.empty();
    textIndices.empty();
}

void CDialogue::textureStylePieces(eDlgType style, int last)
{
    // The bound is inclusive: a window passes kIcon, while a menu stops at kFill and goes without
    // the icon.
    for (int piece = 0; piece <= last; piece++)
        pieces[piece].setTexture(CTextureCatalog::GetTextureByID(tDialogueIDs[(int)style * kPiecesPerStyle + piece]));
    pieces[kAButton].setTexture(CTextureCatalog::GetTextureByID(tMenuIDs[0]));
    pieces[kAButtonSelected].setTexture(CTextureCatalog::GetTextureByID(tMenuIDs[1]));
}

void CDialogue::create(eDlgType style)
{
    reset();
    // The cast turns a negative style into a huge number, so one comparison catches both ends of
    // the range.
    if ((unsigned)style >= kStyles)
        style = eDlgInfo;
    textureStylePieces(style, kIcon);
    for (int piece = 0; piece < kPiecesPerStyle; piece++)
        frameIndices.add(frame.AddChild(&pieces[piece]));
    AddChild(&frame);
    textIndices.add(AddChild(&text));
    pieces[kIcon].setXPos(0.0f);
    pieces[kIcon].setYPos(0.0f);
    aMark.AddFrame(&pieces[kAButton]);
    aMark.AddFrame(&pieces[kAButtonSelected]);
    aMark.SetSpeed(10.0f);
    aMark.Start();
    aMarkIndex = AddChild(&aMark);
    pieces[kUpArrow].setTexture(CTextureCatalog::GetTextureByID(tMenuIDs[3]));
    pieces[kDownArrow].setTexture(CTextureCatalog::GetTextureByID(tMenuIDs[4]));
    upArrowIndex = AddChild(&pieces[kUpArrow]);
    downArrowIndex = AddChild(&pieces[kDownArrow]);
    text.setFont(gRuvuFont);
    // A zero time step lays the window out at once without advancing any animation.
    update(0.0f);
}

void CDialogue::AddText(const char* message, unsigned int width)
{
    // Cleared before the checks, so a null message or one that fails to parse doesn't leave the
    // old text standing. The frame takes its new size at the next update.
    text.reset();
    if (!message)
        return;
    DynamicString error;
    if (!text.parser.parse(message, (int)width, error))
        return;
    text.width = (unsigned int)text.parser.getWidth();
    text.updateBS();
    text.height = (unsigned int)text.parser.getHeight();
    text.updateBS();
}

void CDialogue::setXScale(float s)
{
    // Corners are left out, so they keep their size however wide the window grows.
    for (int piece : { kHTEdge, kFill, kHBEdge }) {
        pieces[piece].scaleX = s;
        pieces[piece].updateBS();
    }
}

void CDialogue::setYScale(float s)
{
    for (int piece : { kVLEdge, kFill, kVREdge }) {
        pieces[piece].scaleY = s;
        pieces[piece].updateBS();
    }
}

void CDialogue::setScale(CVector v)
{
    setXScale(v.x);
    setYScale(v.y);
}

void CDialogue::SetAVisible(bool visible)
{
    // The index is -1 until create adds the mark; the test makes this a no-op when there is no
    // such child.
    if (CHUDBase* mark = getChild(aMarkIndex))
        mark->setVisible(visible);
}

// Each piece is placed against neighbours already placed, so the order of the steps matters. With
// 16-pixel corners and a top edge stretched to 240, the edge starts at 16, the right corner at
// 256, and the frame ends at 272.
void CDialogue::layoutPieces()
{
    auto right = [](CHUDImage& p) { return p.getXPos() + p.getBoundWidth(); };
    auto bottom = [](CHUDImage& p) { return p.getYPos() + p.getBoundHeight(); };
    CHUDImage* p = pieces;
    p[kTLCorner].setXPos(0.0f);
    p[kTLCorner].setYPos(0.0f);
    p[kHTEdge].setXPos(right(p[kTLCorner]));
    p[kHTEdge].setYPos(0.0f);
    p[kTRCorner].setXPos(right(p[kHTEdge]));
    p[kTRCorner].setYPos(0.0f);
    p[kVLEdge].setXPos(0.0f);
    p[kVLEdge].setYPos(p[kTLCorner].getBoundHeight());
    p[kFill].setXPos(right(p[kVLEdge]));
    p[kFill].setYPos(bottom(p[kHTEdge]));
    p[kVREdge].setXPos(right(p[kFill]));
    p[kVREdge].setYPos(bottom(p[kTRCorner]));
    p[kBLCorner].setXPos(0.0f);
    p[kBLCorner].setYPos(bottom(p[kVLEdge]));
    p[kHBEdge].setXPos(right(p[kBLCorner]));
    p[kHBEdge].setYPos(bottom(p[kFill]));
    p[kBRCorner].setXPos(right(p[kHBEdge]));
    p[kBRCorner].setYPos(bottom(p[kVREdge]));
}

void CDialogue::update(float dt)
{
    CHUDNode::update(dt);
    const float textW = text.getBoundWidth(), textH = text.getBoundHeight();
    // The two corners take 32 pixels and the edge covers the rest. A text 200 wide with margins 32
    // and 40 needs 272, which leaves 240, a scale of 15.
    setXScale((textW + leftMargin + rightMargin - 2.0f * kEdge) / kEdge);
    setYScale((textH + topMargin + bottomMargin - 2.0f * kEdge) / kEdge);
    text.setXPos(leftMargin);
    text.setYPos(topMargin);
    // The frame's bounds of the previous layout: the mark and the arrows
    // settle one update after the window's size changes.
    const float frameW = frame.getBoundWidth(), frameH = frame.getBoundHeight();
    aMark.setXPos(frameW - (float)pieces[kAButton].getWidth() - 4.0f);
    aMark.setYPos((frameH - (float)pieces[kAButton].height) / 2.0f);
    for (int arrow : { kUpArrow, kDownArrow })
        pieces[arrow].setYPos((frameH - (float)pieces[arrow].height) / 2.0f);
    // Style 0 shows the down arrow, 1 the up arrow, 2 both.
    pieces[kUpArrow].setVisible(arrowStyle == 1 || arrowStyle == 2);
    pieces[kDownArrow].setVisible(arrowStyle == 0 || arrowStyle == 2);
    // The layout reads the pieces' bounds, so the new scales go through first; the second pass
    // takes up the positions it sets.
    updateTS(true);
    layoutPieces();
    updateTS(true);
}

// ---- Menu --------------------------------------------------------------------------------

Menu::Menu() : selected(0), count(0)
{
    reset();
}

Menu::~Menu()
{
    deleteOptions();
}

void Menu::deleteOptions()
{
    for (int i = 0; i < options.getChildCount(); i++)
        delete options.getChild(i);
    options.RemoveChildren();
}

void Menu::reset()
{
    RemoveChildren();
    aMark.RemoveChildren();
    frame.RemoveChildren();
    optionLeft = optionRight = optionTop = optionBottom = optionGap = 5.0f;
    count = 0;
    deleteOptions();
}

void Menu::create(eDlgType style)
{
    reset();
    if ((unsigned)style >= kStyles)
        style = eDlgInfo;
    textureStylePieces(style, kFill);
    for (int piece = 0; piece < kIcon; piece++)
        frame.AddChild(&pieces[piece]);
    AddChild(&frame);
    AddChild(&text);
    AddChild(&options);
}

void Menu::AddOption(const char* message)
{
    if (!message)
        return;
    // The menu owns this window until deleteOptions frees it.
    CDialogue* option = new CDialogue;
    option->create(eDlgOption);
    option->AddText(message, 502);
    count++;
    options.AddChild(option);
    options.updateTS(true);
}

void Menu::update(float dt)
{
    CHUDNode::update(dt);
    options.setXPos(optionLeft);
    float y = optionTop;
    for (int i = 0; i < options.getChildCount(); i++) {
        CHUDBase* option = options.getChild(i);
        // y sums only the heights; the gaps come from the index. With options 30 high they land at
        // 5, 40 and 75.
        option->setYPos(y + (float)i * optionGap);
        y += option->getBoundHeight();
    }
    options.update(0.0f);
    options.updateTS(true);
    const float optW = options.getBoundWidth(), optH = options.getBoundHeight();
    setXScale((optW + optionLeft + optionRight - 2.0f * kEdge) / kEdge);
    setYScale((optH + optionTop + optionBottom - 2.0f * kEdge) / kEdge);
    // Hides the list, then brings back every option's text, and the frame and mark of the selected
    // one alone.
    options.setVisible(false);
    for (int i = 0; i < options.getChildCount(); i++) {
        CDialogue* option = getOption(i);
        option->getText().setVisible(true);
        if (i != selected)
            continue;
        option->getFrame().setVisible(true);
        option->SetAVisible(true);
        // With three options the first gets 0 (down), the middle 2 (both) and the last 1 (up); a
        // lone option gets no arrows.
        const int style = count == 1 ? -1 : i == 0 ? 0 : i == count - 1 ? 1 : 2;
        option->SetArrowStyle(style);
        // Set directly as well, because the option's own update has already run this frame.
        option->getPiece(kUpArrow).setVisible(style == 1 || style == 2);
        option->getPiece(kDownArrow).setVisible(style == 0 || style == 2);
    }
    layoutPieces();
}
