// The drawing the platform's own screens (disc errors, the message dialog,
// the ROM font) need: a clear, two textures, screen-space quads and the frame
// flip. The standard operations go to the immediate renderer and the GX back
// end once the renderer is bound; before that nothing is drawn and the flip
// still paces the screen by the retrace. Tests put recorders in their place.
#pragma once

#include "console/font.h"
#include "console/types.h"

// One pre-transformed vertex, as the renderer's transformed-vertex lists take it.
struct SScreenVertex {
    f32 x, y, z, rhw;   // pixels; rhw is 1/z, 0 when z is 0
    u32 diffuse;        // 0xAARRGGBB
    u32 specular;
    f32 u, v;
};

struct SScreenDraw {
    // The virtual screen in pixels (the renderer's PIXX and PIXY).
    int (*width)();
    int (*height)();
    // Resets the graphics state after foreign use (the screens start with it).
    void (*reset)();
    // Clears the frame to black.
    void (*clear)();
    // Makes the ROM font's glyph sheet the texture of stage 0.
    void (*selectFontSheet)(void* sheet, OSFontHeader* header);
    // Makes the button pictures ("controller_buttons.tga") the texture of stage 0.
    void (*selectButtons)();
    // Around a text: the renderer's colour and blend switch are saved, set
    // to white and blending, and put back.
    void (*beginText)();
    void (*endText)();
    // Two triangles (0, 1, 2) and (0, 2, 3), blended.
    void (*quad)(const SScreenVertex vertices[4]);
    // The depth of the next 2D primitive.
    f32 (*next2DZ)();
    // Shows the frame, waits for the retrace and runs the housekeeping
    // (idleCheck), which polls the controllers.
    void (*flip)();
};

// The operations in use; starts as the standard ones.
extern SScreenDraw gScreenDraw;
// The standard operations.
SScreenDraw screenDrawStandIns();
