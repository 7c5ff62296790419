/*
 * Runs one SDL window that shows the console's pictures, plays its sound and turns keys, mouse and
 * controllers into remote and board input. hostWindowRetrace drives it on the main thread: it
 * opens the window if one was requested, draws with present, then lets hostWindowPumpEvents drain
 * SDL's queue, poll the controllers and apply the input. Buttons and board weights are sent when
 * they differ from what was last applied. Sound takes another path, from the sound output's sink
 * to playSamples. The state is in gWindow, and the functions that open, close, draw or read the
 * window hold gWindowMutex.
 */
#include "console/host_window.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <SDL.h>

#include <mutex>

#include "console/ai.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/host_input.h"
#include "console/sound_output.h"
#include "console/vi.h"

namespace {

// The remote's buttons on the keyboard.
struct SKeyButton {
    // The key as the keyboard's layout names it without Shift: the + of a US keyboard arrives as
    // SDLK_EQUALS, hence an entry for both. Several keys may give one button.
    SDL_Keycode key;
    u32 button;
};
const SKeyButton kKeyButtons[] = {
    { SDLK_LEFT, kRemoteLeft },      { SDLK_RIGHT, kRemoteRight },
    { SDLK_UP, kRemoteUp },          { SDLK_DOWN, kRemoteDown },
    { SDLK_RETURN, kRemoteA },       { SDLK_KP_ENTER, kRemoteA },
    { SDLK_BACKSPACE, kRemoteB },
    { SDLK_1, kRemote1 },            { SDLK_2, kRemote2 },
    { SDLK_PLUS, kRemotePlus },      { SDLK_EQUALS, kRemotePlus },   { SDLK_KP_PLUS, kRemotePlus },
    { SDLK_MINUS, kRemoteMinus },    { SDLK_KP_MINUS, kRemoteMinus },
    { SDLK_ESCAPE, kRemoteHome },    { SDLK_h, kRemoteHome },
};

// The remote's buttons on a game controller.
struct SPadButton {
    SDL_GameControllerButton button;
    u32 remote;
};
const SPadButton kPadButtons[] = {
    { SDL_CONTROLLER_BUTTON_A, kRemoteA },             { SDL_CONTROLLER_BUTTON_B, kRemoteB },
    { SDL_CONTROLLER_BUTTON_X, kRemote1 },             { SDL_CONTROLLER_BUTTON_Y, kRemote2 },
    { SDL_CONTROLLER_BUTTON_START, kRemotePlus },      { SDL_CONTROLLER_BUTTON_BACK, kRemoteMinus },
    { SDL_CONTROLLER_BUTTON_GUIDE, kRemoteHome },
    { SDL_CONTROLLER_BUTTON_DPAD_LEFT, kRemoteLeft },  { SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kRemoteRight },
    { SDL_CONTROLLER_BUTTON_DPAD_UP, kRemoteUp },      { SDL_CONTROLLER_BUTTON_DPAD_DOWN, kRemoteDown },
};

// The board's lean keys: a direction of lean, x to the right, y forward.
struct SLeanKey {
    SDL_Keycode key;
    // Directions, not strengths: boardWeights adds those of the held keys and keeps just the sign
    // of each sum.
    s8 x, y;
};
// A key's place in this table is its bit in heldLeanKeys, a u32, so the table can grow to 32 keys
// at most.
const SLeanKey kLeanKeys[] = {
    { SDLK_w, 0, 1 },     { SDLK_s, 0, -1 },   { SDLK_a, -1, 0 },   { SDLK_d, 1, 0 },
    { SDLK_KP_8, 0, 1 },  { SDLK_KP_2, 0, -1 }, { SDLK_KP_4, -1, 0 }, { SDLK_KP_6, 1, 0 },
    { SDLK_KP_7, -1, 1 }, { SDLK_KP_9, 1, 1 },  { SDLK_KP_1, -1, -1 }, { SDLK_KP_3, 1, -1 },
};
// How far a held lean key shifts the weight: the share on a side goes from
// a half to (1 + kLean) / 2.
const f32 kLean = 0.6f;
// Pointer travel per retrace at the right stick's full deflection.
const f32 kStickPointerSpeed = 0.04f;
// In SDL's axis units, where full deflection is 32767, so about a quarter of the way. A stick that
// rests a little off centre then leaves the pointer alone.
const int kStickDeadZone = 8000;

struct SWindow {
    bool requested = false;
    bool failed = false;          // an open at the retrace failed: not tried again
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // The size the texture was made with; present makes a new one when the picture's size differs.
    int textureWidth = 0, textureHeight = 0;
    SDL_AudioDeviceID audio = 0;
    // Null marks a free slot. A controller that finds no free slot is ignored.
    SDL_GameController* controllers[4] = {};

    // The inputs the window holds, each source apart, and what it applied.
    u32 keyButtons = 0;
    u32 mouseButtons = 0;
    u32 padButtons = 0;
    // What was last sent to the remote, which applyButtons compares the three sources with.
    u32 appliedButtons = 0;
    u32 heldLeanKeys = 0;         // bits of kLeanKeys
    bool standing = false;
    // The weights last sent. All zero stands for nobody on the board, so nothing is sent until the
    // player steps on.
    f32 appliedWeights[4] = {};
    int rightStick[2] = {};
};

SWindow gWindow;
// Recursive because hostWindowRetrace holds it while it calls hostWindowOpen and
// hostWindowPumpEvents, and a failing hostWindowOpen calls hostWindowClose, and each of these
// locks it again.
std::recursive_mutex gWindowMutex;

// What the four values mean depends on the command: a pointer takes x, y and distance, the board
// takes one weight for each sensor, and the button commands leave them zero.
void applyEvent(u8 device, u8 command, u32 bits, f32 a = 0, f32 b = 0, f32 c = 0, f32 d = 0)
{
    SHostInputEvent e;
    e.device = device;
    e.command = command;
    e.bits = bits;
    e.value[0] = a;
    e.value[1] = b;
    e.value[2] = c;
    e.value[3] = d;
    hostInputApply(e);
}

// Presses and releases what changed since the last call, so that buttons
// the input script holds stay held.
void applyButtons()
{
    // Joining the sources first keeps a button down while another source still holds it: with
    // Enter and the left mouse button both giving A, letting go of the mouse changes nothing here.
    u32 now = gWindow.keyButtons | gWindow.mouseButtons | gWindow.padButtons;
    // With A applied and A and B held now, pressed is B alone. If A is let go next, released is A
    // alone.
    u32 pressed = now & ~gWindow.appliedButtons;
    u32 released = gWindow.appliedButtons & ~now;
    if (pressed)
        applyEvent(kHostInputRemote0, kHostCmdPress, pressed);
    if (released)
        applyEvent(kHostInputRemote0, kHostCmdRelease, released);
    gWindow.appliedButtons = now;
}

// The four sensors (top right, bottom right, top left, bottom left) of a
// player standing with the lean the held keys give.
void boardWeights(f32 out[4])
{
    // Off the board the sensors read zero even while lean keys are held; those keys take effect on
    // stepping on.
    if (!gWindow.standing) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    // Opposite keys cancel, so W and S together give y = 0. Keys that agree do not add up: W with
    // keypad 8 leans no further than W alone.
    int x = 0, y = 0;
    for (int i = 0; i < (int)(sizeof kLeanKeys / sizeof kLeanKeys[0]); i++) {
        if (gWindow.heldLeanKeys & (1u << i)) {
            x += kLeanKeys[i].x;
            y += kLeanKeys[i].y;
        }
    }
    f32 lx = x > 0 ? kLean : x < 0 ? -kLean : 0.0f;
    f32 ly = y > 0 ? kLean : y < 0 ? -kLean : 0.0f;
    // The four products add up to the full weight whatever the lean. Standing straight gives 15 kg
    // on each sensor. Leaning right (lx = 0.6, ly = 0) gives 15 * 1.6 = 24 on both right sensors
    // and 15 * 0.4 = 6 on both left ones, 60 in all.
    f32 quarter = (f32)kBoardStandingWeight / 4.0f;
    out[0] = quarter * (1 + lx) * (1 + ly);
    out[1] = quarter * (1 + lx) * (1 - ly);
    out[2] = quarter * (1 - lx) * (1 + ly);
    out[3] = quarter * (1 - lx) * (1 - ly);
}

// Sends the weights when they changed. Comparing the bytes is enough, since the same keys go
// through the same arithmetic and give the same floats.
void applyBoard()
{
    f32 w[4];
    boardWeights(w);
    if (!memcmp(w, gWindow.appliedWeights, sizeof w))
        return;
    memcpy(gWindow.appliedWeights, w, sizeof w);
    applyEvent(kHostInputBoard, kHostCmdWeights, 0, w[0], w[1], w[2], w[3]);
}

// Finds the largest 4:3 rectangle that fits and centres it. A drawable of 1920 x 1080 is too wide
// (5760 > 4320), so w becomes 1440 and x 240, with bars left and right; one that is too tall keeps
// its width and gets bars above and below.
void pictureRect(int drawableWidth, int drawableHeight, SDL_Rect& r)
{
    // The console's picture fills a 4:3 television.
    int w = drawableWidth, h = drawableHeight;
    if (w * 3 > h * 4)
        w = h * 4 / 3;
    else
        h = w * 3 / 4;
    r.x = (drawableWidth - w) / 2;
    r.y = (drawableHeight - h) / 2;
    r.w = w;
    r.h = h;
}

// In the drawable's pixels, which may outnumber the window's units. Without a renderer the size
// stays 0 x 0 and so does the rectangle.
void currentPictureRect(SDL_Rect& r)
{
    int w = 0, h = 0;
    if (gWindow.renderer)
        SDL_GetRendererOutputSize(gWindow.renderer, &w, &h);
    pictureRect(w, h, r);
}

// The pointer follows the mouse while it is over the picture.
void pointAt(int windowX, int windowY)
{
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(gWindow.window, &ww, &wh);
    SDL_GetRendererOutputSize(gWindow.renderer, &dw, &dh);
    // The mouse comes in window units while the picture is placed in drawable pixels, and the two
    // differ on a high-density display. In a window 640 wide with a drawable 1280 wide, a mouse at
    // 320 is at pixel 640.
    f32 px = ww > 0 ? windowX * (f32)dw / ww : 0.0f;
    f32 py = wh > 0 ? windowY * (f32)dh / wh : 0.0f;
    SDL_Rect r;
    pictureRect(dw, dh, r);
    // An empty picture is ruled out here too, before the divisions by its width and height below.
    if (r.w <= 0 || r.h <= 0 || px < r.x || py < r.y || px >= r.x + r.w || py >= r.y + r.h) {
        applyEvent(kHostInputRemote0, kHostCmdPointerOff, 0);
        return;
    }
    // Maps the picture to -1 at its left or top edge and just under 1 at its right or bottom one,
    // with 0 in the middle.
    f32 x = (px - r.x) / r.w * 2.0f - 1.0f;
    f32 y = (py - r.y) / r.h * 2.0f - 1.0f;
    hostInputLock();
    // The mouse has no depth, so the distance already set for the remote is kept, and 1 stands in
    // when there is none.
    f32 distance = hostInputRemote(0).pointerDistance;
    hostInputUnlock();
    applyEvent(kHostInputRemote0, kHostCmdPointer, 0, x, y, distance > 0.0f ? distance : 1.0f);
}

void moveRightStickPointer()
{
    f32 dx = gWindow.rightStick[0] / 32767.0f;
    f32 dy = gWindow.rightStick[1] / 32767.0f;
    // A stick at rest must send nothing, or it would turn the pointer back on after the mouse had
    // left the picture.
    if (!dx && !dy)
        return;
    hostInputLock();
    // A reference into the shared input state, so what is needed is copied out before the unlock.
    // A pointer that is off starts from the centre.
    const SHostRemote& remote = hostInputRemote(0);
    f32 x = remote.pointerOn ? remote.pointer[0] : 0.0f;
    f32 y = remote.pointerOn ? remote.pointer[1] : 0.0f;
    f32 distance = remote.pointerDistance > 0.0f ? remote.pointerDistance : 1.0f;
    hostInputUnlock();
    x += dx * kStickPointerSpeed;
    y += dy * kStickPointerSpeed;
    // Held at the edge, so the stick, unlike the mouse, cannot push the pointer off the picture.
    x = x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
    y = y < -1.0f ? -1.0f : y > 1.0f ? 1.0f : y;
    applyEvent(kHostInputRemote0, kHostCmdPointer, 0, x, y, distance);
}

u32 padButtonsOf(SDL_GameController* controller)
{
    u32 bits = 0;
    for (const SPadButton& b : kPadButtons)
        if (SDL_GameControllerGetButton(controller, b.button))
            bits |= b.remote;
    // The left stick stands for the pad too.
    const int kPush = 16000;
    // SDL's y axis grows downwards, so a negative y is up. A diagonal push past the threshold on
    // both axes gives two directions at once.
    int x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    int y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
    if (x < -kPush) bits |= kRemoteLeft;
    if (x > kPush)  bits |= kRemoteRight;
    if (y < -kPush) bits |= kRemoteUp;
    if (y > kPush)  bits |= kRemoteDown;
    return bits;
}

// Rebuilds the controllers' state from nothing, so the buttons of a controller that was unplugged
// drop out by themselves. Buttons of several controllers are joined; for the stick, the last
// controller outside the dead zone wins, axis by axis.
void readControllers()
{
    u32 bits = 0;
    int stick[2] = {};
    for (SDL_GameController* c : gWindow.controllers) {
        if (!c)
            continue;
        bits |= padButtonsOf(c);
        int x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        int y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
        if (x < -kStickDeadZone || x > kStickDeadZone) stick[0] = x;
        if (y < -kStickDeadZone || y > kStickDeadZone) stick[1] = y;
    }
    gWindow.padButtons = bits;
    gWindow.rightStick[0] = stick[0];
    gWindow.rightStick[1] = stick[1];
}

// Takes a device index, not an instance id. A device SDL has no controller mapping for is passed
// over, and a failed open leaves the slot null and thus still free.
void addController(int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex))
        return;
    for (SDL_GameController*& slot : gWindow.controllers) {
        if (!slot) {
            slot = SDL_GameControllerOpen(deviceIndex);
            return;
        }
    }
}

void removeController(SDL_JoystickID id)
{
    for (SDL_GameController*& slot : gWindow.controllers) {
        // The search goes on after a match: SDL returns the same controller when it is opened
        // twice, and each open needs its own close.
        if (slot && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot)) == id) {
            SDL_GameControllerClose(slot);
            slot = nullptr;
        }
    }
}

void keyChanged(SDL_Keycode key, bool down, bool repeat)
{
    for (const SKeyButton& k : kKeyButtons) {
        if (k.key == key) {
            if (down)
                gWindow.keyButtons |= k.button;
            else
                gWindow.keyButtons &= ~k.button;
        }
    }
    // The bit follows the key's index in the table, as boardWeights expects.
    for (int i = 0; i < (int)(sizeof kLeanKeys / sizeof kLeanKeys[0]); i++) {
        if (kLeanKeys[i].key == key) {
            if (down)
                gWindow.heldLeanKeys |= 1u << i;
            else
                gWindow.heldLeanKeys &= ~(1u << i);
        }
    }
    // Standing is a toggle, so the repeats SDL sends while a key is held must not count, or the
    // player would hop on and off. For the held bits above a repeat changes nothing.
    if (down && !repeat && (key == SDLK_SPACE || key == SDLK_KP_0))
        gWindow.standing = !gWindow.standing;
}

void handleEvent(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        // The window stays open here: closing it presses the console's power button and leaves the
        // rest to the host.
        hostPressPowerButton();
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            hostPressPowerButton();
        else if (e.window.event == SDL_WINDOWEVENT_LEAVE)
            applyEvent(kHostInputRemote0, kHostCmdPointerOff, 0);
        break;
    // Each press and release is handed on as it comes, in order, so that a
    // key tapped between two of the game's reads still counts (host_input.h).
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        keyChanged(e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        applyButtons();
        break;
    case SDL_MOUSEMOTION:
        pointAt(e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Other mouse buttons give 0, which changes no bit.
        u32 bit = e.button.button == SDL_BUTTON_LEFT ? kRemoteA : e.button.button == SDL_BUTTON_RIGHT ? kRemoteB : 0;
        if (e.type == SDL_MOUSEBUTTONDOWN)
            gWindow.mouseButtons |= bit;
        else
            gWindow.mouseButtons &= ~bit;
        applyButtons();
        break;
    }
    // The field which is a device index when a controller is added but an instance id when one is
    // removed, so the two functions take different numbers.
    case SDL_CONTROLLERDEVICEADDED:
        addController(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        removeController(e.cdevice.which);
        break;
    default:
        break;
    }
}

// The sound output's sink. A frame is two 16-bit samples, one for each channel, hence 4 bytes.
void playSamples(const s16* samples, u32 frames)
{
    if (!gWindow.audio)
        return;
    // A device that fell behind (the program was stopped in a debugger, say)
    // drops what it holds rather than lag for ever.
    const u32 kMostQueued = kAISampleRate / 4 * 4;
    if (SDL_GetQueuedAudioSize(gWindow.audio) > kMostQueued)
        SDL_ClearQueuedAudio(gWindow.audio);
    SDL_QueueAudio(gWindow.audio, samples, frames * 4);
}

void openAudio()
{
    SDL_AudioSpec want;
    // Zeroing leaves the callback null, which SDL needs for a device that is fed with
    // SDL_QueueAudio.
    SDL_zero(want);
    want.freq = kAISampleRate;
    want.format = AUDIO_S16SYS;   // the sound output plays host-order words
    want.channels = 2;
    want.samples = 1024;
    // Allowing no changes makes SDL convert to the device's own format if need be, so the 4-byte
    // frames in playSamples hold on any hardware.
    gWindow.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!gWindow.audio) {
        fprintf(stderr, "ruvu: the window plays no sound: %s\n", SDL_GetError());
        return;
    }
    // A little silence ahead, so that the first frames do not starve it.
    static s16 silence[2 * kAISampleRate / 20];
    SDL_QueueAudio(gWindow.audio, silence, sizeof silence);
    // SDL opens a device paused. The sink is set last, when the device is running with silence
    // queued.
    SDL_PauseAudioDevice(gWindow.audio, 0);
    soundOutputSetSink(playSamples);
}

void closeAtExit()
{
    hostWindowClose();
}

// A device that is already connected, by the input script say, is left as it is, with whatever
// extension it has.
void connectDevices()
{
    hostInputLock();
    bool remote = hostInputRemote(0).connected;
    bool board = hostInputBoard().connected;
    hostInputUnlock();
    if (!remote)
        applyEvent(kHostInputRemote0, kHostCmdConnect, kHostExtensionNone);
    if (!board)
        applyEvent(kHostInputBoard, kHostCmdConnect, 0);
}

// The picture the console displays: the latest picture of the frame buffer
// on show, or a picture put up without a copy (the fatal screen).
SGXPicture displayedPicture()
{
    SGXPicture latest = gxDisplayPicture(nullptr);
    // A number above the count of copies marks a picture put up without a copy. It goes before the
    // frame buffer, which would otherwise hide it behind an older picture.
    if (latest.rgba && latest.copyNumber > gxDisplayCopies())
        return latest;
    void* xfb = VIGetCurrentFrameBuffer();
    SGXPicture shown = xfb ? gxDisplayPicture(xfb) : SGXPicture{ 0, 0, nullptr, 0 };
    // A frame buffer that has no picture yet falls back to the latest one, whose rgba may be null
    // too; present then shows black.
    return shown.rgba ? shown : latest;
}

void present()
{
    // Clearing paints the bars beside the picture, and the whole window when there is no picture
    // or the video is blanked.
    SDL_SetRenderDrawColor(gWindow.renderer, 0, 0, 0, 255);
    SDL_RenderClear(gWindow.renderer);
    SGXPicture picture = displayedPicture();
    if (picture.rgba && !viState().black) {
        // The texture is kept from one retrace to the next and replaced when the picture's size
        // changes. If creating it fails it stays null, so the next call tries again.
        if (!gWindow.texture || gWindow.textureWidth != picture.width || gWindow.textureHeight != picture.height) {
            if (gWindow.texture)
                SDL_DestroyTexture(gWindow.texture);
            gWindow.texture = SDL_CreateTexture(gWindow.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                                picture.width, picture.height);
            gWindow.textureWidth = picture.width;
            gWindow.textureHeight = picture.height;
        }
        if (gWindow.texture) {
            SDL_UpdateTexture(gWindow.texture, nullptr, picture.rgba, picture.width * 4);
            SDL_Rect r;
            currentPictureRect(r);
            SDL_RenderCopy(gWindow.renderer, gWindow.texture, nullptr, &r);
        }
    }
    SDL_RenderPresent(gWindow.renderer);
}

} // namespace

bool hostWindowOption(const char*)
{
    gWindow.requested = true;
    return true;
}

bool hostWindowRequested()
{
    return gWindow.requested;
}

void hostWindowSetRequested(bool requested)
{
    // A new request also forgets an earlier failure, so the next retrace tries to open the window
    // again.
    gWindow.requested = requested;
    gWindow.failed = false;
}

// Compares whole names without regard to case. For the driver "dummy" and asked "x11,dummy", the
// first name has 3 letters against 5 and is passed over, and the second matches. A null or empty
// asked names nothing.
bool hostWindowDriverShows(const char* driver, const char* asked)
{
    if (!driver)
        return false;
    if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0)
        return true;
    const size_t n = strlen(driver);
    for (const char* p = asked; p && *p;) {
        const char* end = strchr(p, ',');
        const size_t length = end ? (size_t)(end - p) : strlen(p);
        if (length == n && SDL_strncasecmp(p, driver, n) == 0)
            return true;
        p = end ? end + 1 : nullptr;
    }
    return false;
}

namespace {

// Starts SDL's video with the process's error output set aside: the display
// libraries it tries print their own complaints there (a missing runtime
// folder, a refused connection), which would otherwise come before the
// game's one line saying what is wrong. What they printed is kept in said.
int initVideoAside(char* said, int saidSize)
{
    said[0] = 0;
    fflush(stderr);
    FILE* aside = tmpfile();
    // The libraries write to the descriptor itself, so the descriptor is redirected and not just
    // the stream. If the temporary file or the copy cannot be had, video starts without
    // redirection and said stays empty.
    const int saved = aside ? dup(STDERR_FILENO) : -1;
    if (saved >= 0)
        dup2(fileno(aside), STDERR_FILENO);
    const int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (saved >= 0) {
        // Flushed before the descriptor is put back, so text still buffered lands in the file and
        // not on the real error output.
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        rewind(aside);
        // One byte is kept for the terminator; text beyond the buffer is dropped.
        const size_t n = fread(said, 1, (size_t)saidSize - 1, aside);
        said[n] = 0;
    }
    if (aside)
        fclose(aside);
    return result;
}

// The reason, then what the display libraries said, each of their lines
// indented under it.
void appendWhatWasSaid(char* reason, int reasonSize, const char* said)
{
    for (const char* line = said; *line;) {
        const char* end = strchr(line, '\n');
        const int length = end ? (int)(end - line) : (int)strlen(line);
        // Measured afresh for each line, since reason grows. When it is full, the remaining lines
        // are skipped; a line that fits in part is cut.
        const size_t used = strlen(reason);
        if (length > 0 && (int)used < reasonSize - 1)
            snprintf(reason + used, (size_t)reasonSize - used, "\n      %.*s", length, line);
        line += length + (end ? 1 : 0);
    }
}

} // namespace

bool hostWindowCheckDisplay(char* reason, int reasonSize)
{
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    char said[1024];
    if (initVideoAside(said, sizeof said) != 0) {
        // SDL did not start, so this path has nothing to shut down.
        snprintf(reason, reasonSize, "there is no display to show a window on (%s)", SDL_GetError());
        appendWhatWasSaid(reason, reasonSize, said);
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool shows = hostWindowDriverShows(driver, SDL_GetHint(SDL_HINT_VIDEODRIVER));
    if (!shows) {
        snprintf(reason, reasonSize,
                 "there is no display to show a window on (SDL's video driver is \"%s\", which shows nothing; "
                 "SDL_VIDEODRIVER=%s runs on it all the same)",
                 driver ? driver : "", driver ? driver : "");
        appendWhatWasSaid(reason, reasonSize, said);
    } else if (said[0]) {
        fputs(said, stderr);   // a display that works: its libraries' words stand as they came
    }
    // SDL counts the starts of a subsystem, so this undoes the one above and leaves a window that
    // is already open running.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shows;
}

bool hostWindowOpen(int width, int height, char* reason, int reasonSize)
{
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    if (gWindow.window)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        snprintf(reason, reasonSize, "%s", SDL_GetError());
        return false;
    }
    gWindow.window = SDL_CreateWindow("ruvu", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (gWindow.window)
        gWindow.renderer = SDL_CreateRenderer(gWindow.window, -1, 0);
    if (!gWindow.window || !gWindow.renderer) {
        // The message is copied before hostWindowClose, whose own SDL calls could replace it.
        snprintf(reason, reasonSize, "%s", SDL_GetError());
        hostWindowClose();
        return false;
    }
    // SDL reads this hint when a texture is created, so it has to be set before present makes the
    // first one.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        openAudio();
    else
        fprintf(stderr, "ruvu: the window plays no sound: %s\n", SDL_GetError());
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        addController(i);
    connectDevices();
    // The window may be closed and opened again, but the hook is added once for the whole run.
    static bool hookAdded;
    if (!hookAdded) {
        hookAdded = true;
        hostAddExitHook(closeAtExit);
    }
    return true;
}

// May be called twice, as by the exit hook after an explicit close: the handles are cleared, so a
// second call finds nothing to free. The request is left standing, so a later retrace may open the
// window again.
void hostWindowClose()
{
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    if (gWindow.audio) {
        // The sink goes first, so that no more samples are sent to a device about to close.
        soundOutputSetSink(nullptr);
        SDL_CloseAudioDevice(gWindow.audio);
        gWindow.audio = 0;
    }
    for (SDL_GameController*& c : gWindow.controllers) {
        if (c)
            SDL_GameControllerClose(c);
        c = nullptr;
    }
    // From the inside out: the texture belongs to the renderer and the renderer to the window, and
    // destroying an owner first would leave the others invalid.
    if (gWindow.texture)
        SDL_DestroyTexture(gWindow.texture);
    if (gWindow.renderer)
        SDL_DestroyRenderer(gWindow.renderer);
    if (gWindow.window)
        SDL_DestroyWindow(gWindow.window);
    gWindow.texture = nullptr;
    gWindow.renderer = nullptr;
    gWindow.window = nullptr;
    gWindow.textureWidth = gWindow.textureHeight = 0;
    gWindow.keyButtons = gWindow.mouseButtons = gWindow.padButtons = gWindow.appliedButtons = 0;
    gWindow.heldLeanKeys = 0;
    gWindow.standing = false;
    memset(gWindow.appliedWeights, 0, sizeof gWindow.appliedWeights);
    gWindow.rightStick[0] = gWindow.rightStick[1] = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_AUDIO);
}

bool hostWindowIsOpen()
{
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    return gWindow.window != nullptr;
}

void hostWindowPumpEvents()
{
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    if (!gWindow.window)
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handleEvent(e);
    // Polling comes after the event loop, which is what refreshes SDL's controller state. The
    // buttons are applied once more because readControllers may have changed padButtons.
    readControllers();
    moveRightStickPointer();
    applyButtons();
    applyBoard();
}

void hostWindowRetrace()
{
    // Checked before locking, so other threads return without waiting for the window.
    if (!hostOnMainThread())
        return;
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    if (!gWindow.window) {
        if (!gWindow.requested || gWindow.failed)
            return;
        char reason[256];
        if (!hostWindowOpen(640, 480, reason, sizeof reason)) {
            // Without this mark, every later retrace would try again and print the same line.
            gWindow.failed = true;
            fprintf(stderr, "ruvu: can't open the window (%s); running without it\n", reason);
            return;
        }
    }
    present();
    hostWindowPumpEvents();
}

void hostWindowHoldFatalScreen()
{
    if (!hostOnMainThread())
        return;
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    if (!gWindow.window)
        return;
    // Events taken here do not reach handleEvent, so closing the window ends the wait and does not
    // press the power button. The timeout redraws the picture about ten times a second even when
    // nothing happens.
    for (;;) {
        present();
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 100))
            continue;
        bool closing = e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
        if (closing || e.type == SDL_KEYDOWN || e.type == SDL_CONTROLLERBUTTONDOWN)
            return;
    }
}

bool hostWindowReadPixels(std::vector<u8>& rgba, int* width, int* height)
{
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    if (!gWindow.renderer)
        return false;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(gWindow.renderer, &w, &h);
    // Rows are packed without padding, w * 4 bytes each. On failure width and height are left
    // alone, though rgba may already have been resized.
    rgba.resize((size_t)w * h * 4);
    if (SDL_RenderReadPixels(gWindow.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4) != 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

void hostWindowPictureRect(int* x, int* y, int* width, int* height)
{
    std::lock_guard<std::recursive_mutex> lock(gWindowMutex);
    SDL_Rect r;
    currentPictureRect(r);
    *x = r.x;
    *y = r.y;
    *width = r.w;
    *height = r.h;
}
