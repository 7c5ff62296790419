// The ruvu HUD's widget kit: a tree of 2D widgets with a local position, a
// screen ("W") position, a bounding rectangle in screen pixels and the value
// animators they own. Leaves draw a textured quad or tagged text; nodes hold
// children (never owning them) and take their bounds from them; an animated
// image shows one of its frames at a time.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/vector.h"
#include "core/text/tagged_text.h"
#include "core/text/text_font.h"
#include "render/resources/chudpoly.h"

class CTexture;

// 1 left / top, 2 right / bottom, 3 centre.
enum EHAlignment : int { eHAlignLeft = 1, eHAlignRight = 2, eHAlignCentre = 3 };
enum EVAlignment : int { eVAlignTop = 1, eVAlignBottom = 2, eVAlignCentre = 3 };

// Drives one float of its owner toward a goal at a rate (units a second,
// its sign the direction); never overshoots the goal.
class CController {
public:
    CController() {}
    virtual ~CController() {}
    virtual void update(float dt);

    bool active = false;
    bool done = false;
    bool unused = false;
    float* target = nullptr;   // not owned
    float goal = 0.0f;
    float duration = 0.0f;     // seconds
    float rate = 0.0f;
};

class CHUDBase {
public:
    CHUDBase() {}
    // Deletes the controllers the widget owns.
    virtual ~CHUDBase();
    virtual void setXPos(float x) { this->x = x; }
    virtual void setYPos(float y) { this->y = y; }
    virtual void setPos(CVector p)
    {
        x = p.x;
        y = p.y;
    }
    virtual float getXPos() { return x; }
    virtual float getYPos() { return y; }
    virtual CVector getPos() { return CVector(x, y, 0.0f); }
    virtual void setWXPos(float x) { wx = x; }
    virtual void setWYPos(float y) { wy = y; }
    virtual void setWPos(CVector p)
    {
        wx = p.x;
        wy = p.y;
    }
    virtual float getWXPos() { return wx; }
    virtual float getWYPos() { return wy; }
    virtual CVector getWPos() { return CVector(wx, wy, 0.0f); }
    virtual float getBoundX() { return boundX; }
    virtual float getBoundY() { return boundY; }
    virtual float getBoundWidth() { return boundWidth; }
    virtual float getBoundHeight() { return boundHeight; }
    virtual void setHAlign(EHAlignment a) { hAlign = a; }
    virtual void setVAlign(EVAlignment a) { vAlign = a; }
    virtual EHAlignment getHAlign() { return hAlign; }
    virtual EVAlignment getVAlign() { return vAlign; }
    virtual void SetArrowStyle(int) {}
    virtual void setVisible(bool visible) = 0;
    // The W position from the parent's (or the local position for a root).
    virtual void updateTS(bool propagate);
    virtual void updateBS() = 0;
    // Runs the controllers in list order.
    virtual void update(float dt);
    virtual void draw() {}

    // updateBS on this widget and every ancestor up to the root.
    void PropogateToRoot();
    // Takes ownership of the controller.
    void addController(CController* c) { controllers.add(c); }

    CHUDBase* parent = nullptr;   // not owned
    float x = 0.0f, y = 0.0f;
    float wx = 0.0f, wy = 0.0f;
    float boundX = 0.0f, boundY = 0.0f, boundWidth = 0.0f, boundHeight = 0.0f;
    EHAlignment hAlign = eHAlignLeft;
    EVAlignment vAlign = eVAlignTop;
    Array<CController*> controllers;
};

// A leaf with a size, a scale and a visible flag.
class CHUDElement : public CHUDBase {
public:
    void setVisible(bool visible) override { this->visible = visible; }
    // The W position, then the bounds.
    void updateTS(bool propagate) override;
    // (W x, W y, width x scaleX, height x scaleY).
    void updateBS() override;
    void draw() override = 0;
    virtual void reset() = 0;
    virtual void setTexture(CTexture*) {}
    virtual void setFront(ITextFont*) {}
    virtual void setWidth(unsigned int w);
    virtual unsigned int getWidth() { return width; }

    float scaleX = 1.0f, scaleY = 1.0f;
    unsigned int width = 0, height = 0;
    bool visible = true;
};

class CHUDImage : public CHUDElement {
public:
    // A textured quad at the W position, alpha-blended (untextured without a
    // texture); only while visible.
    void draw() override;
    void reset() override { poly.reset(); }
    // Null keeps the size and draws untextured; otherwise the texture's size
    // becomes the widget's (the bounds follow at the next updateBS).
    void setTexture(CTexture* t) override;
    CTexture* getTexture() const { return texture; }

    CHUDPoly poly;
    CTexture* texture = nullptr;   // not owned
};

// Tagged text, laid out and drawn with the parser's own font.
class CHUDText : public CHUDElement {
public:
    CHUDText() { reset(); }
    ~CHUDText() override {}
    void draw() override;
    void reset() override { parser.setDefaults(); }
    // With a text: lays it out again at w and takes the laid-out size (a text
    // that does not parse changes nothing). Without: width w, and the height
    // of whatever the parser last laid out.
    void setWidth(unsigned int w) override;
    // Stored only: the text keeps the parser's font.
    void setFont(ITextFont* f) { font = f; }

    CTaggedTextParser parser;
    ITextFont* font = nullptr;   // not owned
    EFontShadowType shadowType = eFontShadowNone;
    const char* text = nullptr;  // not owned
};

// Holds children without owning them; its bounds are their union.
class CHUDNode : public CHUDBase {
public:
    ~CHUDNode() override {}
    // Store the local position and refresh the subtree and the ancestors.
    void setXPos(float x) override;
    void setYPos(float y) override;
    void setPos(CVector p) override;
    // Stored and handed to every child.
    void setHAlign(EHAlignment a) override;
    void setVAlign(EVAlignment a) override;
    // Handed to every child (a node has no flag of its own).
    void setVisible(bool visible) override;
    // The W position, every child's (without propagation), the bounds, and
    // with propagate the bounds of every ancestor.
    void updateTS(bool propagate) override;
    void updateBS() override;
    void update(float dt) override;
    void draw() override;

    // The child's index, or -1 for null.
    int AddChild(CHUDBase* child);
    // Forgets the children; they keep their parent pointer.
    void RemoveChildren();
    int getChildCount() const { return children.n(); }
    CHUDBase* getChild(int i) const { return i >= 0 && i < children.n() ? children[i] : nullptr; }

    Array<CHUDBase*> children;   // not owned
};

// Shows one child (frame) at a time, advancing at a speed in frames a second.
class CHUDAnimImage : public CHUDNode {
public:
    CHUDAnimImage();
    void update(float dt) override;
    // The frame of the current frame number, when there is one.
    void draw() override;
    virtual void reset() { currentFrame = 0.0f; }

    void AddFrame(CHUDElement* frame);
    void SetSpeed(float framesPerSecond);
    void Start();

    float currentFrame = -1.0f;
    float speed = 0.0f;
    bool loop = true;
    CController* frameController;   // in the widget's own controller list
};
