#include "render/resources/video_player.h"

#include <string.h>

char CVideoPlayer::defaultExtension[kMaxExtensionLength + 1] = ".thp";

void CVideoPlayer::setDefaultVideoFileExtension(const char* extension)
{
    strncpy(defaultExtension, extension ? extension : "", kMaxExtensionLength);
    defaultExtension[kMaxExtensionLength] = 0;
}

const char* CVideoPlayer::getDefaultVideoFileExtension()
{
    return defaultExtension;
}
