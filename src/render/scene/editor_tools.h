// The developer's editor tools: debug shapes drawn at once through the
// immediate renderer, a queue of debug primitives that stay on screen for a
// number of frames, the blocking message screens behind warnings and errors,
// and an approximate memory-size text.
//
// The drawing operations draw in the renderer's current object space; the
// ones without a colour argument use its current colour.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

class C3DCubicSpline;
class CDisplayList;
class ITextFont;

class CEditorTools {
public:
    enum {
        kMaxQueuedRenderCalls = 250,
        kQueueNameLength = 32,
        kMessageLength = 2047,
    };

    // ---- Drawing at once ------------------------------------------------------------------
    // Strokes a fifth of each edge long at the eight corners of a box.
    void drawBoxCorners(const CVector& min, const CVector& max);
    void drawBoxCorners(const CBoundingBox3D& box);
    void drawBoxSolid(const CVector& min, const CVector& max);
    void drawBoxSolid(const CBoundingBox3D& box);
    // Around the object-space origin. A detail below 2 chooses by the
    // sphere's size on screen; detail is kept to 1-32 (8-32 for the ellipsoid).
    void drawSphere(float radius, int detail);
    void drawEllipsoid(float rx, float ry, float rz, int detail);
    void drawCylinder(const CVector& p1, const CVector& p2, float radius, bool capStart, bool capEnd, int segments,
                      bool lit);
    void drawCone(const CVector& p1, const CVector& p2, float radius1, float radius2, bool capStart, bool capEnd,
                  int segments, bool lit);
    void drawElliptalCylinder(const CVector& p1, const CVector& p2, const CVector& a, const CVector& b,
                              bool capStart, bool capEnd, int segments, bool lit);
    // Rings of segments (kept to 3-64) around p1 and p2 with half-axes a and
    // b at each end, joined by the side; caps are fans.
    void drawEllipticalCone(const CVector& p1, const CVector& p2, const CVector& a1, const CVector& b1,
                            const CVector& a2, const CVector& b2, bool capStart, bool capEnd, int segments, bool lit);
    void draw3DCross(const CVector& centre, float size, unsigned int colour);
    void drawLine(const CVector& p1, const CVector& p2, unsigned int colour);
    // Through centre, in the plane perpendicular to normal; tolerance is the
    // screen error allowed, pixels (at least 0.5).
    void drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance);
    void drawEllipse(const CVector& centre, const CVector& a, const CVector& b, float tolerance);
    void drawSpline(const C3DCubicSpline& spline, float tolerance);
    // The display list's axis and cross primitives draw nothing.
    void drawAxis(float) {}
    void drawColoredAxis(float) {}
    void drawAnX(int, int, int) {}
    void drawAnX3D(const CVector&, int) {}

    // ---- Queued primitives ----------------------------------------------------------------
    // Each call reuses the entry of the same name (first 32 characters, any
    // letter case) or appends one; with 250 entries a new name is dropped.
    // A null or empty name always appends.
    void queueSphere(const CVector& centre, float radius, int detail, unsigned int colour, int frames, const char* name);
    void queueLine(const CVector& p1, const CVector& p2, unsigned int colour, int frames, const char* name);
    void queueText2D(const char* text, int x, int y, unsigned int colour, int frames, const char* name);
    // The script's forms: the name gets " from script", the colour is
    // (a << 24) | (r << 16) | (g << 8) | b.
    void dromel_queueSphere(const CVector& point, float radius, const char* name, int frames, int a, int b, int r, int g);
    void dromel_queueLine(const CVector& p1, const CVector& p2, const char* name, int frames, int a, int b, int r, int g);
    void dromel_queueText3D(const char* text, const CVector& position, const char* name, int frames, int a, int b,
                            int r, int g);
    void clearQueuedRenderCalls();
    // Ages every entry by a frame; those with no frames left leave, the rest
    // keeping their order.
    void processQueuedRenderCalls();
    void addQueuedRenderCallsToDisplayList(CDisplayList& list) const;
    int getQueuedRenderCallCount() const;

    // ---- Messages -------------------------------------------------------------------------
    // Formats the message (at most 2047 characters), prints it on the debug
    // output as "**WARNING**: %s\n" or "**ERROR**: %s\n" and shows it on a
    // message screen until the player confirms.
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // "0", "%db", or two or three figures of KB, MB or GB.
    // out holds at least kMemorySizeTextLength characters.
    enum { kMemorySizeTextLength = 32 };
    static void formatMemorySizeStringApprox(double bytes, char* out);
    static void getMemUsageInfo(char* out);
    static void beginBusy();
    static void endBusy();
    static void defaultColors();
    // The script class "CEditorTools", its global "editorTools" and its
    // three queue functions, and the tweakable "Render Queued Render Calls".
    static void initClass();

    static u32 warningTextColor;
    static u32 errorTextColor;
};

extern CEditorTools* gEd;
extern int gBusyCounter;
// Registered as the tweakable "Render Queued Render Calls"; the queue is
// always drawn.
extern bool renderQueuedRenderCallsFlag;
// The font of the message screens, set by the game's font set-up.
extern ITextFont* gEdFont;

// The blocking message screen: the title in its colour, the text wrapped
// below it and the hint (what the player can do; null for none) at the
// foot, shown frame after frame until the confirm or cancel key.
void messageUI(const char* title, const char* text, unsigned int titleColour, const char* hint = nullptr);
// The text of a reason as a player reads it: the developers' prefixes
// ("CRenderPacket::loadBinary - Unknown version : 0" reads "Unknown
// version : 0") that begin the text, a line or a word are left out. out
// holds size bytes.
void playerMessageText(const char* text, char* out, int size);
// Wraps text into at most maxLines lines of at most lineLength - 1
// characters that fit pixelWidth in the font; answers the line count.
int wrapMessageText(const ITextFont& font, const char* text, char* out, int maxLines, int lineLength, int pixelWidth);

// Called once a frame while a message screen waits, after the frame is shown
// (tests press the keys from here); null calls nothing.
extern void (*gMessageScreenIdleHook)();

// Installs the editor tools' print of a fatal error (gFatalErrorEcho,
// core/memory/gtfo.h); part of installRenderSeams.
void installFatalErrorEcho();
