// The frame's post-processing: a full-screen blur, among others, over the
// finished scene. Its least form keeps the blur the game camera asks for;
// the passes that draw it grow on this class.
#pragma once

class CPostProcessFx {
public:
    // 0 for none; the camera's impact sets it every frame.
    void setBlurAmount(float amount) { blurAmount = amount; }
    float getBlurAmount() const { return blurAmount; }
    void reset() { blurAmount = 0.0f; }

private:
    float blurAmount = 0.0f;
};

extern CPostProcessFx* gPostProcessFx;
