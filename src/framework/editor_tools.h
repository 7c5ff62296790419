// The developer's editor tools.
#pragma once

class CEditorTools {
public:
    // Formats the message (at most 2047 characters) and prints it on the
    // debug output as "**ERROR**: %s\n".
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

extern CEditorTools* gEd;

class ITextFont;
// The font of the message screens, set by the game's font set-up.
extern ITextFont* gEdFont;
