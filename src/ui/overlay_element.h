// The elements of the engine's HUD overlay: a tree of CHudElement objects,
// each entering and leaving the screen through a four-state life cycle with
// timed transitions and animating its position, bank, scale, opacity and
// colour toward targets. Local transforms compose down the tree. CHudImage
// draws a textured quad that cross-fades when its picture changes; CHudModel
// draws a lit 3D model inside a window rectangle. Times are seconds,
// positions pixels of CMini3D's 2D window, bank radians. Trees never own
// their children: the elements are members of their owner.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/vector.h"
#include "core/math/xform.h"
#include "ui/hud_widgets/HUDWidgets.h"

class CModelInstance;
struct textureStruct;

class CHudElement {
public:
    enum EState {
        eInactive = 0,
        eActivating = 1,
        eActive = 2,
        eDeactivating = 3,
    };

    CHudElement();
    // Frees the child list only.
    virtual ~CHudElement();
    // The defaults (active, at 0, scale and opacity 1, white), every child
    // reset, then no children and no parent.
    virtual void reset();
    // Enter or leave over time seconds; an opposite call during a transition
    // runs it back from where it was.
    virtual void activate(float time);
    virtual void deactivate(float time);
    // Hooks of the kinds for state changes.
    virtual void enter(EState, float) {}
    virtual void leave(EState, float) {}
    // Properties from their timers, the children, the state change that is
    // due, then every timer down by dt. Nothing at all while inactive.
    virtual void process(float dt);
    virtual void processInput(float dt);
    // The children while not inactive; a kind draws itself after them.
    virtual void render();
    // While the debug flag is set, this element's state and properties as
    // lines of the debug font from (x, y), y moving down; then the children.
    virtual void renderDebug(int& x, int& y);

    bool isActive() const { return state != eInactive; }
    void addChild(CHudElement* child);
    // Move toward the target over time seconds (at once for 0 or less); a
    // new target during a move carries the fraction already done.
    void setPosition(float x, float y, float time);
    void setScale(float scale, float time);
    CVector getPosition() const { return position.current; }
    float getBank() const { return bank.current; }
    float getScale() const { return scale.current; }
    float getOpacity() const { return opacity.current; }
    u32 getColor() const { return color.current; }
    // Rotate about z by the bank, scale, then move (row vectors).
    CXForm getTransform() const;
    CXForm getLocalToScreenTransform() const;
    CVector getScreenPosition() const;
    float getScreenScale() const;
    float getScreenBank() const;
    float getScreenOpacity() const;
    EState getState() const { return state; }
    float getStateTimer() const { return stateTimer; }
    float getStateDuration() const { return stateDuration; }
    int getChildCount() const { return children.n(); }
    CHudElement* getParent() const { return parent; }

    template <typename T>
    struct SProperty {
        T current, start, target;
        float timer, duration;
    };

    bool enabled;
    bool debug;

protected:
    EState state;
    float stateTimer, stateDuration;
    SProperty<CVector> position;
    SProperty<float> bank;
    SProperty<float> scale;
    SProperty<float> opacity;
    SProperty<u32> color;
    CHudElement* parent;            // not owned
    Array<CHudElement*> children;   // not owned

private:
    // Leaves the state from toward to, through moving over time seconds
    // (at once for 0 or less); from reversing, the opposite move, it turns
    // round and carries the fraction already done. Other states stay.
    void changeState(EState from, EState reversing, EState moving, EState to, float time);
    void computeProperties();
};

// One picture of a CHudImage: owned by whoever defines it.
struct SHudImage {
    textureStruct* texture;
    float u0, u1, v0, v1;    // left u, right u, top v, bottom v
    float width, height;     // pixels at scale 1
};

class CHudImage : public CHudElement {
public:
    CHudImage();
    void reset() override;
    void process(float dt) override;
    // The children, then the previous and the current picture weighted by
    // the fade.
    void render() override;
    // The same picture only changes the alignments; a new one fades in over
    // fadeTime while the old one fades out.
    void setImage(SHudImage* picture, float fadeTime, EHAlignment h, EVAlignment v);
    SHudImage* getImage() const { return current; }
    SHudImage* getPreviousImage() const { return previous; }
    // The weight of the previous picture (0 .. 1).
    float getPreviousWeight() const;

private:
    EHAlignment hAlign;
    EVAlignment vAlign;
    SHudImage* previous;   // not owned
    SHudImage* current;    // not owned
    float fadeTimer, fadeDuration;
};

class CHudModel : public CHudElement {
public:
    CHudModel();
    void reset() override;
    // Only with a model: spins it and fades it out when its time is up.
    void process(float dt) override;
    // Only with a model: draws it lit, fitted into its window rectangle.
    void render() override;
    // Light index 0-2; another index is refused with a debug message.
    virtual void setupLight(CVector direction, float r, float g, float b, int index);

    void setModel(CModelInstance* m) { model = m; }
    CModelInstance* getModel() const { return model; }
    void setAmbient(float r, float g, float b)
    {
        ambient[0] = r;
        ambient[1] = g;
        ambient[2] = b;
    }
    void setWindowRect(float x1, float x2, float y1, float y2)
    {
        windowX1 = x1;
        windowX2 = x2;
        windowY1 = y1;
        windowY2 = y2;
    }
    void getWindowRect(float& x1, float& x2, float& y1, float& y2) const
    {
        x1 = windowX1;
        x2 = windowX2;
        y1 = windowY1;
        y2 = windowY2;
    }
    void setModelPosition(const CVector& p) { modelPosition = p; }
    void setSpin(const CEulerAngles& a) { spin = a; }
    CVector getModelPosition() const { return modelPosition; }
    CEulerAngles getSpin() const { return spin; }
    CVector getLightDirection(int i) const { return lightDirection[i]; }
    const float* getLightColor(int i) const { return lightColor[i]; }
    const float* getAmbient() const { return ambient; }

    enum { kLights = 3 };

private:
    void defaultLights();

    float fadeOutTime;
    float displayTimer;
    CModelInstance* model;   // not owned
    CVector modelPosition;
    CEulerAngles rotation;
    CEulerAngles spin;
    float fitScale;
    CVector lightDirection[kLights];
    float lightColor[kLights][3];
    float ambient[3];
    float windowX1, windowX2, windowY1, windowY2;
};

// The overlay's tree: the model element, an image that stays inactive and
// the cursor, which are also its children in this order.
class CHudRootElement : public CHudElement {
public:
    ~CHudRootElement() override {}
    void reset() override;

    CHudModel model;
    CHudImage image;
    CHudImage cursor;
};
