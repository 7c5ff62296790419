// Records what the platform screens draw, in place of the renderer.
#pragma once

#include <vector>

#include "platform/screendraw.h"

struct SRecordedQuad {
    SScreenVertex v[4];
    bool button;   // drawn with the button texture, else with the font sheet
};

struct SScreenRecord {
    std::vector<SRecordedQuad> quads;   // of the frame being drawn
    std::vector<std::vector<SRecordedQuad>> frames;   // flipped frames
    int clears = 0;
    int resets = 0;
    bool buttonsSelected = false;
};

// Installs the recorder for its lifetime; flips still count host frames.
class CScopedScreenRecorder {
public:
    CScopedScreenRecorder()
    {
        saved = gScreenDraw;
        record() = SScreenRecord();
        SScreenDraw d = screenDrawStandIns();
        d.reset = [] { record().resets++; };
        d.clear = [] { record().clears++; record().quads.clear(); };
        d.selectFontSheet = [](void*, OSFontHeader*) { record().buttonsSelected = false; };
        d.selectButtons = [] { record().buttonsSelected = true; };
        d.quad = [](const SScreenVertex* v) {
            SRecordedQuad q;
            for (int i = 0; i < 4; i++)
                q.v[i] = v[i];
            q.button = record().buttonsSelected;
            record().quads.push_back(q);
        };
        d.flip = [] {
            record().frames.push_back(record().quads);
            record().quads.clear();
            screenDrawStandIns().flip();
        };
        gScreenDraw = d;
    }
    ~CScopedScreenRecorder() { gScreenDraw = saved; }

    static SScreenRecord& record()
    {
        static SScreenRecord r;
        return r;
    }

private:
    SScreenDraw saved;
};
