// The pose room's overlay over the 3D scene: the board feedback (a foot or
// hand picture with its four quadrant images) or the remote feedback (a
// steady or shaking hand), the breathing picture, the icon slot in the top
// left corner and the notice that the HOME button is off while the board
// takes its zero point. Every picture is a HUD polygon in white with its
// alpha; the icons fade in over one another in the slot.

#include <stdio.h>
#include <string.h>

#include "game/RoomGameplay.h"
#include "game/RuvuGuru.h"
#include "game/game.h"
#include "game/gameview.h"
#include "platform/controller.h"
#include "platform/gcflags.h"
#include "render/resources/mini3d.h"

// A position in alphaTable, not an alpha value. It moves on by one for each frame of the notice,
// and 0 means that no notice has begun.
int homeDisableAlpha;
// Frames with HOME released that must still pass before a new press can start the notice again.
int homeWaitForReleaseCntDwn;

namespace {

enum { kButtonHome = 12 };

// 7 frames in, 30 held, 7 out.
const u8 alphaTable[44] = {
    17,  51,  85,  119, 153, 187, 221, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 221, 187, 153, 119, 85,  51,  17,
};

void drawQuad(const textureStruct& texture, float x, float y, float width, float height, int alignX, int alignY,
              u8 alpha)
{
    drawRuvuPicture(texture, x, y, width, height, alignX, alignY, alpha);
}

void drawAtSize(const RuvuTexture& t, float x, float y, int alignX, int alignY, u8 alpha = 255)
{
    drawQuad(t.tex, x, y, (float)t.width, (float)t.height, alignX, alignY, alpha);
}

float screenWidth()
{
    return CMini3D::winX2 - CMini3D::winX1;
}

float screenHeight()
{
    return CMini3D::winY2 - CMini3D::winY1;
}

// Steps the notice by one frame per call, so its length is counted in frames and not in seconds:
// 44 steps through alphaTable, then one more call that ends it.
void renderHomeNotice()
{
    bool any = false;
    for (int i = 0; i < 4; i++)
        if (gController[i].buttons[kButtonHome])
            any = true;
    // A press is latched until the table has run out, so a short tap still shows the whole notice.
    // While the countdown is above 0 a press is ignored, which keeps a button held past the end
    // from starting the notice over.
    if (!gDisplayHomeDisabled && homeWaitForReleaseCntDwn == 0)
        gDisplayHomeDisabled = any;
    // The countdown moves only while HOME is up on all four controllers. After a notice it goes 3,
    // 2, 1, 0 over three released frames, and a press in the next frame counts again.
    if (!any && gController[0].type != eControllerNone) {
        homeWaitForReleaseCntDwn--;
        if (homeWaitForReleaseCntDwn < 0)
            homeWaitForReleaseCntDwn = 0;
    }
    // A notice that has begun runs to its end even if gDisabledHome is cleared meanwhile, because
    // the position is then above 0. One that has not begun needs gDisabledHome.
    if (gDisplayHomeDisabled && (gDisabledHome || homeDisableAlpha != 0)) {
        if (homeDisableAlpha >= (int)sizeof alphaTable) {
            homeDisableAlpha = 0;
            homeWaitForReleaseCntDwn = 3;
            gDisplayHomeDisabled = false;
            if (!gDisabledHome) {
                // The board finished its zeroing while the notice showed.
                gDisablePause = false;
                inHomeMenu = false;
                enableWiiHomeButtonThreaded = true;
            }
        } else {
            // The position advances even when the picture is not in the cache, so the latch and
            // the pause flags are still released on time.
            if (isRuvuTextureInCache(noHomeiconTexture))
                drawQuad(noHomeiconTexture, 550.0f, 308.0f, 64.0f, 64.0f, 3, 3, alphaTable[homeDisableAlpha]);
            homeDisableAlpha++;
        }
    }
    if (!gDisplayHomeDisabled)
        homeDisableAlpha = 0;
}

} // namespace

// Besides drawing, this advances the HOME notice and the breathing phase, so it must run once per
// frame; a second call would speed both up.
void CRoomGameplay::Render()
{
    CRuvuGuru* guru = findRoomGuru();
    if (!guru)
        return;
    renderHomeNotice();
    const float W = screenWidth(), H = screenHeight();

    CBalanceBoard* board = CBalanceBoard::GetInstance();
    // The breathing phase is advanced inside this block too, so it stands still while the feedback
    // is hidden and goes on from the same picture afterwards.
    if (guru->inFeedbackLoop() && gRoomState != ROOM_STATE_BLC_BATTERY_LOW && promptTimer < 0.0f) {
        // The board takes precedence: the remote's hands are drawn only when the board's feedback
        // cannot be.
        if (gUseBalanceBoard && board->IsReady() && gOneShotFlagForWeight) {
            // The backgrounds of each method and the sensors drawn over each.
            struct SPanel {
                int background;
                int sensors[4];
                int count;
            };
            SPanel panels[2];
            int panelCount = 0;
            switch (feedbackMethod) {
            case ROOM_FEEDBACK_FOOT_LEFT: panels[panelCount++] = { eBgLeftFoot, { 0, 1, 2, 3 }, 4 }; break;
            case ROOM_FEEDBACK_FOOT_RIGHT: panels[panelCount++] = { eBgRightFoot, { 0, 1, 2, 3 }, 4 }; break;
            // With both feet, the left picture carries the left sensors 2 and 3 and the right
            // picture the right sensors 0 and 1, so each sensor is still drawn once.
            case ROOM_FEEDBACK_FOOT_BOTH:
                panels[panelCount++] = { eBgLeftFoot, { 2, 3 }, 2 };
                panels[panelCount++] = { eBgRightFoot, { 0, 1 }, 2 };
                break;
            case ROOM_FEEDBACK_HAND_LEFT: panels[panelCount++] = { eBgLeftHand, { 0, 1, 2, 3 }, 4 }; break;
            case ROOM_FEEDBACK_HAND_RIGHT: panels[panelCount++] = { eBgRightHand, { 0, 1, 2, 3 }, 4 }; break;
            case ROOM_FEEDBACK_HAND_BOTH:
                panels[panelCount++] = { eBgLeftHand, { 2, 3 }, 2 };
                panels[panelCount++] = { eBgRightHand, { 0, 1 }, 2 };
                break;
            default: break;
            }
            // The stored indices are in the sensor order 2, 3, 0, 1.
            static const int kSlotOfSensor[4] = { 2, 3, 0, 1 };
            for (int p = 0; p < panelCount; p++) {
                const RuvuTexture& bg = backgrounds[panels[p].background];
                // Both panels of a two-sided method use this same corner and so lie over one
                // another. The quadrant images are placed by the picture's middle, half its size
                // in from that corner: with W 640 and a width of 128, cx is 633.6 - 64 - 16 =
                // 553.6.
                drawAtSize(bg, 0.99f * W - 16.0f, 0.99f * H - 16.0f, 2, 2);
                const float cx = 0.99f * W - bg.width / 2.0f - 16.0f;
                const float cy = 0.99f * H - bg.height / 2.0f - 16.0f;
                for (int i = 0; i < panels[p].count; i++) {
                    const int sensor = panels[p].sensors[i];
                    const RuvuTexture* ramp = rampOf(sensor);
                    // ProcessFeedback writes sensor 0's image number to slot 2, so it is read back
                    // from there. Its slot table and kSlotOfSensor must remain inverses of each
                    // other; this order happens to be its own inverse.
                    if (ramp)
                        drawAtSize(ramp[quadrantIndices[kSlotOfSensor[sensor]]], cx, cy, 3, 3);
                }
            }
        } else if (gUseWiiMote) {
            const RuvuTexture& bg = doubleFootBackground;
            const float cx = 0.99f * W - bg.width / 2.0f - 16.0f;
            const float cy = 0.99f * H - bg.height / 2.0f - 16.0f;
            drawAtSize(bg, cx, cy, 3, 3);
            drawAtSize(remotePictures[eRemoteHandMark], cx, cy, 3, 3);
            // The shakes are random within a range that grows with the steadiness value, so a
            // slightly restless hand can switch between the two pictures from frame to frame.
            const bool steady = handShakeX > -2.0f && handShakeX < 2.0f && handShakeY > -2.0f && handShakeY < 2.0f;
            const RuvuTexture& hand = remotePictures[steady ? eRemoteHandGlow : eRemoteHandOnMark];
            const RuvuTexture& size = remotePictures[eRemoteHandOnMark];
            // A steadiness of 0 is a still hand and gives full alpha, 0.25 gives 191, and 1 or
            // more gives 0. The limits come before the cast because a float outside the range of
            // u8 has no defined conversion.
            const float fade = 255.0f - 255.0f * steadiness;
            const u8 alpha = fade <= 0.0f ? 0 : fade >= 255.0f ? 255 : (u8)fade;
            // Two copies move apart by the same distance and coincide when the shake is 0. Both
            // hand pictures are drawn at the size of one of them, so switching between them does
            // not change the size.
            drawQuad(hand.tex, cx - handShakeX, cy, (float)size.width, (float)size.height, 3, 3, alpha);
            drawQuad(hand.tex, cx + handShakeX, cy, (float)size.width, (float)size.height, 3, 3, alpha);
        }
        // The phase runs from 0 up to 60, one picture per unit: below 30 it indexes breathIn, from
        // 30 on breathOut, so each needs at least 30 pictures. The reference makes the step below
        // write back to the member.
        float& t = breathingPhase;
        const RuvuTexture& breath = t < 30.0f ? breathIn[(int)t] : breathOut[(int)t - 30];
        drawQuad(breath.tex, 0.99f * W - 16.0f, 16.0f, 96.0f, 96.0f, 2, 1, 255);
        // Half a breath takes 0.5 / rate in frameTime's unit, so a rate of 0.25 makes it last 2.
        // The wrap follows at once, so the next frame never indexes past the last picture.
        t += 60.0f * frameTime * (t < 30.0f ? inhaleRate : exhaleRate);
        if (t >= 60.0f || t < 0.0f)
            t = 0.0f;
    }

    const RuvuTexture& border = icons[eIconBorder];
    drawAtSize(border, 16.0f + (48.0f + 0.01f * W), 16.0f + (48.0f + 0.01f * H), 3, 3);
    for (int i = 0; i < iconList.n(); i++) {
        const _Icon& icon = iconList[i];
        if (!icon.texture)
            continue;
        drawQuad(icon.texture->tex, icon.x, icon.y, icon.texture->width * icon.scale,
                 icon.texture->height * icon.scale, 3, 3, (u8)(int)(255.0f * icon.alpha));
    }
}

void CRoomGameplay::AddIcon(RuvuTexture* texture)
{
    // Adding a picture that is already listed changes nothing, so callers may repeat the request
    // without restarting its fade.
    for (int i = 0; i < iconList.n(); i++)
        if (iconList[i].texture == texture)
            return;
    if (!texture || texture->width == 0 || texture->height == 0)
        return;
    const float W = screenWidth(), H = screenHeight();
    _Icon icon;
    icon.texture = texture;
    icon.x = 16.0f + (48.0f + 0.01f * W);
    icon.y = 16.0f + (48.0f + 0.01f * H);
    // The new icon starts almost transparent; this function only sets the target.
    icon.alpha = 0.1f;
    icon.targetAlpha = 1.0f;
    icon.scale = 1.0f;
    icon.flag = false;
    iconList.add(icon);
    for (int i = 0; i < iconList.n(); i++)
        iconList[i].targetAlpha = 1.0f;
    // A flagged oldest entry is dropped by moving the others down, which keeps the drawing order:
    // A flagged, B and the new C become B, C. At most one entry goes per call.
    if (iconList.n() >= 2 && iconList[0].flag) {
        for (int i = 1; i < iconList.n(); i++)
            iconList[i - 1] = iconList[i];
        iconList.n(iconList.n() - 1);
    }
}

// For the name "tree" this loads tree.tga, and tree_BB.tga and tree_WR.tga if their feedback is
// on. feedbackMethod and remoteFeedbackEnabled are read only at this moment, so they must be set
// before the call. Each old picture is released first, and a variant that is off stays released.
void setPoseIcon(const char* name)
{
    CRoomGameplay& room = *gRoomGameplay;
    char file[128];
    releaseRuvuTexture(room.poseIcon);
    snprintf(file, sizeof file, "ui\\icons\\%s.%s", name, "tga");
    loadRuvuTexture(room.poseIcon, file);
    releaseRuvuTexture(room.poseIconBoard);
    if (room.feedbackMethod != ROOM_FEEDBACK_NONE) {
        snprintf(file, sizeof file, "ui\\icons\\%s_BB.%s", name, "tga");
        loadRuvuTexture(room.poseIconBoard, file);
    }
    releaseRuvuTexture(room.poseIconRemote);
    if (room.remoteFeedbackEnabled) {
        snprintf(file, sizeof file, "ui\\icons\\%s_WR.%s", name, "tga");
        loadRuvuTexture(room.poseIconRemote, file);
    }
}
