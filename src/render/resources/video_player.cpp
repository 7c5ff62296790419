/*
 * Plays video through a single decoder object chosen when a name is opened. The three-argument
 * open closes the current video, completes the name, checks its extension and creates the decoder;
 * the one-argument form wraps it and prints the messages. Most other methods pass the call on if a
 * decoder exists and otherwise return a fixed value, so callers need not check first.
 * renderToTexture draws through render into a texture, and puts the drawing window and colour back
 * afterwards.
 */
#include "render/resources/video_player.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <new>

#include "core/io/file_path_manip.h"
#include "core/memory/debug_print.h"
#include "platform/gcvideo.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/mini3d.h"

// Static storage starts zeroed, so the default is empty until it is set, and open refuses names
// without an extension until then.
char CVideoPlayer::defaultFileExt[kMaxExtensionLength + 1];

CVideoPlayer::CVideoPlayer() : video(nullptr) {}

CVideoPlayer::~CVideoPlayer()
{
    close();
}

void CVideoPlayer::setDefaultVideoFileExtension(const char* extension)
{
    // The strict comparison leaves room for the terminator: 15 characters fit, and a longer or
    // null extension keeps the previous one.
    if (extension && strlen(extension) < sizeof defaultFileExt)
        strcpy(defaultFileExt, extension);
}

const char* CVideoPlayer::getDefaultVideoFileExtension()
{
    return defaultFileExt;
}

bool CVideoPlayer::open(const char* name, String& error, CStrList& warnings)
{
    // The old video goes first, so any failure below leaves the player closed, not on the previous
    // film.
    close();
    char extension[kMaxPath];
    splitFilename(name, nullptr, nullptr, nullptr, extension);
    char fullName[512];
    if (!extension[0]) {
        if (!defaultFileExt[0]) {
            error = "No default video file extension set";
            return false;
        }
        snprintf(fullName, sizeof fullName, "%s%s", name, defaultFileExt);
        // extension is filled in too, so that the check below tests a default extension just as it
        // tests one given in the name.
        snprintf(extension, sizeof extension, "%s", defaultFileExt);
    } else {
        snprintf(fullName, sizeof fullName, "%s", name);
    }
    // Case does not matter: ".THP" passes as well.
    if (strcasecmp(extension, ".thp") != 0) {
        error.printf("Unable to open file %s", fullName);
        return false;
    }
    CTHPVideo* thp = new (std::nothrow) CTHPVideo;
    if (!thp) {
        error = "Unable to allocate THP video";
        return false;
    }
    // Stored before it is opened, so that close() can delete the decoder and clear the pointer if
    // opening fails.
    video = thp;
    if (!video->open(fullName, error, warnings)) {
        close();
        return false;
    }
    return true;
}

bool CVideoPlayer::open(const char* name)
{
    DynamicString error;
    CStrList warnings;
    const bool ok = open(name, error, warnings);
    if (!error.isEmpty())
        debugPrintf("ERROR: %s\n", (const char*)error);
    for (int i = 0; i < warnings.n(); i++)
        debugPrintf("WARNING: %s\n", warnings[i]);
    return ok;
}

void CVideoPlayer::close()
{
    // Deleting null does nothing, so closing twice is harmless; the null pointer is what makes the
    // forwarding methods give their neutral answers.
    delete video;
    video = nullptr;
}

// ---- Forwarding: the open video's answer, or the neutral one ----------------------------

unsigned CVideoPlayer::getFrame() const { return video ? video->getFrame() : 0; }
float CVideoPlayer::getTime() const { return video ? video->getTime() : 0.0f; }
unsigned CVideoPlayer::getLengthInFrames() const { return video ? video->getLengthInFrames() : 0; }
float CVideoPlayer::getLengthInSeconds() const { return video ? video->getLengthInSeconds() : 0.0f; }
bool CVideoPlayer::setFrame(unsigned int frame) { return video ? video->setFrame(frame) : false; }
bool CVideoPlayer::setTime(float seconds) { return video ? video->setTime(seconds) : false; }
bool CVideoPlayer::canSeek() const { return video ? video->canSeek() : false; }
bool CVideoPlayer::isLooping() const { return video ? video->isLooping() : false; }
bool CVideoPlayer::setLooping(bool looping) { return video ? video->setLooping(looping) : false; }
int CVideoPlayer::getAudioTrack() const { return video ? video->getAudioTrack() : -1; }
float CVideoPlayer::getFramesPerSecond() const { return video ? video->getFramesPerSecond() : 0.0f; }
float CVideoPlayer::getVolume() const { return video ? video->getVolume() : 0.0f; }
bool CVideoPlayer::setVolume(float volume) { return video ? video->setVolume(volume) : false; }
int CVideoPlayer::process() { return video ? video->process() : -1; }
bool CVideoPlayer::render() { return video ? video->render() : false; }
bool CVideoPlayer::isValid() const { return video ? video->isValid() : false; }

void CVideoPlayer::setAudioTrack(int track)
{
    if (video)
        video->setAudioTrack(track);
}

void CVideoPlayer::fixTiming(int ticks)
{
    if (video)
        video->fixTiming(ticks);
}

void CVideoPlayer::selectTextures(int a, int b, int c)
{
    if (video)
        video->selectTextures(a, b, c);
}

void CVideoPlayer::doneUsingTextures(int a, int b, int c)
{
    if (video)
        video->doneUsingTextures(a, b, c);
}

void CVideoPlayer::renderToTexture(int index)
{
    CMini3D::beginRenderToTexture(index, 0);
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // The index is checked before the size table is read; an index outside it gets a window of
    // zero size.
    const bool known = index >= 0 && index < kMaxSpecialUserTextures;
    CMini3D::setWindow(0.0f, 0.0f, known ? (float)gSpecialTextures.userTextureSize[index][0] : 0.0f,
                       known ? (float)gSpecialTextures.userTextureSize[index][1] : 0.0f);
    // The current colour is kept because it has to be set to zero for the clear, and is put back
    // at the end.
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    CMini3D::setARGB(0u);
    CMini3D::clear(16);
    // With no video open this draws nothing, and the texture keeps the cleared contents.
    render();
    CMini3D::endRenderToTexture();
    CMini3D::setARGB(a, r, g, b);
    CMini3D::setWindow(x1, y1, x2, y2);
}
