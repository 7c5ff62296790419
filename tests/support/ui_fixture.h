// The widgets' tests draw through a back end that records what it is handed:
// every list of screen-space vertices (quads of the fonts and HUD polygons,
// indexed lists of the frame and the arrows) with the texture handle bound
// to stage 0 at the time, over a test disc that holds the pictures the
// widgets name and the game's font.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gx/vertex_formats.h"
#include "support/disc_support.h"

class CBitFont;

struct SDrawnList {
    std::vector<SD3DTLVertex> v;
    int texture;   // the handle bound to stage 0; 0 none

    float minX() const;
    float maxX() const;
    float minY() const;
    float maxY() const;
    u32 alpha() const { return v.empty() ? 0 : v[0].color >> 24; }
};

// The vertices of the lists drawn in the colour (ARGB), in drawing order.
inline std::vector<SD3DTLVertex> verticesOfColour(const std::vector<SDrawnList>& lists, u32 colour)
{
    std::vector<SD3DTLVertex> out;
    for (const SDrawnList& l : lists)
        for (const SD3DTLVertex& v : l.v)
            if (v.color == colour)
                out.push_back(v);
    return out;
}

class UIDrawTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What was drawn since the last take; forgets it.
    static std::vector<SDrawnList> takeDrawn();
    // Adds a 16 x 16 picture of one colour as "art/<name>.tex" (the name
    // without its ".tga").
    void addPicture(const std::string& name, u32 argb);

    CScopedDiscRoot disc;
    CBitFont* font = nullptr;   // the game's font, loaded and cached
};
