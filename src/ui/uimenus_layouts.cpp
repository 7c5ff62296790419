// The widgets of the ruvu screens and of the ruvu HUD's table, built in code
// for each screen type: the background picture, the table's size, and the
// image buttons with their pictures, places in percent of the screen,
// captions, actions and next screens. The about-ruvu menu and pages have
// none.
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/text_depot.h"
#include "ui/uimenus.h"

namespace {

// The three folder prefixes end in a backslash so that a bare picture name can be appended
// directly, as commonPicture() and the training and routine builders do.
const char kCommon[] = "ui\\Interface\\Common\\";
const char kTraining[] = "ui\\Interface\\TraningMode\\";
const char kRoutines[] = "ui\\Interface\\RoutineMode\\";
const char kBlank[] = "ui\\Interface\\Blank.tga";

// A place in percent of the screen, in the order setBoundsInPecentage() takes it. x and y give the
// left and top edge: the pause panel at x 30 with width 40 runs from 30 to 70 and so sits centred.
struct SBounds {
    float x, y, w, h;
};

// A position in the menu's table. It is separate from the place on the screen: a button has one
// SBounds but may fill several cells.
struct SCell {
    int row, column;
};

// The picture's highlight: "_hl" before its ".tga".
DynamicString highlightOf(const char* picture)
{
    // Only the last dot is cut, so "plus_arrow.tga" becomes "plus_arrow" and then
    // "plus_arrow_hl.tga". A name without a dot just gets the ending appended. The copy is limited
    // to 255 characters, and a longer path would be cut short before the ending is added.
    char name[256];
    snprintf(name, sizeof name, "%s", picture);
    char* dot = strrchr(name, '.');
    if (dot)
        *dot = 0;
    DynamicString out(name);
    out += "_hl.tga";
    return out;
}

// Looks up a text id in theTextDepot, so the GUI database must be loaded first.
// CDynamicMenu::updateTable() does that before it calls a screen's builder.
DynamicString translated(const char* id)
{
    return DynamicString(theTextDepot.translate(id));
}

// Makes items and puts them straight into the table it was given. It holds that table by reference
// and keeps no list of what it made, so it must not outlive the table; updateTable() uses it as a
// local. Each screen sets the table's size before its first button, because the cells named here
// have to lie within that size.
class CScreenBuilder {
public:
    explicit CScreenBuilder(CMenuTable& table) : table(table) {}

    // A button: its picture (with its "_hl" highlight unless one is given),
    // places, action and next screen, in the given cells.
    CImageButtonItem* button(const char* picture, int action, int next, const SBounds& b,
                             std::initializer_list<SCell> cells, const char* highlight = nullptr,
                             bool animate = false)
    {
        // The non-throwing new gives null when memory runs out, which is what lets the check below
        // report the size through GTFO instead of an exception leaving the builder.
        CImageButtonItem* item = new (std::nothrow) CImageButtonItem;
        if (!item)
            GTFO("Out of memory allocating %d bytes", (int)sizeof(CImageButtonItem));
        // Null and empty differ here. Null means "derive the _hl name from the picture", while an
        // empty string is a highlight given on purpose, which is how label() and the HUD cells
        // avoid a derived name.
        const DynamicString hl = highlight ? DynamicString(highlight) : highlightOf(picture);
        item->setImageTexture(picture, hl, animate, 3, 1);
        item->actionId = action;
        item->nextMenu = next;
        item->visible = true;
        item->setBoundsInPecentage(b.x, b.y, b.w, b.h);
        // The same pointer goes into each of the cells, so a wide or tall button fills a whole
        // span of the table. Code that walks the cells therefore meets such a button more than
        // once.
        for (const SCell& c : cells)
            table.addItem(item, c.row, c.column);
        return item;
    }

    // A label: the blank picture, no highlight, not selectable, a caption in
    // one colour.
    CImageButtonItem* label(const char* caption, u32 colour, const SBounds& b, std::initializer_list<SCell> cells)
    {
        // The empty highlight has to be passed explicitly, or button() would derive one from the
        // blank picture. The later calls undo what makes it a button: it cannot be selected, and
        // both caption colours are equal, so its look does not depend on the selection.
        CImageButtonItem* item = button(kBlank, 16, -1, b, cells, "");
        item->SetSelectable(false);
        item->setButtonText(caption);
        item->SetButtonTextColor(colour);
        item->SetButtonTextColorSelected(colour);
        return item;
    }

    // Returns the item it was given so that the call can be wrapped round button() or label() and
    // the result still used, as buildTabs() and the delete question do.
    CImageButtonItem* captioned(CImageButtonItem* item, const char* textId)
    {
        item->setButtonText(translated(textId));
        return item;
    }

    CMenuTable& table;
};

// "ButtonType1" gives "ui\Interface\Common\ButtonType1.tga"; button() then derives
// "ButtonType1_hl.tga" in the same folder, unless it is given a highlight.
DynamicString commonPicture(const char* name)
{
    DynamicString s(kCommon);
    s += name;
    s += ".tga";
    return s;
}

// ---- The screens ---------------------------------------------------------------------------

void buildStartScreen(CDynamicMenu& menu, CScreenBuilder& b)
{
    menu.setBackgroundPicture("ui\\Interface\\StartScreen\\StartScreen_BG.tga");
    b.table.setTableSize(1, 1);
    b.captioned(b.button(commonPicture("ButtonType1"), 13, -1, { 42.24662f, 83.47889f, 13.96f, 6.2f }, { { 0, 0 } }),
                "MNU_BTN_START");
}

// The four buttons stand in a diamond on the screen, but in the table they fill all nine cells:
// the top and bottom ones take a whole row each, and the middle row is split two cells to one. A
// new button needs cells taken from one of these or a larger table.
void buildMainMenu(CDynamicMenu& menu, CScreenBuilder& b)
{
    menu.setBackgroundPicture("ui\\Interface\\Common\\Common_BG.tga");
    b.table.setTableSize(3, 3);
    const float w = 22.553997f, h = 12.678244f;
    const DynamicString picture = commonPicture("ButtonType1");
    b.captioned(b.button(picture, 17, 61, { 40.51126f, 28.837074f, w, h }, { { 0, 0 }, { 0, 1 }, { 0, 2 } }),
                "MNU_BTN_STORYMODE");
    b.captioned(b.button(picture, 10, 3, { 23.511261f, 45.837074f, w, h }, { { 1, 0 }, { 1, 1 } }),
                "MNU_BTN_TRANINGMODE");
    b.captioned(b.button(picture, 10, 14, { 57.106983f, 45.837074f, w, h }, { { 1, 2 } }), "MNU_BTN_ROUTINEMODE");
    b.captioned(b.button(picture, 26, 6, { 40.51126f, 62.837074f, w, h }, { { 2, 0 }, { 2, 1 }, { 2, 2 } }),
                "MNU_BTN_OPTIONS");
}

// The name is also the picture's file name in the training folder, so its spelling and odd
// capitals have to stay in step with the pictures.
struct SPose {
    const char* name;
    int action;
};

// Builds one of three pages of ten poses; page must be 0 to 2, since it indexes kPages unchecked.
// updateTable() gets it from the distance of the screen's type to the first training type.
void buildTrainingPage(CDynamicMenu& menu, CScreenBuilder& b, int page)
{
    // Each pose carries its own action number because the numbers do not follow the order on the
    // page: "mountain" is 78 and its neighbour "staff" 110. Moving a pose means moving the name
    // and the number together.
    static const SPose kPages[3][10] = {
        { { "mountain", 78 }, { "staff", 110 }, { "Revolvedsideangle", 80 }, { "triangle", 81 },
          { "standForward", 112 }, { "fourlimbedstaff", 83 }, { "fullboat", 84 }, { "garland", 85 },
          { "treepose", 86 }, { "cowface", 87 } },
        { { "boundangle", 88 }, { "camelpose", 89 }, { "childpose", 90 }, { "cobrapose", 91 }, { "crane", 92 },
          { "Down_Dog", 93 }, { "Corpse", 108 }, { "eaglePose", 95 }, { "extendedside", 96 }, { "bowpose", 98 } },
        { { "hero", 113 }, { "heron", 99 }, { "hialfSpine", 100 }, { "bridge", 101 }, { "sideplank", 109 },
          { "Locust", 103 }, { "lotus", 104 }, { "Lordofthedance", 105 }, { "noblepose", 106 },
          { "crescent_moon", 107 } },
    };
    static const float kColumnX[5] = { 19.509306f, 31.844332f, 43.83249f, 55.84433f, 67.84433f };
    menu.setBackgroundPicture("ui\\Interface\\TraningMode\\TraningMode_BG.tga");
    // Poses take rows 1 and 2, columns 1 to 5, with the arrows in the outer columns, the title in
    // row 0 and the name in row 3. The cell numbers in the comments are row * columns + column:
    // row 3, column 0 of seven columns is cell 21. Changing the column count therefore renumbers
    // the cells.
    b.table.setTableSize(4, 7);
    b.captioned(b.label("", 0xFFFFFFFFu, { 20, 12, 25, 10 }, { { 0, 0 } }), "MNU_BTN_TRANINGMODE");
    // The first page gets only the forward arrow, the last only the backward one, the middle page
    // both. Each arrow fills its outer column in both pose rows, so it lies beside either row.
    if (page < 2)
        b.button(commonPicture("plus_arrow"), 37, -1, { 81.01523f, 38.192772f, 10, 13.3f }, { { 1, 6 }, { 2, 6 } });
    if (page > 0)
        b.button(commonPicture("minus_arrow"), 38, -1, { 13.045685f, 38.192772f, 10, 13.3f }, { { 1, 0 }, { 2, 0 } });
    // Cell 21: the highlighted pose's name.
    b.label("", 0xFFFFFFFFu, { 15, 70, 70, 8 }, { { 3, 0 } });
    for (int k = 0; k < 10; k++) {
        const SPose& pose = kPages[page][k];
        // Five poses to a row, after the title row and the arrow column. For k = 7 this gives row
        // 1 + 7 / 5 = 2 and column 1 + 7 % 5 = 3, with x taken from kColumnX[2].
        const int row = 1 + k / 5, column = 1 + k % 5;
        DynamicString picture(kTraining);
        picture += pose.name;
        picture += ".tga";
        // The third pose of the middle page, "childpose", is 20.2 high; the others are 20.21.
        const float height = page == 1 && k == 2 ? 20.2f : 20.21f;
        b.button(picture, pose.action, -1, { kColumnX[k % 5], row == 1 ? 24.894579f : 45.894577f, 15.16f, height },
                 { { row, column } });
    }
    b.table.setSelection(1, 1);
}

// The five option tabs down the left, the screen's own tab drawn selected.
struct STab {
    float y;
    int action, next;
    const char* caption;
};
// The position in this array is the tab's number: ownTab and the first index of tabCells in
// SOptionScreen refer to it. Reordering the tabs means changing each entry of kOptionScreens too.
const STab kTabs[5] = {
    { 21.0f, 26, 6, "MNU_BTN_MUSICVOLUME" },
    { 32.6f, 25, 7, "MNU_BTN_SFXVOLUME" },
    { 44.1f, 10, 8, "MNU_BTN_PROFILEG" },
    { 56.6f, 27, 9, "MNU_BTN_CONTROLLER" },
    { 68.1f, 28, -1, "MNU_BTN_CREDITS" },
};

// What differs between the option screens: the table's size, where the tabs and the two labels go
// in it, and where the selection starts. The controls particular to a screen are added by the
// switch in buildOptionScreen(), so cells given here must not collide with the ones used there.
struct SOptionScreen {
    int type;
    int rows, columns;
    int ownTab;            // -1 none
    SCell tabCells[5][2];  // a second cell of {-1, -1} is none
    SCell titleCell;
    SCell headingCell;
    const char* heading;
    SBounds headingBounds;
    SCell selection;
};

// buildTabs() recognises this by its negative row. It is never passed on to the table as a cell.
const SCell kNone = { -1, -1 };
const SBounds kHeading = { 45, 19, 30, 10 };

// The screens for selecting, creating and deleting a profile (11, 12 and 13) have 2 as their own
// tab, so the profile tab stays marked while they are open. Column 0 holds the tabs, and the
// starting selection is in column 1 throughout, on the screen's own controls. A tab gets a second
// cell where one row more of column 0 is to be filled, as tab 2 does on screen 6.
const SOptionScreen kOptionScreens[] = {
    { 6, 8, 2, 0, { { { 0, 0 }, kNone }, { { 1, 0 }, kNone }, { { 2, 0 }, { 3, 0 } }, { { 4, 0 }, kNone }, { { 5, 0 }, kNone } },
      { 6, 0 }, { 7, 0 }, "MNU_BTN_MUSICVOLUME", kHeading, { 1, 1 } },
    { 7, 7, 2, 1, { { { 0, 0 }, kNone }, { { 1, 0 }, kNone }, { { 2, 0 }, kNone }, { { 3, 0 }, kNone }, { { 4, 0 }, kNone } },
      { 5, 0 }, { 6, 0 }, "MNU_BTN_SFXVOLUME", kHeading, { 2, 1 } },
    { 8, 6, 2, 2, { { { 0, 0 }, kNone }, { { 1, 0 }, kNone }, { { 2, 0 }, kNone }, { { 3, 0 }, kNone }, { { 4, 0 }, kNone } },
      { 5, 1 }, { 5, 0 }, "MNU_BTN_PROFILEG", kHeading, { 2, 1 } },
    { 9, 7, 3, 3, { { { 0, 0 }, kNone }, { { 1, 0 }, kNone }, { { 2, 0 }, kNone }, { { 3, 0 }, { 4, 0 } }, { { 5, 0 }, kNone } },
      { 5, 1 }, { 6, 0 }, "MNU_BTN_CONTROLLER", { 48, 19, 30, 10 }, { 0, 1 } },
    { 11, 7, 2, 2, { { { 0, 0 }, kNone }, { { 1, 0 }, kNone }, { { 2, 0 }, kNone }, { { 3, 0 }, kNone }, { { 4, 0 }, kNone } },
      { 5, 0 }, { 6, 0 }, "MNU_BTN_SELECT_PROFILE", kHeading, { 1, 1 } },
    { 12, 10, 11, 2, { { { 0, 0 }, kNone }, { { 1, 0 }, kNone }, { { 2, 0 }, kNone }, { { 3, 0 }, kNone }, { { 4, 0 }, { 5, 0 } } },
      { 6, 0 }, { 7, 0 }, "MNU_BTN_CREATE_PROFILE", kHeading, { 0, 1 } },
    { 13, 9, 2, 2, { { { 0, 0 }, kNone }, { { 1, 0 }, kNone }, { { 2, 0 }, kNone }, { { 3, 0 }, kNone }, { { 4, 0 }, kNone } },
      { 5, 0 }, { 6, 0 }, "MNU_BTN_DELETE_PROFILE", kHeading, { 1, 1 } },
};

void buildTabs(CScreenBuilder& b, const SOptionScreen& s)
{
    // The own tab differs only in its picture and its black caption; it keeps its action, its next
    // screen and its place in the table. Highlights are derived here too, so "ButtonType2Sel" also
    // needs a "ButtonType2Sel_hl" picture.
    for (int t = 0; t < 5; t++) {
        const bool own = t == s.ownTab;
        const DynamicString picture = commonPicture(own ? "ButtonType2Sel" : "ButtonType2");
        const SCell first = s.tabCells[t][0], extra = s.tabCells[t][1];
        // The length of an initializer list is fixed where it is written, so one cell and two
        // cells need two separate calls.
        CImageButtonItem* tab =
            extra.row >= 0
                ? b.button(picture, kTabs[t].action, kTabs[t].next, { 10.5f, kTabs[t].y, 23.5f, 12.5f }, { first, extra })
                : b.button(picture, kTabs[t].action, kTabs[t].next, { 10.5f, kTabs[t].y, 23.5f, 12.5f }, { first });
        b.captioned(tab, kTabs[t].caption);
        if (own) {
            tab->SetButtonTextColor(0xFF000000u);
            tab->SetButtonTextColorSelected(0xFF000000u);
        }
    }
}

// Shared by the music and sound screens, which differ only in the action numbers passed in: 21 and
// 20 for the one, 19 and 18 for the other. The up button fills rows 0 to 4 of column 1 and the
// down button row 5, so both tables need at least seven rows to hold the value in row 6.
void buildVolumeScreen(CScreenBuilder& b, int up, int down)
{
    const DynamicString upPicture = commonPicture("ButtonType3UP"), downPicture = commonPicture("ButtonType3DOWN");
    b.button(upPicture, up, -1, { 51.3f, 34.6f, 16.218273f, 15.271085f }, { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 } });
    b.button(downPicture, down, -1, { 51.3f, 57.273495f, 16.218273f, 15.271085f }, { { 5, 1 } });
    // Cell 13: the volume.
    b.label("100", 0xFFFFFFFFu, { 56.5f, 47.345783f, 4.932318f, 11.927711f }, { { 6, 1 } });
}

// The next screens 11, 12 and 13 are types listed in kOptionScreens. The first button fills three
// rows, so that the three together cover rows 0 to 4 beside the five tabs.
void buildProfileScreen(CScreenBuilder& b)
{
    const DynamicString picture = commonPicture("ButtonType4");
    b.captioned(b.button(picture, 29, 11, { 47, 29.27711f, 25.502539f, 12.560241f }, { { 0, 1 }, { 1, 1 }, { 2, 1 } }),
                "MNU_BTN_SELECT_PROFILE");
    b.captioned(b.button(picture, 30, 12, { 47, 46.43072f, 25.502539f, 12.560241f }, { { 3, 1 } }),
                "MNU_BTN_CREATE_PROFILE");
    b.captioned(b.button(picture, 31, 13, { 47, 63.79518f, 25.502539f, 12.560241f }, { { 4, 1 } }),
                "MNU_BTN_DELETE_PROFILE");
}

DynamicString switchCaption(const char* id)
{
    // The space between is a space, not a text id.
    DynamicString caption = translated(id);
    // Joins two translations, the switch's name and "ON". The builder does not look at the
    // switches' state, so both captions begin with "ON" whatever that state is.
    caption += " ";
    caption += translated("ON");
    return caption;
}

void buildControllersScreen(CScreenBuilder& b)
{
    // Each switch fills rows 0 to 2 of its own column, which is why this screen's table has three
    // columns where the other tabbed screens, apart from the keyboard, have two.
    const DynamicString picture = commonPicture("ButtonType4");
    // Cells 1 and 2: the two switches.
    b.button(picture, 22, -1, { 36, 34.6f, 28.502539f, 12.560241f }, { { 0, 1 }, { 1, 1 }, { 2, 1 } })
        ->setButtonText(switchCaption("MNU_BTN_WIIMOTE"));
    b.button(picture, 23, -1, { 62.160404f, 34.6f, 28.502539f, 12.560241f }, { { 0, 2 }, { 1, 2 }, { 2, 2 } })
        ->setButtonText(switchCaption("MNU_BTN_BALANCEBOARD"));
}

// Here next is the action number of the NEXT button, not a screen: the select screen passes 32 and
// the delete screen 34, while the button's next screen stays -1.
void buildNameScreen(CScreenBuilder& b, int next)
{
    b.button(commonPicture("ButtonType3UP"), 35, -1, { 51.3f, 34.6f, 16.218273f, 15.271085f },
             { { 0, 1 }, { 1, 1 }, { 2, 1 } });
    b.button(commonPicture("ButtonType3DOWN"), 36, -1, { 51.3f, 57.273495f, 16.218273f, 15.271085f }, { { 3, 1 } });
    b.captioned(b.button(commonPicture("ButtonType2"), next, -1, { 80, 78, 10.5f, 7 }, { { 4, 1 } }), "MNU_BTN_NEXT");
    // Cell 11: the profile's name.
    b.label("", 0xFFFFFFFFu, { 41.5f, 47.345783f, 35.93232f, 11.927711f }, { { 5, 1 } });
}

// The delete screen's question, hidden until NEXT asks it: yes and no
// (cells 14 and 15) and the question's label (cell 16).
void buildDeleteQuestion(CScreenBuilder& b)
{
    // These cells lie in rows 7 and 8, which the delete screen's nine-row table has in addition to
    // the seven of the select screen that shares buildNameScreen().
    const DynamicString picture = commonPicture("ButtonType2");
    CImageButtonItem* items[3] = {
        b.captioned(b.button(picture, kActionDeleteProfileYes, -1, { 44, 62, 12, 8.5f }, { { 7, 0 } }), "MNU_BTN_YES"),
        b.captioned(b.button(picture, kActionDeleteProfileNo, -1, { 62, 62, 12, 8.5f }, { { 7, 1 } }), "MNU_BTN_NO"),
        b.label("", 0xFF000000u, { 41.5f, 36, 35.93232f, 8 }, { { 8, 0 } }),
    };
    // button() makes each item visible, so hiding has to come afterwards. The items are also made
    // unselectable, because they keep their cells while hidden. Showing the question means undoing
    // both settings for yes and no, and only the visibility for the label.
    for (CImageButtonItem* item : items) {
        item->visible = false;
        item->SetSelectable(false);
    }
}

// Keys fill columns 1 to 10 of rows 0 to 4, to the right of the tabs. Their actions run from 120
// to 149 in reading order: 120 to 129 for the top row, 130 to 139 for the next, 140 to 148 for the
// third and 149 for the space bar. A key added in between would shift the numbers after it.
void buildKeyboard(CScreenBuilder& b)
{
    b.captioned(b.label("", 0xFF000000u, { 37.5f, 30.2f, 26, 4.8f }, { { 8, 0 } }), "MNU_LBL_TYPE_UR_NAME");
    // Cell 99: the typed name.
    b.label("", 0xFF000000u, { 37.5f, 37.5f, 51.5f, 7.5f }, { { 9, 0 } });
    const DynamicString key = commonPicture("KeyboardKey");
    // The character only forms the text id, such as "KBD_BTN_Q"; the caption shown is whatever the
    // text database holds for that id. The id needs ten bytes with its end mark, so sixteen are
    // enough.
    auto letter = [&](char c, int action, float x, float y, SCell cell) {
        char id[16];
        snprintf(id, sizeof id, "KBD_BTN_%c", c);
        b.captioned(b.button(key, action, -1, { x, y, 5, 6.7f }, { cell }), id);
    };
    // Keys are 5 wide and 5.3 apart. The last one, "P" with k = 9, gets action 129, x = 36.6 +
    // 47.7 = 84.3 and cell (0, 10).
    const char* top = "QWERTYUIOP";
    for (int k = 0; k < 10; k++)
        letter(top[k], 120 + k, 36.6f + 5.3f * k, 47.7f, { 0, 1 + k });
    // The star takes the first place of this row, so the nine letters after it start one step
    // further right: "L" with k = 8 lands at x 84.3 in column 10, directly below "P".
    b.button(key, 130, -1, { 36.6f, 54.8f, 5, 6.7f }, { { 1, 1 } })->setButtonText("*");
    const char* middle = "ASDFGHJKL";
    for (int k = 0; k < 9; k++)
        letter(middle[k], 131 + k, 36.6f + 5.3f * (k + 1), 54.8f, { 1, 2 + k });
    const DynamicString shift = commonPicture("KeyboardShift");
    b.captioned(b.button(shift, 140, -1, { 36.6f, 61.9f, 7.4f, 6.7f }, { { 2, 1 } }), "KBD_BTN_SHIFT");
    // The shift key is wider, so this row starts at 44.3 instead of on the common grid. "M" with k
    // = 6 ends at 76.1 + 5 = 81.1, just before the "<--" key at 81.4, which fills columns 9 and 10
    // to complete the row.
    const char* bottom = "ZXCVBNM";
    for (int k = 0; k < 7; k++)
        letter(bottom[k], 141 + k, 44.3f + 5.3f * k, 61.9f, { 2, 2 + k });
    b.button(shift, 148, -1, { 81.4f, 61.9f, 8, 6.7f }, { { 2, 9 }, { 2, 10 } })->setButtonText("<--");
    // The space bar, like the NEXT button in the row below it, is entered in all ten key columns,
    // so no cell is empty under any key of the row above.
    b.captioned(b.button(commonPicture("KeyboardSpace"), 149, -1, { 36.6f, 69, 52.8f, 6.7f },
                         { { 3, 1 }, { 3, 2 }, { 3, 3 }, { 3, 4 }, { 3, 5 }, { 3, 6 }, { 3, 7 }, { 3, 8 }, { 3, 9 }, { 3, 10 } }),
                "KBD_BTN_SPACE");
    b.captioned(b.button(commonPicture("ButtonType2"), 33, -1, { 80, 78, 10.5f, 7 },
                         { { 4, 1 }, { 4, 2 }, { 4, 3 }, { 4, 4 }, { 4, 5 }, { 4, 6 }, { 4, 7 }, { 4, 8 }, { 4, 9 }, { 4, 10 } }),
                "MNU_BTN_NEXT");
}

// Places the parts common to the option screens first, then the controls of the one type. The
// numbers in the switch are the type values of kOptionScreens, so a new entry there also needs a
// case here to get controls of its own.
void buildOptionScreen(CDynamicMenu& menu, CScreenBuilder& b, const SOptionScreen& s)
{
    menu.setBackgroundPicture(s.type == 12 ? "ui\\Interface\\OptionScreen\\CreateProfile_Keyboard_BG.tga"
                                           : "ui\\Interface\\OptionScreen\\option_menu_BG.tga");
    b.table.setTableSize(s.rows, s.columns);
    buildTabs(b, s);
    b.captioned(b.label("", 0xFFFFFFFFu, { 20, 12, 25, 10 }, { s.titleCell }), "MNU_BTN_OPTIONS");
    b.captioned(b.label("", 0xFF000000u, s.headingBounds, { s.headingCell }), s.heading);
    switch (s.type) {
    case 6: buildVolumeScreen(b, 21, 20); break;
    case 7: buildVolumeScreen(b, 19, 18); break;
    case 8: buildProfileScreen(b); break;
    case 9: buildControllersScreen(b); break;
    case 11: buildNameScreen(b, 32); break;
    case 12: buildKeyboard(b); break;
    case 13:
        buildNameScreen(b, 34);
        buildDeleteQuestion(b);
        break;
    }
    // The starting cell is set on the table and also kept in the menu's initialRow and
    // initialColumn, so the two must agree. The pause screen does the same.
    b.table.setSelection(s.selection.row, s.selection.column);
    menu.initialRow = s.selection.row;
    menu.initialColumn = s.selection.column;
}

void buildPauseScreen(CDynamicMenu& menu, CScreenBuilder& b)
{
    // The pause screen names no background picture; its panel is an ordinary item in the table
    // instead.
    menu.background = 0;
    b.table.setTableSize(2, 2);
    // Made with button() because label() allows only the blank picture. Giving the same picture as
    // highlight keeps "_hl" from being derived and the panel looking the same either way.
    CImageButtonItem* panel =
        b.button("ui\\Interface\\pause_bg.tga", 16, -1, { 30, 37.4f, 40, 26.666666f }, { { 0, 0 } },
                 "ui\\Interface\\pause_bg.tga");
    panel->SetSelectable(false);
    panel->SetButtonTextColor(0xFF000000u);
    panel->SetButtonTextColorSelected(0xFF000000u);
    b.captioned(b.label("", 0xFFFFFFFFu, { 42.51126f, 34.837074f, 17.153997f, 12.678244f }, { { 0, 1 } }),
                "MNU_BTN_PAUSE");
    const DynamicString picture = commonPicture("ButtonType2");
    b.captioned(b.button(picture, 2, -1, { 32, 44.1f, 17.153997f, 12.678244f }, { { 1, 0 } }), "MNU_BTN_RESUME");
    b.captioned(b.button(picture, 15, -1, { 51.15f, 44.1f, 17.153997f, 12.678244f }, { { 1, 1 } }), "MNU_BTN_QUIT");
    b.table.setSelection(1, 0);
    menu.initialRow = 1;
    menu.initialColumn = 0;
}

// caption is a text id and may differ from the picture's name, as "backacheS" does for "backache".
// Unused places in frames are null by aggregate initialisation and mark the end of the list.
// "students" uses all twelve, so there the array's own end stops the loop; a thirteenth pose needs
// a larger array.
struct SRoutine {
    const char* picture;
    int action;
    const char* caption;
    const char* frames[12];
};

void buildRoutineScreen(CDynamicMenu& menu, CScreenBuilder& b)
{
    static const SRoutine kRoutineButtons[9] = {
        { "Arthritis", 77, "arthritis", { "sunstatuation", "triangle", "cowface", "treepose", "Lordofthedance", "Plough", "Corpse" } },
        { "backache", 76, "backacheS", { "cobrapose", "Locust", "Corpse" } },
        { "common_cold", 75, "common_coldS", { "hialfSpine", "cobrapose" } },
        { "housewives", 74, "housewivesS",
          { "triangle", "Fish", "cobrapose", "bowpose", "Locust", "Little_Boat", "hero", "camelpose", "Corpse" } },
        { "obesity", 73, "obesity", { "crescent_moon", "fullboat", "Plough", "Little_Boat", "bowpose", "Corpse" } },
        { "students", 72, "studentsS",
          { "standForward", "triangle", "Plough", "Fish", "camelpose", "cobrapose", "bowpose", "Locust", "fullboat",
            "hero", "cowface", "Corpse" } },
        { "abdominal", 71, "abdominalS", { "fullboat", "childpose", "cobrapose", "Locust", "standForward", "hero", "Corpse" } },
        { "headache", 70, "headacheS", { "sunstatuation", "cobrapose", "Corpse" } },
        { "heart_disease", 69, "heart_diseaseS", { "sunstatuation", "standForward", "fullboat", "treepose", "Corpse" } },
    };
    // Five buttons stand in the first row and four in the second, which starts 6 percent further
    // right, about half a step, so that the shorter row is centred below the longer.
    static const float kRow0X[5] = { 19.509306f, 31.844332f, 43.83249f, 55.84433f, 67.84433f };
    static const float kRow1X[4] = { 25.509306f, 37.84433f, 49.83249f, 61.84433f };
    menu.setBackgroundPicture("ui\\Interface\\RoutineMode\\RoutineMode_BG.tga");
    b.table.setTableSize(2, 6);
    b.captioned(b.label("", 0xFFFFFFFFu, { 20, 12, 25, 10 }, { { 0, 0 } }), "MNU_BTN_ROUTINEMODE");
    // Cell 6: the highlighted routine's name.
    b.label("", 0xFFFFFFFFu, { 15, 70, 70, 8 }, { { 1, 0 } });
    for (int k = 0; k < 9; k++) {
        const SRoutine& r = kRoutineButtons[k];
        DynamicString picture(kRoutines);
        picture += r.picture;
        picture += ".tga";
        const bool first = k < 5;
        const SBounds bounds = { first ? kRow0X[k] : kRow1X[k - 5], first ? 24.894579f : 45.894577f, 15.16f, 20.21f };
        // In the second row k - 5 counts from the start: k = 6 gets kRow1X[1] and cell (1, 2).
        // Four buttons have five columns to fill there, so the last, k = 8, takes both columns 4
        // and 5.
        CImageButtonItem* item =
            k == 8 ? b.button(picture, r.action, -1, bounds, { { 1, 4 }, { 1, 5 } }, "ui\\Interface\\blank.tga", true)
                   : b.button(picture, r.action, -1, bounds, { { first ? 0 : 1, first ? 1 + k : 1 + k - 5 } },
                              "ui\\Interface\\blank.tga", true);
        item->SetButtonTextColorSelected(0xFF00CCFFu);
        item->setButtonText(translated(r.caption));
        // Appends the highlight pictures of the routine's poses, in the order listed, as the
        // button's image sequence: "cobrapose" adds "cobrapose_hl.tga" from the training folder.
        // The training pages use the same files, so renaming one affects both screens.
        for (const char* pose : r.frames) {
            if (!pose)
                break;
            DynamicString frame(kTraining);
            frame += pose;
            frame += "_hl.tga";
            item->addImageTextureSequence(frame);
        }
    }
}

void buildHUDTable(CDynamicMenu& menu, CScreenBuilder& b)
{
    struct SHUDCell {
        const char* picture;
        bool selectable;
        SBounds bounds;
    };
    // The table is one row of fifteen, so an entry's index here is its cell number, and inserting
    // or moving an entry changes the cells after it. Some entries share the same bounds on purpose
    // of layout, such as the steadiness bar and its filler, which lie on top of each other.
    static const SHUDCell kCells[15] = {
        { "CamControl\\pan_left.tga", true, { 19.120136f, 44.277107f, 7.360406f, 11.897591f } },
        { "CamControl\\panleft_text.tga", true, { 19.120136f, 56.14711f, 7.614213f, 11.897591f } },
        { "CamControl\\pan_Right.tga", true, { 74.70389f, 44.126507f, 7.6988153f, 11.897591f } },
        { "CamControl\\panleft_text.tga", true, { 19.120136f, 56.14711f, 7.614213f, 11.897591f } },
        { "RatingControl\\rating_0_100_bar.tga", false, { 23.011845f, 86.89759f, 54.483925f, 10.542169f } },
        { "RatingControl\\star_full.tga", false, { 39.001694f, 79.66868f, 3.9763114f, 6.927711f } },
        { "RatingControl\\star_full.tga", false, { 45.093063f, 79.66868f, 3.9763114f, 6.927711f } },
        { "RatingControl\\star_half.tga", false, { 50.76142f, 79.66868f, 3.9763114f, 6.927711f } },
        { "RatingControl\\star_empty.tga", false, { 56.76819f, 79.66868f, 3.9763114f, 6.927711f } },
        { "SteadinessBar\\Bar.tga", false, { 0.820643f, 26.054216f, 3.747885f, 50.707832f } },
        { "SteadinessBar\\Filler.tga", false, { 0.820643f, 26.054216f, 3.747885f, 50.707832f } },
        { "BalaceBoard\\Pressure_Guage_Bar.tga", false, { 0.820643f, 26.054216f, 3.747885f, 50.707832f } },
        { "BalaceBoard\\Lock_Zone.tga", false, { 1.020643f, 30.0f, 1.747885f, 16.70783f } },
        { "BalaceBoard\\Slider_Incorrect.tga", false, { 1.020643f, 38.05422f, 1.747885f, 0.7078313f } },
        { "BalaceBoard\\Slider_Correct.tga", false, { 0.820643f, 32.05422f, 3.747885f, 0.7078313f } },
    };
    menu.setBackgroundPicture("");
    b.table.setTableSize(1, 15);
    for (int i = 0; i < 15; i++) {
        // The empty highlight stops button() from deriving "_hl" names for the HUD's pictures, and
        // SetSelectable() then takes its value from the entry.
        DynamicString picture("ui\\Interface\\IngameHUD\\");
        picture += kCells[i].picture;
        b.button(picture, 16, -1, kCells[i].bounds, { { 0, i } }, "")->SetSelectable(kCells[i].selectable);
    }
}

} // namespace

void CDynamicMenu::updateTable()
{
    // The text database is loaded on each call, before any caption is looked up. Errors and
    // warnings go into local lists that end with the call.
    CStrList errors, warnings;
    theTextDepot.loadDatabase("GUI.txt", errors, warnings);
    CScreenBuilder b(table);
    switch (type) {
    case eMenuHUD: buildHUDTable(*this, b); return;
    case eMenuStart: buildStartScreen(*this, b); return;
    case eMenuMain: buildMainMenu(*this, b); return;
    // The page number is the distance from the first training type, which gives 0, 1 and 2 only
    // while the three types stay consecutive.
    case eMenuTraining1:
    case eMenuTraining2:
    case eMenuTraining3: buildTrainingPage(*this, b, type - eMenuTraining1); return;
    case eMenuPause: buildPauseScreen(*this, b); return;
    case eMenuRoutines: buildRoutineScreen(*this, b); return;
    default: break;
    }
    // Types not handled above are looked up among the option screens. One found in neither place
    // returns with its table as it was.
    for (const SOptionScreen& s : kOptionScreens)
        if (s.type == type) {
            buildOptionScreen(*this, b, s);
            return;
        }
}

// Collects the picture names by building each screen in turn and reading them back from its items,
// so a picture added to a builder is picked up without a second list to maintain. It relies on the
// types from the HUD to the routines being consecutive. Each menu is a local that ends with its
// pass of the loop.
void listMenuPictureNames(CStrList& names)
{
    for (int type = eMenuHUD; type <= eMenuRoutines; type++) {
        CDynamicMenu menu("", type);
        menu.init();
        if (!menu.backgroundName.isEmpty())
            names.add(menu.backgroundName);
        names.add(menu.handCursor.getName());
        names.add(menu.aButton.getName());
        names.add(menu.bButton.getName());
        CMenuTable* table = menu.getTable();
        for (int i = 0; i < table->getCellCount(); i++) {
            CMenuItem* cell = table->cellAt(i);
            // The flags must match exactly before the cast below, as the cast itself checks
            // nothing; empty cells are passed over too.
            if (!cell || cell->getTypeFlags() != kImageButtonFlags)
                continue;
            // A button may carry several textures, such as a routine's pose sequence, so each is
            // asked for its name. A button filling several cells adds its names once for each
            // cell.
            CImageButtonItem* button = static_cast<CImageButtonItem*>(cell);
            for (int k = 0; k < button->getTextureCount(); k++)
                names.add(button->getTexture(k)->getName());
            if (!button->highlightName.isEmpty())
                names.add(button->highlightName);
        }
    }
}
