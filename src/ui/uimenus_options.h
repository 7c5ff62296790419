// The coded options screens: the hub (62), the control options (63), the
// choice of controller (64), the button and axis assignment editors (65,
// 66), and the audio (67) and video (68) options. They open from the start
// and pause menus and from each other; changes take effect at once (the
// control mapping, the invert settings, the subtitles, the brightness), and
// the channel volumes as they slide and again when the audio page closes.
//
// Choices of this game where the screens leave them open:
// - the control options' second toggle is "Invert X-Axis", the game's
//   invert setting of the horizontal aiming axis, listed under "Controls";
// - the video options' further row shows the screen's size ("Screen",
//   "640 x 480"), read only;
// - the axis editor lists the controls bound to axes (those with a name);
// - the button editor's confirm refuses to leave while any two listed
//   controls share a button, whichever controls they are;
// - the choice of controller starts afresh at each opening, and closing it
//   without a choice keeps player 0's controller.
// Reassigning (code 24) is the remote's "1", the volume's minimum/maximum
// (code 18) its "2" (ui/uimenus_coded.h).
#pragma once

#include "ui/uimenus_coded.h"

// The game's brightness, 0 to 1, which the video options edit; nothing
// draws by it yet.
extern float gameBrightness;

class COptionsMenu : public CMenu {
public:
    COptionsMenu();
    ~COptionsMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override;
    // Cancel goes back; confirm (or, outside a level, the menu button)
    // opens Controls, Audio or Video, or queues a save or a load.
    int processInput() override;

    CMenuList list;
    CMenuFrame frame;
    CTextItem heading;
    CTextItem controls;
    CTextItem audio;
    CTextItem video;
    CTextItem saveGame;
    CTextItem loadGame;
};

class CControllerOptionsMenu : public CMenu {
public:
    CControllerOptionsMenu();
    ~CControllerOptionsMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override {}
    void aboutToClose() override {}
    // "Customize buttons" opens the button editor; "Restore default
    // controls" restores them and says so.
    int processInput() override;

    CMenuList list;
    CTextItem cameraHeading;
    CTextItem controlsHeading;
    CTextItem customize;
    CTextItem restoreDefaults;
    CExtendedTextToggle invertY;
    CExtendedTextToggle invertX;
};

// Player 0 takes the controller whose direction pad is used last.
class CSelectGamepadMenu : public CMenu {
public:
    CSelectGamepadMenu();
    ~CSelectGamepadMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override;
    void aboutToClose() override;
    // Back (9) as soon as a controller has used the menu keys.
    int processInput() override;

    int chosen;   // -1 none
    CTextItem instructions;
    CTextItem escapeHint;
};

// The controls bound to buttons, each with its button; the rows of controls
// that share a button are drawn in the warning colours.
class CButtonAssignmentMenu : public CMenu {
public:
    enum { kMaxControls = 42 };
    static constexpr u32 kWarningColour = 0xFFAF3232u;
    static constexpr u32 kWarningSelectedColour = 0xFFFA6464u;

    CButtonAssignmentMenu();
    // Deletes the rows.
    ~CButtonAssignmentMenu() override;
    void init() override;
    void layout() override;
    // Reassign captures a button for the chosen control; confirm leaves
    // unless two controls share a button; cancel leaves.
    int processInput() override;
    // The rows' buttons, the shared-button marks and the rows' colours.
    void refreshAll();

    int getListedCount() const { return listedCount; }
    int getListedControl(int row) const { return row >= 0 && row < listedCount ? controls[row] : -1; }
    bool isDoubleAssigned(int control) const { return control >= 0 && control < kMaxControls && doubleAssigned[control]; }

    CMenuScrollList list;
    int listedCount;
    int controls[kMaxControls];          // the listed controls; -1 beyond the count
    bool doubleAssigned[kMaxControls];   // by control
};

class CAxisAssignmentMenu : public CMenu {
public:
    enum { kMaxControls = 42 };

    CAxisAssignmentMenu();
    ~CAxisAssignmentMenu() override;
    void init() override;
    void layout() override;
    // Reassign captures an axis for the chosen control; confirm and cancel leave.
    int processInput() override;
    void refreshAll();

    int getListedCount() const { return listedCount; }
    int getListedControl(int row) const { return row >= 0 && row < listedCount ? controls[row] : -1; }

    CMenuScrollList list;
    int listedCount;
    int controls[kMaxControls];
};

// The four channels' volumes (effects, dialog, music, ambience) on sliders
// of 0 to 100.
class CAudioOptionsMenu : public CMenu {
public:
    enum { kChannels = 4 };

    CAudioOptionsMenu();
    ~CAudioOptionsMenu() override;
    void init() override;
    void layout() override;
    // The volumes read from the sound engine.
    void aboutToOpen() override;
    // The volumes given back to the sound engine.
    void aboutToClose() override;
    // A slider moved sets its channel; the toggle (18) takes the chosen
    // row's volume to 1 when it is 0 and to 0 otherwise; confirm and
    // cancel go back.
    int processInput() override;
    void readVolumes();

    float volumes[kChannels];
    CMenuList list;
    CMenuComponent rows[kChannels];
    CTextItem labels[kChannels];
    CSliderWithText sliders[kChannels];
};

class CVideoOptionsMenu : public CMenu {
public:
    CVideoOptionsMenu();
    ~CVideoOptionsMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override {}
    int processInput() override;

    CMenuList list;
    CMenuComponent brightnessRow;
    CTextItem brightnessLabel;
    CSliderWithText brightness;
    CExtendedTextToggle subtitles;
    CExtendedTextItem screenSize;
};
