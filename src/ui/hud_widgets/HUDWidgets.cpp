/*
 * Positions, animates and draws a tree of widgets. Positions flow down, each widget adding its
 * local position to its parent's screen position, while bounds flow up, each node taking the union
 * of its children's finished rectangles. Moving a node or adding a child does both at once; a
 * leaf's position setters only store, and its screen position follows at the next updateTS. Time
 * enters through update, which runs a widget's controllers before its children, and an animated
 * image uses such a controller to advance its frame number.
 */
#include "ui/hud_widgets/HUDWidgets.h"

#include <math.h>

#include "core/text/woxstring.h"
#include "ui/hud_widgets/TextureCatalog.h"

void CController::update(float dt)
{
    if (!active || !target)
        return;
    const float step = rate * dt;
    const float difference = goal - *target;
    // A step longer than the remaining distance is cut to it: at 9.8 with goal 10 and a step of
    // 0.5, only 0.2 is added. An inactive controller returns earlier, so its done flag keeps its
    // last value.
    if (fabsf(step) > fabsf(difference))
        *target += difference;
    else
        *target += step;
    done = fabsf(goal - *target) <= 0.000001f;
}

// ---- CHUDBase ----------------------------------------------------------------------------

CHUDBase::~CHUDBase()
{
    for (int i = 0; i < controllers.n(); i++)
        delete controllers[i];
    controllers.freeMemory();
}

void CHUDBase::updateTS(bool)
{
    // The parent's screen position must already be up to date, which is why nodes refresh
    // themselves before their children.
    wx = parent ? parent->getWXPos() + x : x;
    wy = parent ? parent->getWYPos() + y : y;
}

void CHUDBase::update(float dt)
{
    for (int i = 0; i < controllers.n(); i++)
        controllers[i]->update(dt);
}

void CHUDBase::PropogateToRoot()
{
    // Starts with this widget and goes upward, because each ancestor's union reads the bounds
    // computed just before it.
    for (CHUDBase* w = this; w; w = w->parent)
        w->updateBS();
}

// ---- CHUDElement -------------------------------------------------------------------------

void CHUDElement::updateTS(bool propagate)
{
    CHUDBase::updateTS(propagate);
    updateBS();
}

void CHUDElement::updateBS()
{
    boundX = wx;
    boundY = wy;
    boundWidth = (float)width * scaleX;
    boundHeight = (float)height * scaleY;
}

// Refreshes only this widget's bounds; an ancestor's union follows when its own updateBS runs.
void CHUDElement::setWidth(unsigned int w)
{
    width = w;
    updateBS();
}

// ---- CHUDImage ---------------------------------------------------------------------------

void CHUDImage::setTexture(CTexture* t)
{
    texture = t;
    if (!t)
        return;
    width = (unsigned int)t->width;
    height = (unsigned int)t->height;
}

void CHUDImage::draw()
{
    if (!visible)
        return;
    poly.reset();
    poly.x = wx;
    poly.y = wy;
    poly.width = (float)width * scaleX;
    poly.height = (float)height * scaleY;
    poly.alignX = hAlign;
    poly.alignY = vAlign;
    // The handle is read only if the catalogue contains the texture; otherwise the quad is drawn
    // without one and the pointer is not followed.
    poly.texture = CTextureCatalog::Contains(texture) ? &texture->handle : nullptr;
    poly.draw(ePolyBlendAlpha, 3);
}

// ---- CHUDText ----------------------------------------------------------------------------

void CHUDText::draw()
{
    // Drawing does not parse: it renders the layout the parser already holds, so a changed text
    // shows only after setWidth. The position is cut to whole pixels, 10.7 becoming 10.
    if (!visible)
        return;
    parser.setShadowType(shadowType);
    parser.position((int)wx, (int)wy, (int)width, eTextAlignX_Left, eTextAlignY_Top);
    parser.render();
}

void CHUDText::setWidth(unsigned int w)
{
    if (!text) {
        width = w;
        updateBS();
        height = (unsigned int)parser.getHeight();
        updateBS();
        return;
    }
    // The parser appends: start from an empty layout.
    parser.setDefaults();
    DynamicString error;
    if (!parser.parse(text, (int)w, error))
        return;
    // The size comes from the layout, so width may differ from the w asked for.
    width = (unsigned int)parser.getWidth();
    updateBS();
    height = (unsigned int)parser.getHeight();
    updateBS();
}

// ---- CHUDNode ----------------------------------------------------------------------------

void CHUDNode::setXPos(float x)
{
    this->x = x;
    updateTS(true);
}

void CHUDNode::setYPos(float y)
{
    this->y = y;
    updateTS(true);
}

void CHUDNode::setPos(CVector p)
{
    x = p.x;
    y = p.y;
    updateTS(true);
}

void CHUDNode::setHAlign(EHAlignment a)
{
    hAlign = a;
    for (int i = 0; i < children.n(); i++)
        children[i]->setHAlign(a);
}

void CHUDNode::setVAlign(EVAlignment a)
{
    vAlign = a;
    for (int i = 0; i < children.n(); i++)
        children[i]->setVAlign(a);
}

// Reaches only the present children; one added later keeps its own flag.
void CHUDNode::setVisible(bool visible)
{
    for (int i = 0; i < children.n(); i++)
        children[i]->setVisible(visible);
}

void CHUDNode::updateTS(bool propagate)
{
    CHUDBase::updateTS(propagate);
    // Children get false so that they do not each walk up to the root; a single walk follows once
    // the whole subtree is placed. The bounds come after this loop because they are built from the
    // children's new rectangles.
    for (int i = 0; i < children.n(); i++)
        children[i]->updateTS(false);
    updateBS();
    if (propagate)
        PropogateToRoot();
}

void CHUDNode::updateBS()
{
    if (children.n() == 0) {
        boundX = boundY = boundWidth = boundHeight = 0.0f;
        return;
    }
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (int i = 0; i < children.n(); i++) {
        CHUDBase* c = children[i];
        const float cx = c->getBoundX(), cy = c->getBoundY();
        const float right = cx + c->getBoundWidth(), bottom = cy + c->getBoundHeight();
        // The first child seeds the limits; starting from the zeros would pull the point (0, 0)
        // into every union. Children spanning 10 to 30 and 20 to 50 in x give boundX 10 and
        // boundWidth 40.
        if (i == 0) {
            minX = cx;
            minY = cy;
            maxX = right;
            maxY = bottom;
            continue;
        }
        if (cx < minX)
            minX = cx;
        if (cy < minY)
            minY = cy;
        if (right > maxX)
            maxX = right;
        if (bottom > maxY)
            maxY = bottom;
    }
    boundX = minX;
    boundY = minY;
    boundWidth = maxX - minX;
    boundHeight = maxY - minY;
}

void CHUDNode::update(float dt)
{
    CHUDBase::update(dt);
    for (int i = 0; i < children.n(); i++)
        children[i]->update(dt);
}

void CHUDNode::draw()
{
    for (int i = 0; i < children.n(); i++)
        children[i]->draw();
}

int CHUDNode::AddChild(CHUDBase* child)
{
    if (!child)
        return -1;
    // The parent must be set before updateTS, which reads it to place the child.
    child->parent = this;
    children.add(child);
    updateTS(true);
    return children.n() - 1;
}

void CHUDNode::RemoveChildren()
{
    // The node's bounds keep the old union until its next updateBS.
    children.empty();
}

// ---- CHUDAnimImage -----------------------------------------------------------------------

CHUDAnimImage::CHUDAnimImage()
{
    frameController = new CController;
    // Joining the controller list makes CHUDBase::update run it and ~CHUDBase delete it.
    addController(frameController);
}

void CHUDAnimImage::AddFrame(CHUDElement* frame)
{
    AddChild(frame);
}

// Call it after adding the frames, since goal and duration come from their count. From frame 0, 4
// frames at 8 a second give duration 0.5 and rate 8. It leaves the controller inactive, so Start
// must follow.
void CHUDAnimImage::SetSpeed(float framesPerSecond)
{
    speed = framesPerSecond;
    CController& c = *frameController;
    c.target = &currentFrame;
    c.goal = (float)children.n();
    c.duration = (float)children.n() / framesPerSecond;
    c.active = false;
    c.rate = (c.goal - currentFrame) / c.duration;
}

void CHUDAnimImage::Start()
{
    currentFrame = 0.0f;
    frameController->active = true;
}

void CHUDAnimImage::update(float dt)
{
    CHUDNode::update(dt);
    if (!frameController->done)
        return;
    if (loop) {
        // The frame goes back to 0 first because SetSpeed works out the rate from it; active is
        // set again afterwards because SetSpeed clears it.
        currentFrame = 0.0f;
        SetSpeed(speed);
        frameController->active = true;
    } else {
        // Frame -1 matches no child, so a finished animation that does not loop draws nothing.
        currentFrame = -1.0f;
        frameController->active = false;
    }
    // An inactive controller never recomputes done, so without this the end would be handled again
    // at every update.
    frameController->done = false;
}

void CHUDAnimImage::draw()
{
    // The fraction is dropped, so with 4 frames the values from 3.0 up to just below 4.0 show
    // child 3.
    const int index = (int)currentFrame;
    if (index >= 0 && index < children.n())
        children[index]->draw();
}
