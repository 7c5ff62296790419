// CVideoPlayer: the one object through which the game plays full-motion
// video. It picks the decoder by the file's extension (".thp" only, the
// platform's film player), owns it and forwards every playback operation to
// it, answering neutral values while no video is open.
#pragma once

#include "platform/video.h"

class CVideoPlayer : public CVideo {
public:
    enum { kMaxExtensionLength = 15 };

    CVideoPlayer();
    ~CVideoPlayer() override;

    // The extension given to names that have none (".thp", set at start-up);
    // one of 16 characters or more is ignored.
    static void setDefaultVideoFileExtension(const char* extension);
    static const char* getDefaultVideoFileExtension();

    // Closes the open video, then opens the named one. Errors: "No default
    // video file extension set", "Unable to open file %s" (an extension
    // other than ".thp"), "Unable to allocate THP video", or the decoder's.
    bool open(const char* name, String& error, CStrList& warnings) override;
    void close() override;

    unsigned getFrame() const override;
    float getTime() const override;
    unsigned getLengthInFrames() const override;
    float getLengthInSeconds() const override;
    bool setFrame(unsigned int frame) override;
    bool setTime(float seconds) override;
    bool canSeek() const override;
    bool isLooping() const override;
    bool setLooping(bool looping) override;
    void setAudioTrack(int track) override;
    int getAudioTrack() const override;
    float getFramesPerSecond() const override;
    float getVolume() const override;
    bool setVolume(float volume) override;
    // -1 while no video is open.
    int process() override;
    bool render() override;
    void fixTiming(int ticks) override;
    void selectTextures(int a, int b, int c) override;
    void doneUsingTextures(int a, int b, int c) override;
    bool isValid() const override;

    // The three-argument open with the error ("ERROR: %s\n") and warnings
    // ("WARNING: %s\n") written to the debug output.
    virtual bool open(const char* name);
    // Draws the current frame into render texture index, the whole texture
    // cleared to transparent black first.
    virtual void renderToTexture(int index);

private:
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    CVideo* video;   // owned; null when closed
    static char defaultFileExt[kMaxExtensionLength + 1];
};
