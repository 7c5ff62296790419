// The front end's pictures (addFrontEndPictures, material_support.h), apart
// from the materials' support: the menus name theirs, so only the test
// programs that link the menus take this file.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/text/strlist.h"
#include "support/disc_support.h"
#include "support/material_support.h"
#include "ui/uimenus.h"

void addFrontEndPictures(CScopedDiscRoot& disc)
{
    // The menus' pictures, each a plain square.
    CStrList menuPictures;
    listMenuPictureNames(menuPictures);
    for (int i = 0; i < menuPictures.n(); i++) {
        char name[256];
        snprintf(name, sizeof name, "%s", menuPictures[i]);
        for (char* p = name; *p; p++)
            if (*p == '\\')
                *p = '/';
        if (char* dot = strrchr(name, '.'))
            *dot = 0;
        disc.addFile(std::string("art/") + name + ".tex",
                     textureFileBytes(17, 8, 8, checkerPicture(8, 8, 8, 0xFF406080u, 0xFF406080u)));
    }
    // The HUD's message windows (five styles of ten pieces, the A mark and
    // the arrows) and the overlay's cursor icons.
    static const char* const kStyles[] = { "voice", "info", "messageBG", "alert", "Option" };
    static const char* const kPieces[] = { "TR_Corner", "BR_Corner", "TL_Corner", "BL_Corner", "HT_Edge",
                                           "HB_Edge",   "VR_Edge",   "VL_Edge",   "Fill",      "ICON" };
    const std::string dialog = "art/ui/Interface/IngameHUD/MessageDialog/";
    const std::string square = textureFileBytes(17, 8, 8, checkerPicture(8, 8, 8, 0xFF406080u, 0xFF406080u));
    for (const char* style : kStyles)
        for (const char* piece : kPieces)
            disc.addFile(dialog + style + "/" + piece + ".tex", square);
    for (const char* button : { "a_btnSel", "arrows", "up_arrow", "down_arrow" })
        disc.addFile(dialog + button + ".tex", square);
    for (const char* icon : { "crossHair", "behind_door", "guru_info", "Lung_base", "qmark", "upwardsstaircase" })
        disc.addFile(std::string("art/ui/") + icon + ".tex", square);
    static const char* const kLanguages[] = { "jp", "English", "German", "French", "Spanish", "Italian", "Dutch",
                                              "Taiwanese", "Chinese", "Korean" };
    for (const char* language : kLanguages)
        disc.addFile(std::string("art/ui/Interface/StrapRemind/strapA_") + language + ".tex",
                     textureFileBytes(17, 8, 8, checkerPicture(8, 8, 8, kStrapPictureColour, kStrapPictureColour)));
    disc.addFile("art/ui/Interface/LoadingScreen.tex",
                 textureFileBytes(17, 8, 8, checkerPicture(8, 8, 8, 0xFF204060, 0xFF204060)));
    // The pose cards: squares of two colours, their top left texel clear,
    // as the cards' rounded corners are.
    for (int i = 0; i < 9; i++) {
        std::vector<u8> card = checkerPicture(8, 8, 4, 0xFFFFFFFF, 0xFF000000 + 0x10 * i);
        card[0] = card[1] = card[2] = card[3] = 0;
        disc.addFile("art/ui/Interface/LoadingSeq/load_000" + std::to_string(i) + ".tex",
                     textureFileBytes(17, 8, 8, card));
    }
}
