// The ruvu HUD and its parts: the widget kit and texture catalogue, the
// dialogue windows, the HUD's questions and item sets, and the overlay's
// element tree and cursor. Text is laid out with a font of fixed metrics
// (every character 10 pixels wide), so window sizes are known exactly.
#include <string.h>

#include <string>

#include "game/hud/Dialogue.h"
#include "game/hud/RuvuHUD.h"
#include "gamebase/gamebase.h"
#include "platform/controller.h"
#include "platform/controls.h"
#include "render/resources/mini3d.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "ui/hud_widgets/TextureCatalog.h"
#include "ui/overlay.h"
#include "ui/uimenus.h"

namespace {

// Scale and shadow setters are ignored, so nothing a window sets on the font can change a measured
// width. Drawing is empty, which keeps text out of the lists that takeDrawn returns. The height is
// a plain public member so that a test can change it before its text is laid out.
class CFixedFont : public ITextFont {
public:
    explicit CFixedFont(int height) : height(height) {}
    float getTextWidth(const char* text) const override { return 10.0f * (float)strlen(text); }
    int getNominalHeight() const override { return height; }
    float getScale() const override { return 1.0f; }
    void setScale(float) override {}
    EFontShadowType getShadowType() const override { return eFontShadowNone; }
    void setShadowType(EFontShadowType) override {}
    void drawText(int, int, u32, u32, const char*) const override {}

    int height;
};

// Every style folder gets every piece below, which makes 50 pictures. The button pictures lie one
// level up, directly in the dialogue folder.
const char* const kStyleFolders[] = { "voice", "info", "messageBG", "alert", "Option" };
const char* const kPieces[] = { "TR_Corner", "BR_Corner", "TL_Corner", "BL_Corner", "HT_Edge",
                                "HB_Edge",   "VR_Edge",   "VL_Edge",   "Fill",      "ICON" };
const char* const kButtons[] = { "a_btn", "a_btnSel", "arrows", "up_arrow", "down_arrow" };

// Puts the dialogue pictures on the disc before CDialogue::cache asks for them, and swaps in the
// fixed font. Both the title font and the texture catalogue are globals, so TearDown drops the
// catalogue and puts the font back while the base fixture is still up.
class RuvuHUDTest : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        const std::string folder = "ui/Interface/IngameHUD/MessageDialog/";
        for (const char* style : kStyleFolders)
            for (const char* piece : kPieces)
                addPicture(folder + style + "/" + piece, 0xFF3060A0u);
        for (const char* button : kButtons)
            addPicture(folder + button, 0xFFFFFFFFu);
        // The previous font is kept because fixedFont is a member and goes with the fixture; the
        // global must not point at it afterwards.
        savedTitle = gTitleFont;
        gTitleFont = &fixedFont;
        CDialogue::cache();
    }
    void TearDown() override
    {
        CTextureCatalog::DeleteInstance();
        gTitleFont = savedTitle;
        UIDrawTest::TearDown();
    }
    // A text of n characters: one word, n x 10 pixels wide.
    static std::string word(int n) { return std::string(n, 'a'); }

    CFixedFont fixedFont{ 24 };
    ITextFont* savedTitle = nullptr;
};

// ---- Widgets and the catalogue -------------------------------------------------------------

TEST_F(RuvuHUDTest, AChildTakesItsParentsScreenPositionAndTheNodeItsBounds)
{
    CHUDNode root;
    EXPECT_EQ(0.0f, root.getBoundWidth()) << "no children, no bounds";
    CHUDImage child;
    child.width = 20;
    child.height = 10;
    child.setXPos(10.0f);
    child.setYPos(20.0f);
    root.AddChild(&child);
    // The root moves after the child was added, so the child's screen position has to follow: 10 +
    // 5 = 15 across and 20 + 5 = 25 down. With a single child the root's bounds are that child's
    // rectangle.
    root.setPos(CVector(5.0f, 5.0f, 0.0f));
    EXPECT_EQ(15.0f, child.getWXPos());
    EXPECT_EQ(25.0f, child.getWYPos());
    const float expected[4] = { 15.0f, 25.0f, 20.0f, 10.0f };
    const float bounds[4] = { root.getBoundX(), root.getBoundY(), root.getBoundWidth(), root.getBoundHeight() };
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(expected[i], bounds[i]) << i;
    EXPECT_EQ(-1, root.AddChild(nullptr));
    // The child was declared after the root and is destroyed first, so the link is cut while both
    // still exist.
    root.RemoveChildren();
}

TEST_F(RuvuHUDTest, AnAnimatedImageShowsEachFrameForItsTimeAndLoops)
{
    // Steps of 1/16 s keep every sample away from a frame's edge.
    struct SCase {
        bool fresh;   // SetSpeed while the frame is still -1
        int updates;
        int frame;    // shown after them
    };
    // At 10 frames a second two frames last 0.2 s. Update 2 is at 0.125 s, in frame 1, and update
    // 4 at 0.25 s starts the pass again. The 0.05 s left over is dropped: otherwise update 5 would
    // be at 0.1125 s and show frame 1, not 0. For a fresh widget the first pass lasts 2/15 s, so
    // it already ends at update 3, at 0.1875 s.
    const SCase cases[] = {
        { false, 1, 0 }, { false, 2, 1 }, { false, 3, 1 }, { false, 4, 0 }, { false, 5, 0 }, { false, 6, 1 },
        // The first pass of a fresh widget runs at 15 frames a second, the
        // following ones at 10.
        { true, 1, 0 }, { true, 2, 1 }, { true, 3, 0 }, { true, 4, 0 }, { true, 5, 1 },
    };
    for (const SCase& c : cases) {
        CHUDImage frames[2];
        CHUDAnimImage anim;
        anim.AddFrame(&frames[0]);
        anim.AddFrame(&frames[1]);
        EXPECT_EQ(-1.0f, anim.currentFrame) << "nothing before Start";
        // The reset has to come before SetSpeed. It takes the frame off -1, and that is what lets
        // the new speed count from the first pass on.
        if (!c.fresh)
            anim.reset();
        anim.SetSpeed(10.0f);
        anim.Start();
        for (int i = 0; i < c.updates; i++)
            anim.update(0.0625f);
        EXPECT_EQ(c.frame, (int)anim.currentFrame) << "fresh " << c.fresh << " after " << c.updates << " updates";
        anim.RemoveChildren();
    }
}

TEST_F(RuvuHUDTest, AnAnimationWithoutLoopShowsNothingAfterItsPass)
{
    CHUDImage frames[2];
    CHUDAnimImage anim;
    anim.AddFrame(&frames[0]);
    anim.AddFrame(&frames[1]);
    anim.loop = false;
    anim.reset();
    anim.SetSpeed(10.0f);
    anim.Start();
    // Four steps make 0.25 s, past the 0.2 s the two frames last, so the frame goes back to -1,
    // the same value as before Start.
    for (int i = 0; i < 4; i++)
        anim.update(0.0625f);
    EXPECT_EQ(-1.0f, anim.currentFrame);
    // Throws away whatever was drawn earlier, so that the next call returns only what this draw
    // adds.
    takeDrawn();
    anim.draw();
    EXPECT_TRUE(takeDrawn().empty());
    anim.RemoveChildren();
}

TEST_F(RuvuHUDTest, AControllerLandsOnItsGoalWithoutOvershooting)
{
    float value = 0.0f;
    CController c;
    c.target = &value;
    c.goal = 1.0f;
    c.rate = 4.0f;
    c.active = true;
    // The first step moves 4 x 0.2 = 0.8. The second would reach 1.6 and is held at the goal,
    // which is why the value is then compared exactly and not within a tolerance.
    c.update(0.2f);
    EXPECT_FLOAT_EQ(0.8f, value);
    EXPECT_FALSE(c.done);
    c.update(0.2f);
    EXPECT_EQ(1.0f, value);
    EXPECT_TRUE(c.done);
}

TEST_F(RuvuHUDTest, TheCatalogueHandsOutOneIdANameAndStartsAgainWhenEmptied)
{
    // The fixture has already cached the dialogue pictures, which took the first ids. Emptying the
    // catalogue makes the next id 0.
    CTextureCatalog::UncacheAll();
    addPicture("ui/one", 0xFFFFFFFFu);
    addPicture("ui/two", 0xFFFFFFFFu);
    // The name has a backslash and an extension, yet it finds the picture added as "ui/one".
    // Asking for the same name again returns the id it already has and leaves the count alone.
    const unsigned a = CTextureCatalog::Cache("ui\\one.tga");
    EXPECT_EQ(0u, a);
    EXPECT_EQ(a, CTextureCatalog::Cache("ui\\one.tga"));
    EXPECT_EQ(1u, CTextureCatalog::Cache("ui\\two.tga"));
    EXPECT_EQ(2, CTextureCatalog::GetInstance()->getCount());
    // No name gives -1, which as an unsigned id is the largest value and so lies past any count.
    EXPECT_EQ((unsigned)-1, CTextureCatalog::Cache(nullptr));
    CTexture* one = CTextureCatalog::GetTextureByID(0);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(16, one->width);
    EXPECT_EQ(nullptr, CTextureCatalog::GetTextureByID(2)) << "an id equal to the count";
    CTextureCatalog::UncacheAll();
    // The pointer is now only a value to look up and must not be followed. Contains answers by
    // comparing, so it can be asked about a texture that has gone.
    EXPECT_FALSE(CTextureCatalog::Contains(one)) << "a kept texture is no longer live";
    EXPECT_EQ(nullptr, CTextureCatalog::GetTextureByID(0));
    // This name had id 1 before and gets id 0 now. An id kept from before the catalogue was
    // emptied can therefore come to mean another texture.
    EXPECT_EQ(0u, CTextureCatalog::Cache("ui\\two.tga"));
    // True only when there was an instance to delete. The fixture's TearDown deletes once more and
    // ignores the answer.
    EXPECT_TRUE(CTextureCatalog::DeleteInstance());
    EXPECT_FALSE(CTextureCatalog::DeleteInstance());
}

// A window built before the catalogue was emptied draws its pieces
// untextured, never with a texture the catalogue freed.
TEST_F(RuvuHUDTest, AWindowKeptAcrossAnEmptiedCatalogueDrawsUntextured)
{
    // The handle an untextured quad binds (the white texture).
    CHUDImage plain;
    plain.width = plain.height = 8;
    plain.updateBS();
    takeDrawn();
    plain.draw();
    const std::vector<SDrawnList> plainDrawn = takeDrawn();
    ASSERT_EQ(1u, plainDrawn.size());
    // Handles are given out at run time, so the white one is measured from a plain image and not
    // written down as a number.
    const int white = plainDrawn[0].texture;

    CDialogue window;
    window.create(CDialogue::eDlgInfo);
    window.AddText(word(5).c_str(), 502);
    window.update(0.0f);
    window.draw();
    int textured = 0;
    // Each list bound to anything but the white texture counts as one. The text adds none, as the
    // fixed font draws nothing.
    for (const SDrawnList& d : takeDrawn())
        textured += d.texture != white;
    EXPECT_GE(textured, 9) << "the nine pieces and the mark";
    CTextureCatalog::UncacheAll();
    window.draw();
    const std::vector<SDrawnList> after = takeDrawn();
    EXPECT_FALSE(after.empty());
    for (const SDrawnList& d : after)
        EXPECT_EQ(white, d.texture);
    // Creating the window again does not bring its pictures back; that takes another
    // CDialogue::cache. The piece keeps an id the catalogue no longer knows, and gets null for it.
    window.create(CDialogue::eDlgInfo);
    EXPECT_EQ(nullptr, window.getPiece(CDialogue::kFill).getTexture()) << "stale ids answer null";
}

// ---- Dialogue windows ----------------------------------------------------------------------

TEST_F(RuvuHUDTest, AWindowGrowsAroundItsText)
{
    // Thirty characters give a text 300 wide and 24 high. The frame adds 72 across and 10 down:
    // corners of 16 on both sides with a top edge of 340 between them, and 16 + 2 + 16 = 34 in
    // height. The edges are stretched from 16-pixel pictures, hence the divisions by 16.
    CDialogue window;
    window.create(CDialogue::eDlgVoice);
    window.AddText(word(30).c_str(), 502);
    EXPECT_EQ(300u, window.getText().width);
    EXPECT_EQ(24u, window.getText().height);
    window.update(0.0f);
    EXPECT_FLOAT_EQ(372.0f, window.getFrame().getBoundWidth());
    EXPECT_FLOAT_EQ(34.0f, window.getFrame().getBoundHeight());
    EXPECT_FLOAT_EQ(340.0f / 16.0f, window.getPiece(CDialogue::kHTEdge).scaleX);
    EXPECT_FLOAT_EQ(2.0f / 16.0f, window.getPiece(CDialogue::kVLEdge).scaleY);
    EXPECT_FLOAT_EQ(32.0f, window.getText().getXPos());
    // The mark is placed from the frame's width as it was before the update, so a second update is
    // needed after the text has changed the size.
    window.update(0.0f);
    EXPECT_FLOAT_EQ(372.0f - 16.0f - 4.0f, window.getAMark().getXPos()) << "the mark settles at the right edge";
    struct SCase {
        int style;
        bool up, down;
    };
    // Style 0 shows the down arrow, 1 the up arrow and 2 both. A number outside these, below or
    // above, hides both and is not an error. The same window takes all the styles in turn, so
    // arrows left on by an earlier one would be noticed.
    for (const SCase& c : { SCase{ -1, false, false }, SCase{ 0, false, true }, SCase{ 1, true, false },
                            SCase{ 2, true, true }, SCase{ 7, false, false } }) {
        window.SetArrowStyle(c.style);
        window.update(0.0f);
        EXPECT_EQ(c.up, window.getPiece(CDialogue::kUpArrow).visible) << c.style;
        EXPECT_EQ(c.down, window.getPiece(CDialogue::kDownArrow).visible) << c.style;
    }
}

TEST_F(RuvuHUDTest, AMenuHighlightsOnlyItsSelectedOption)
{
    struct SCase {
        int options;
        int selected;
        int highlighted;   // -1 none
        bool up, down;
    };
    // The arrows tell where the selection can still go: down from the first, up from the last,
    // both from the middle, neither from a lone option. A selection of 3 among three options, or
    // of -1, lights nothing.
    const SCase cases[] = {
        { 3, 0, 0, false, true }, { 3, 2, 2, true, false }, { 3, 1, 1, true, true },
        { 1, 0, 0, false, false }, { 3, 3, -1, false, false }, { 3, -1, -1, false, false },
    };
    for (const SCase& c : cases) {
        Menu menu;
        menu.create(CDialogue::eDlgOption);
        for (int i = 0; i < c.options; i++)
            menu.AddOption(word(3 + i).c_str());
        // Written straight into the member, so values outside the list reach update as they are.
        menu.selected = c.selected;
        menu.update(0.0f);
        ASSERT_EQ(c.options, menu.count);
        for (int i = 0; i < c.options; i++) {
            CDialogue* option = menu.getOption(i);
            const bool lit = i == c.highlighted;
            SCOPED_TRACE(testing::Message() << c.options << " options, selected " << c.selected << ", option " << i);
            // An option that is not selected loses its background, button and arrows but keeps its
            // text.
            EXPECT_TRUE(option->getText().visible);
            EXPECT_EQ(lit, option->getPiece(CDialogue::kFill).visible);
            EXPECT_EQ(lit, option->getPiece(CDialogue::kAButton).visible);
            EXPECT_EQ(lit && c.up, option->getPiece(CDialogue::kUpArrow).visible);
            EXPECT_EQ(lit && c.down, option->getPiece(CDialogue::kDownArrow).visible);
        }
    }
}

TEST_F(RuvuHUDTest, AMenusRowsFollowEachOtherOneGapApart)
{
    // Must be set before the options are added, as their size comes from the font. A row is then
    // 20 + 10 = 30 high, and with a gap of 5 the rows start at 5, 5 + 30 + 5 = 40 and 75.
    fixedFont.height = 20;
    Menu menu;
    // Chosen before create, while the menu has no options yet, to show that neither building nor
    // filling the menu resets it.
    menu.selected = 2;
    menu.create(CDialogue::eDlgInfo);
    for (int i = 0; i < 3; i++)
        menu.AddOption(word(4).c_str());
    // A null option is skipped: the count stays 3 and no empty row appears.
    menu.AddOption(nullptr);
    // The option windows settle one update after their size changes.
    menu.update(0.0f);
    menu.update(0.0f);
    EXPECT_EQ(3, menu.count);
    EXPECT_EQ(2, menu.selected) << "create and AddOption keep the selection";
    const float rows[3] = { 5.0f, 40.0f, 75.0f };
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(30.0f, menu.getOption(i)->getBoundHeight()) << i;
        EXPECT_FLOAT_EQ(rows[i], menu.getOption(i)->getYPos()) << i;
    }
}

// ---- The ruvu HUD --------------------------------------------------------------------------

class RuvuHUDQuestions : public RuvuHUDTest {
protected:
    void SetUp() override
    {
        RuvuHUDTest::SetUp();
        // Create gives the HUD out once and then answers null until Destroy, so a test that left
        // the HUD behind would make the next SetUp fail here.
        hud = CRuvuHUD::Create();
        ASSERT_NE(nullptr, hud);
        EXPECT_EQ(nullptr, CRuvuHUD::Create()) << "one instance";
        hud->init();
        // The controller table is a global shared with other tests. Its type is set to the remote
        // for these tests and put back in TearDown.
        savedType = gController[0].type;
        gController[0].type = eControllerRemote;
    }
    void TearDown() override
    {
        gController[0].type = savedType;
        EXPECT_TRUE(CRuvuHUD::Destroy());
        EXPECT_FALSE(CRuvuHUD::Destroy());
        RuvuHUDTest::TearDown();
    }
    void ask(const char* message, const char* a, const char* b, const char* c = nullptr)
    {
        hud->DisplayMessage(eRuvuMSGDialogue, message, a, b, c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            false);
    }
    // One call is one press: the entry is set again each time just before the HUD reads it, and
    // the selection moves by at most one.
    void pressDown()
    {
        gController[0].pressed[9] = 1;
        hud->processInput();
    }

    CRuvuHUD* hud = nullptr;
    s32 savedType = 0;
};

TEST_F(RuvuHUDQuestions, AHashSelectsItsOptionAndIsNotShown)
{
    // The hash picks option 1 and is taken off the text that is shown. The strings are compared as
    // they were passed, though, so the later "no" does not match "#no", and since the other
    // strings differ as well the selection starts again at 0.
    ask("Go?", "yes", "#no");
    EXPECT_EQ(1, hud->GetSelectedMSGOption());
    EXPECT_STREQ("no", hud->getOption(1));
    EXPECT_EQ(2, hud->buttonCount());
    ask("Go on?", "sure", "no");
    EXPECT_EQ(0, hud->GetSelectedMSGOption()) << "no string is the same (the one shown was \"#no\")";
}

// The selection is kept while the number of strings is unchanged and at least one equals the
// string shown before at the same place. Each step below starts from the strings and selection the
// step before left, so their order matters.
TEST_F(RuvuHUDQuestions, TheSelectionSurvivesOnlyWhatTheRuleKeeps)
{
    ask("Go?", "yes", "no");
    pressDown();
    EXPECT_EQ(1, hud->GetSelectedMSGOption());
    for (int frame = 0; frame < 3; frame++)
        ask("Go?", "yes", "no");
    EXPECT_EQ(1, hud->GetSelectedMSGOption()) << "the same strings every frame";
    // The message and the second option change, but "yes" is still in its place and there are
    // still three strings, so option 1 stays selected.
    ask("Stay?", "yes", "maybe");
    EXPECT_EQ(1, hud->GetSelectedMSGOption()) << "as many strings, one the same at its place";
    ask("Stay?", "yes", "maybe", "no");
    EXPECT_EQ(0, hud->GetSelectedMSGOption()) << "another count";
    // Three presses from option 0 of three: the first two reach option 2 and the last has nowhere
    // to go.
    pressDown();
    pressDown();
    pressDown();
    EXPECT_EQ(2, hud->GetSelectedMSGOption()) << "down stops at the last";
    // A null message closes the window. The strings are remembered across the closing, so the same
    // question asked again still has option 2 selected.
    hud->DisplayMessage(eRuvuMSGDialogue, nullptr, false);
    EXPECT_FALSE(hud->isMessageOpen());
    EXPECT_EQ(0, hud->getRoot().getChildCount()) << "both windows hidden";
    EXPECT_EQ(2, hud->GetSelectedMSGOption()) << "the answer stays";
    ask("Stay?", "yes", "maybe", "no");
    EXPECT_EQ(2, hud->GetSelectedMSGOption());
    hud->SetHUD(-1);
    ask("Stay?", "yes", "maybe", "no");
    EXPECT_EQ(0, hud->GetSelectedMSGOption()) << "SetHUD forgets the strings shown";
}

TEST_F(RuvuHUDQuestions, HUDItemSetsShowTheirCells)
{
    struct SCase {
        int state;
        std::initializer_list<int> shown;
    };
    // The sets are shown one after another on the same HUD, so each has to hide the cells of the
    // one before as well as show its own. The last, -1, has to leave all 15 hidden.
    const SCase cases[] = { { 4, { 9, 10 } }, { 0, { 0, 2 } }, { 5, { 11, 12, 13, 14 } }, { -1, {} } };
    CMenuTable* table = hud->getHUDMenu()->getTable();
    ASSERT_EQ(15, table->getCellCount());
    for (const SCase& c : cases) {
        hud->SetHUD(c.state);
        EXPECT_EQ(c.state, hud->getHUDState());
        for (int cell = 0; cell < 15; cell++) {
            bool expected = false;
            for (int s : c.shown)
                expected = expected || s == cell;
            EXPECT_EQ(expected, table->cellAt(cell)->visible) << "set " << c.state << " cell " << cell;
        }
    }
}

TEST_F(RuvuHUDQuestions, TheWindowsSitCentredAboveTheBottom)
{
    ask("Go?", "yes", "no");
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float w = x2 - x1, h = y2 - y1;
    // The windows get their places here, so their positions are read only after this call.
    hud->renderMessage();
    CDialogue& message = hud->getMessageWindow();
    Menu& list = hud->getOptionList();
    // The message ends 2 percent of the height plus 16 above the bottom: in a window 480 high, 9.6
    // + 16 = 25.6. The options stand above the message with a gap of 1.6, and each window is
    // centred by its own width.
    EXPECT_NEAR(0.02f * h + 16.0f, h - (message.getWYPos() + message.getBoundHeight()), 0.01f);
    EXPECT_NEAR(0.5f * w, message.getWXPos() + 0.5f * message.getBoundWidth(), 0.01f);
    EXPECT_NEAR(1.6f, message.getWYPos() - (list.getWYPos() + list.getBoundHeight()), 0.01f);
    EXPECT_NEAR(0.5f * w, list.getWXPos() + 0.5f * list.getBoundWidth(), 0.01f);
}

TEST_F(RuvuHUDQuestions, TheAMarkShowsOnlyOnAWindowWithoutOptions)
{
    // A message alone is answered with A, so its own window carries the mark. As soon as a second
    // string makes an option, the mark leaves the message window.
    hud->DisplayMessage(eRuvuMSGPoseRoom, { "Ready?" }, true);
    CDialogue& message = hud->getMessageWindow();
    EXPECT_TRUE(message.getPiece(CDialogue::kAButton).visible);
    hud->DisplayMessage(eRuvuMSGPoseRoom, { "Ready?", "yes" }, true);
    EXPECT_FALSE(message.getPiece(CDialogue::kAButton).visible);
}

// ---- The overlay's element tree and cursor -----------------------------------------------

TEST_F(RuvuHUDTest, ATransitionReversesFromWhereItWas)
{
    CHudElement e;
    // A time of zero takes effect at once, without a call to process.
    e.deactivate(0.0f);
    ASSERT_EQ(CHudElement::eInactive, e.getState());
    e.activate(1.0f);
    e.process(0.25f);
    // Turned round a quarter of the way in, the element has 0.25 s to go back, not the whole
    // second asked for. The call of length zero afterwards is there because the state changes on
    // the process call after the time has run out.
    e.deactivate(1.0f);
    EXPECT_EQ(CHudElement::eDeactivating, e.getState());
    EXPECT_FLOAT_EQ(0.25f, e.getStateTimer());
    e.process(0.25f);
    e.process(0.0f);
    EXPECT_EQ(CHudElement::eInactive, e.getState());
}

TEST_F(RuvuHUDTest, ScreenValuesComposeDownTheTree)
{
    CHudElement parent, child;
    parent.addChild(&child);
    parent.setScale(3.0f, 0.0f);
    child.setScale(2.0f, 0.0f);
    parent.setPosition(100.0f, 50.0f, 0.0f);
    child.setPosition(10.0f, 0.0f, 0.0f);
    // Scales multiply down the tree, 3 x 2 = 6. The child's offset is multiplied by the parent's
    // scale alone: 100 + 3 x 10 = 130.
    EXPECT_FLOAT_EQ(6.0f, child.getScreenScale());
    const CVector at = child.getScreenPosition();
    EXPECT_FLOAT_EQ(130.0f, at.x) << "the child's offset is scaled by its parent";
    EXPECT_FLOAT_EQ(50.0f, at.y);
    // The third value is the time the move takes. After 1 of 2 seconds the first move is half
    // done; the second keeps that half and starts from the first target, so it stands at 20 + (40
    // - 20) / 2 = 30.
    child.setPosition(20.0f, 0.0f, 2.0f);
    child.process(1.0f);
    child.setPosition(40.0f, 0.0f, 2.0f);
    child.process(0.0f);
    EXPECT_FLOAT_EQ(30.0f, child.getPosition().x) << "the second move starts half done from the first target";
    parent.reset();
}

class OverlayTest : public RuvuHUDTest {
protected:
    // Fills in the pure virtual methods with nothing. The tests need a game base only for its loop
    // flag and its developer switches.
    class CLoopBase : public CGameBase {
    public:
        void simulate() override {}
        void gameLoop() override {}
    };
    void SetUp() override
    {
        RuvuHUDTest::SetUp();
        // A test's own game base takes gGameBase and leaves it empty when it
        // goes: the one before is put back.
        savedGameBase = gGameBase;
        for (const char* icon : { "crossHair", "behind_door", "guru_info", "Lung_base", "qmark", "upwardsstaircase" })
            addPicture(std::string("ui/") + icon, 0xFFFFFFFFu);
        theOverlay.init();
        // What the overlay's cache does after its models.
        for (int icon = 0; icon < COverlay::eCursorIconPlain; icon++)
            CMini3D::cacheTextureUngracefully(COverlay::getIconImage((COverlay::ECursorIcon)icon)->texture);
    }
    void TearDown() override
    {
        theOverlay.kill();
        gGameBase = savedGameBase;
        RuvuHUDTest::TearDown();
    }
    CGameBase* savedGameBase = nullptr;
};

TEST_F(OverlayTest, TheCursorIconCoversFourTimesItsSizeAtTheCentre)
{
    CLoopBase base;
    struct SCase {
        int icon;
        bool drawn;
    };
    // The cases share one overlay, so each checks first that its icon is not there yet. Icons 4
    // and 1 draw one quad, and icon 6 is accepted but draws nothing.
    for (const SCase& c : { SCase{ 4, true }, SCase{ 1, true }, SCase{ 6, false } }) {
        base.gameLoopRunning = false;
        theOverlay.SetCursorIcon((COverlay::ECursorIcon)c.icon);
        theOverlay.process(0.0f);
        EXPECT_NE(COverlay::getIconImage((COverlay::ECursorIcon)c.icon), theOverlay.getRoot().cursor.getImage())
            << "outside the loop nothing changes, icon " << c.icon;
        // The icon asked for while the loop stood still is kept, and this first process with the
        // loop running puts it in place.
        base.gameLoopRunning = true;
        theOverlay.process(0.0f);
        takeDrawn();
        theOverlay.render();
        std::vector<SDrawnList> drawn = takeDrawn();
        if (!c.drawn) {
            EXPECT_TRUE(drawn.empty()) << "icon " << c.icon;
            continue;
        }
        ASSERT_EQ(1u, drawn.size()) << "icon " << c.icon;
        // A square 60 pixels wide around the point 320, 240: 30 to each side gives 290 to 350 and
        // 210 to 270.
        EXPECT_NEAR(290.0f, drawn[0].minX(), 0.01f);
        EXPECT_NEAR(350.0f, drawn[0].maxX(), 0.01f);
        EXPECT_NEAR(210.0f, drawn[0].minY(), 0.01f);
        EXPECT_NEAR(270.0f, drawn[0].maxY(), 0.01f);
        // The switch is read when the overlay renders, so it works without another process. It is
        // set back for the next case.
        base.setDeveloperSwitch(CGameBase::eSwitchHudHidden, 1);
        theOverlay.render();
        EXPECT_TRUE(takeDrawn().empty()) << "the HUD switched off";
        base.setDeveloperSwitch(CGameBase::eSwitchHudHidden, 0);
    }
}

TEST_F(OverlayTest, TheModelWindowTakesOnlyARectangleInsideTheScreen)
{
    struct SCase {
        float x1, y1, x2, y2;
        const char* refusal;   // null: accepted
    };
    // Both ends of the range from 0 to 1 are allowed, but the first edge must be smaller than the
    // second. When two edges are equal it is the first that is reported, as with x1 and x2 both
    // 0.5.
    const SCase cases[] = {
        { 0.5f, 0.0f, 0.5f, 1.0f, "Invalid x1: 0.500000." },  { -0.1f, 0.0f, 0.5f, 1.0f, "Invalid x1: -0.100000." },
        { 0.0f, 0.0f, 1.5f, 1.0f, "Invalid x2: 1.500000." },  { 0.1f, 0.6f, 0.9f, 0.6f, "Invalid y1: 0.600000." },
        { 0.0f, 0.0f, 1.0f, 1.1f, "Invalid y2: 1.100000." },  { 0.0f, 0.0f, 1.0f, 1.0f, nullptr },
        { 0.2f, 0.1f, 0.8f, 0.9f, nullptr },
    };
    CHudModel& model = theOverlay.getRoot().model;
    for (const SCase& c : cases) {
        // Gives each case a known rectangle, so a refused one can be seen to change nothing. The
        // order here is x1, x2, y1, y2, while the overlay's method takes x1, y1, x2, y2.
        model.setWindowRect(0.25f, 0.75f, 0.25f, 0.75f);
        const std::string report = captureReport([&] { theOverlay.setHudModelWindowPosition(c.x1, c.y1, c.x2, c.y2); });
        float x1, x2, y1, y2;
        model.getWindowRect(x1, x2, y1, y2);
        const float expected[4] = { c.refusal ? 0.25f : c.x1, c.refusal ? 0.75f : c.x2, c.refusal ? 0.25f : c.y1,
                                    c.refusal ? 0.75f : c.y2 };
        const float got[4] = { x1, x2, y1, y2 };
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(expected[i], got[i]) << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
        if (c.refusal)
            EXPECT_NE(std::string::npos, report.find(c.refusal)) << report;
        else
            EXPECT_EQ(std::string::npos, report.find("**ERROR**")) << report;
    }
}

TEST_F(OverlayTest, ALightIndexOutsideTheThreeChangesNothing)
{
    CHudModel& model = theOverlay.getRoot().model;
    for (int index : { -1, 3, 100 }) {
        const std::string report =
            captureReport([&] { model.setupLight(CVector(1.0f, 0.0f, 0.0f), 0.5f, 0.5f, 0.5f, index); });
        EXPECT_NE(std::string::npos, report.find("light index")) << index;
        // The lights start at a colour of 1, so a write of 0.5 to any of the three would show.
        for (int i = 0; i < CHudModel::kLights; i++)
            EXPECT_EQ(1.0f, model.getLightColor(i)[0]) << index;
    }
    // Index 2 is the last valid one. The three colour values differ so that swapped channels would
    // be noticed.
    model.setupLight(CVector(1.0f, 0.0f, 0.0f), 0.5f, 0.25f, 0.125f, 2);
    EXPECT_EQ(0.25f, model.getLightColor(2)[1]);
    EXPECT_EQ(1.0f, model.getLightDirection(2).x);
}

} // namespace
