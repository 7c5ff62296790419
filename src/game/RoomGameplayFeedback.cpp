// The pose feedback's numbers and textures: the ramps of quadrant images a
// feedback method loads, the image each quadrant shows for the weight it
// carries against the weight recorded at step-on, and the remote's
// steadiness turned into the hand picture's fade and shake.

#include <stdio.h>

#include "core/math/mathutil.h"
#include "game/RoomGameplay.h"
#include "game/RuvuGame.h"
#include "game/game.h"
#include "platform/wiicont.h"

namespace {

// The file prefixes of the ramps by method (1 to 6) and sensor (0 top right,
// 1 bottom right, 2 top left, 3 bottom left). For both hands the top
// sensors show the files named "br" and "bl" and the bottom ones "tr" and "tl".
const char* const kRampPrefixes[CRoomGameplay::kMethods][4] = {
    { "ui\\foot\\single\\left\\tr_", "ui\\foot\\single\\left\\br_", "ui\\foot\\single\\left\\tl_",
      "ui\\foot\\single\\left\\bl_" },
    { "ui\\foot\\single\\right\\tr_", "ui\\foot\\single\\right\\br_", "ui\\foot\\single\\right\\tl_",
      "ui\\foot\\single\\right\\bl_" },
    { "ui\\foot\\double\\right\\tr_", "ui\\foot\\double\\right\\br_", "ui\\foot\\double\\left\\tl_",
      "ui\\foot\\double\\left\\bl_" },
    { "ui\\hand\\single\\left\\tr\\tr_", "ui\\hand\\single\\left\\br\\br_", "ui\\hand\\single\\left\\tl\\tl_",
      "ui\\hand\\single\\left\\bl\\bl_" },
    { "ui\\hand\\single\\right\\tr\\tr_", "ui\\hand\\single\\right\\br\\br_",
      "ui\\hand\\single\\right\\tl\\tl_", "ui\\hand\\single\\right\\bl\\bl_" },
    { "ui\\hand\\double\\right\\br_", "ui\\hand\\double\\right\\tr_", "ui\\hand\\double\\left\\bl_",
      "ui\\hand\\double\\left\\tl_" },
};

// The order the sensors' ramps load in, by method.
const int kRampLoadOrder[CRoomGameplay::kMethods][4] = {
    { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, { 2, 3, 0, 1 }, { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, { 3, 2, 1, 0 },
};

// This table and the two after it are indexed by the enums of CRoomGameplay, so their order must
// match. The enum's count fixes the array size: a forgotten entry would compile and leave a null
// file name at the end.
const char* const kBackgrounds[CRoomGameplay::eBgCount] = {
    "ui\\foot\\left_foot.tga", "ui\\foot\\right_foot.tga", "ui\\hand\\left_hand.tga",
    "ui\\hand\\right_hand.tga", "ui\\Lung_base.tga",
};

const char* const kRemotePictures[CRoomGameplay::eRemoteCount] = {
    "ui\\wiimote\\Back.tga", "ui\\wiimote\\Hand_Mark.tga", "ui\\wiimote\\Hand_Glow.tga",
    "ui\\wiimote\\Hand_on_Mark.tga",
};

const char* const kIcons[CRoomGameplay::eIconCount] = {
    "ui\\icons\\icon_border.tga",         "ui\\icons\\Step_OFF_Board.tga",
    "ui\\icons\\Step_ON_Board.tga",       "ui\\icons\\Switch_On_Board.tga",
    "ui\\icons\\Information_Notice.tga",  "ui\\icons\\System_Notice.tga",
    "ui\\icons\\Battery_Low.tga",         "ui\\icons\\BOTH_Hands_on_Board.tga",
    "ui\\icons\\LEFT_hand_on_Board.tga",  "ui\\icons\\RIGHT_hand_on_Board.tga",
    "ui\\icons\\LEFT_foot_on_Board.tga",  "ui\\icons\\RIGHT_foot_on_Board.tga",
    "ui\\icons\\both_feet_on_board.tga",  "ui\\icons\\Load_Exceed.tga",
};

// Called between loads so that the load screen is updated during a long run of files. It does
// nothing when there is no game object.
void keepLoadScreenMoving()
{
    if (gGame)
        gGame->updateLevelIndicator("");
}

} // namespace

// The method is stored before the range test, so ROOM_FEEDBACK_NONE also takes effect: rampOf then
// returns null and no files are loaded.
void CRoomGameplay::SetFeedbackMethod(ERoomFeedback method)
{
    feedbackMethod = method;
    if (method < ROOM_FEEDBACK_FOOT_LEFT || method > ROOM_FEEDBACK_HAND_BOTH)
        return;
    // Methods count from 1 and the tables from 0, so ROOM_FEEDBACK_FOOT_LEFT uses row 0.
    const int m = method - 1;
    char name[128];
    for (int s : kRampLoadOrder[m])
        for (int k = 0; k < kRampImages; k++) {
            // The files count from 01 while the array counts from 0. Sensor 0 of the left foot,
            // image 0, is "ui\foot\single\left\tr_01.tga".
            snprintf(name, sizeof name, "%s%02i.tga", kRampPrefixes[m][s], k + 1);
            loadRuvuTexture(ramps[m][s][k], name);
            keepLoadScreenMoving();
        }
}

// Points at the first image of the sensor's ramp for the current method, to be indexed from 0 to
// kRampImages - 1. The sensor must be 0 to 3; it is not checked here.
RuvuTexture* CRoomGameplay::rampOf(int sensor)
{
    if (feedbackMethod < ROOM_FEEDBACK_FOOT_LEFT || feedbackMethod > ROOM_FEEDBACK_HAND_BOTH)
        return nullptr;
    return ramps[feedbackMethod - 1][sensor];
}

bool CRoomGameplay::Cache(CStrList&, CStrList&)
{
    for (int i = 0; i < eBgCount; i++)
        loadRuvuTexture(backgrounds[i], kBackgrounds[i]);
    keepLoadScreenMoving();
    for (int i = 0; i < eRemoteCount; i++)
        loadRuvuTexture(remotePictures[i], kRemotePictures[i]);
    keepLoadScreenMoving();
    char name[64];
    for (int i = 0; i < kBreathPictures; i++) {
        snprintf(name, sizeof name, "ui\\lungs\\Breathe_%04i.tga", i);
        loadRuvuTexture(breathIn[i], name);
        keepLoadScreenMoving();
    }
    for (int i = 0; i < kBreathPictures; i++) {
        // The exhale has its own run of files: breathOut[0] is Breathe_0031 whereas breathIn[0] is
        // Breathe_0000.
        snprintf(name, sizeof name, "ui\\lungs\\Breathe_%04i.tga", i + 31);
        loadRuvuTexture(breathOut[i], name);
        keepLoadScreenMoving();
    }
    for (int i = 0; i < eIconCount; i++)
        loadRuvuTexture(icons[i], kIcons[i]);
    keepLoadScreenMoving();
    loadRuvuTexture(doubleFootBackground, "ui\\foot_double_bg.tga");
    return true;
}

void CRoomGameplay::Release()
{
    for (RuvuTexture& t : backgrounds)
        releaseRuvuTexture(t);
    for (RuvuTexture& t : remotePictures)
        releaseRuvuTexture(t);
    for (RuvuTexture& t : breathIn)
        releaseRuvuTexture(t);
    for (RuvuTexture& t : breathOut)
        releaseRuvuTexture(t);
    for (RuvuTexture& t : icons)
        releaseRuvuTexture(t);
    releaseRuvuTexture(doubleFootBackground);
    releaseRuvuTexture(poseIcon);
    releaseRuvuTexture(poseIconRemote);
    releaseRuvuTexture(poseIconBoard);
    gPoseVideoFilename = "";
    // Board and remote feedback are both switched off here, so the next room shows neither until
    // it is chosen again.
    gOneShotFlagForStepOn = gUseBalanceBoard = gUseWiiMote = false;
    remoteFeedbackEnabled = false;
    // The board reader can already be gone by the time the room is released, hence the test.
    if (CBalanceBoard* board = CBalanceBoard::GetInstance())
        board->ResetOperationsCheck();
    disableWPAD3 = false;
}

// Maps a quadrant's load to an image number, with 16 for the weight recorded at step-on. The
// scaling by the average cancels out, so the result is in effect 16 * current / base: half the
// weight gives 8, and one and a half times gives 24.
int CRoomGameplay::quadrantIndex(const float base[4], int sensor, float current)
{
    // A recorded weight below 1 counts as 1, which keeps both divisions below away from zero when
    // a quadrant carried nothing at step-on.
    float b[4];
    for (int i = 0; i < 4; i++)
        b[i] = base[i] < 1.0f ? 1.0f : base[i];
    const float q = (b[0] + b[1] + b[2] + b[3]) * 0.25f;
    const float f = q / b[sensor];
    const float c = f * current;
    // With bases 10, 20, 30, 40 and sensor 0 at 15, q is 25, f is 2.5 and c is 37.5. The
    // difference of 12.5 divided by 1.5625 is 8, so the index is 24.
    int index = (int)(16.0f + (c - b[sensor] * f) / (q * 0.0625f));
    // Negative readings and loads far above the recorded one would index outside the ramp, so both
    // ends are held at its first and last image.
    if (index < 0)
        index = 0;
    if (index > kRampImages - 1)
        index = kRampImages - 1;
    return index;
}

// Refreshes the values that Render draws from. The board reader must exist, even when only the
// remote's feedback is wanted, because the quadrants are computed first in any case.
void CRoomGameplay::ProcessFeedback(float dt)
{
    CBalanceBoard* board = CBalanceBoard::GetInstance();
    float base[4];
    for (int i = 0; i < 4; i++)
        base[i] = (float)gBaseWeight[i];
    static const int kStoredSensor[4] = { 2, 3, 0, 1 };
    for (int slot = 0; slot < 4; slot++) {
        // The base weights are indexed by sensor but the results by slot, so slot 0 holds the
        // image for sensor 2, the top left.
        const int sensor = kStoredSensor[slot];
        quadrantIndices[slot] = quadrantIndex(base, sensor, (float)board->GetSensor(sensor));
    }
    // With the remote off, the steadiness and the shakes keep their last values.
    if (!remoteFeedbackEnabled)
        return;
    // Larger means less steady. A coefficient of 90 gives 0.1, which limits the shake to 6.4
    // across and 3.2 down and lowers the hand's alpha to 229.
    const float s = CRuvuGame::GetWiiMoteSteadinessCoef(dt, 0.5f, 250.0f, 35.0f, 3.5f) / 900.0f;
    steadiness = s;
    // Centring the random number on 0 lets the shake go either way, and a new draw in each call
    // makes the hands tremble instead of drift.
    handShakeX = 64.0f * s * (2.0f * randomUnit() - 1.0f);
    handShakeY = 32.0f * s * (2.0f * randomUnit() - 1.0f);
}
