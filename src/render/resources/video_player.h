// The video player's settings shared by every film: the extension given to
// film names that have none.
#pragma once

class CVideoPlayer {
public:
    enum { kMaxExtensionLength = 7 };

    // ".thp" on this console; a longer text keeps its first 7 characters.
    static void setDefaultVideoFileExtension(const char* extension);
    static const char* getDefaultVideoFileExtension();

private:
    static char defaultExtension[kMaxExtensionLength + 1];
};
