// The engine's abstract video. The platform layer implements it (CTHPVideo);
// the video player facade of the graphics resources owns one and forwards to
// it. It lives with the platform because the implementation sits below the
// facade in the layers.
#pragma once

#include "core/text/strlist.h"
#include "core/text/woxstring.h"

class CVideo {
public:
    virtual ~CVideo() {}
    // Opens the film; false with the reason in error.
    virtual bool open(const char* name, String& error, CStrList& warnings) = 0;
    virtual void close() = 0;
    virtual unsigned getFrame() const = 0;
    virtual float getTime() const = 0;              // seconds
    virtual unsigned getLengthInFrames() const = 0;
    virtual float getLengthInSeconds() const = 0;
    virtual bool setFrame(unsigned int frame) = 0;
    virtual bool setTime(float seconds) = 0;
    virtual bool canSeek() const = 0;
    virtual bool isLooping() const = 0;
    virtual bool setLooping(bool looping) = 0;
    virtual void setAudioTrack(int) {}
    virtual int getAudioTrack() const { return -1; }
    virtual float getFramesPerSecond() const = 0;
    virtual float getVolume() const = 0;
    virtual bool setVolume(float volume) = 0;
    // -1 not valid, 0 ended, 1 a frame is due (call render), 2 waiting.
    virtual int process() = 0;
    virtual bool render() = 0;
    virtual void fixTiming(int ticks) = 0;
    virtual void selectTextures(int, int, int) = 0;
    virtual void doneUsingTextures(int, int, int) = 0;
    virtual bool isValid() const = 0;
};
