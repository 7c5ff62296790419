// Script events: a call to a script or native function stored as an entity
// property, as the text of the function's declaration. The text is bound to
// a function when the event is set up or first called; a command calls it,
// a condition also answers a bool, and may be the constant "true" or "false".
#pragma once

#include "core/text/woxstring.h"

// How an event is bound.
enum EEventKind {
    eEventUnbound = 0,        // to be looked up at the next set-up or call
    eEventNothing = 1,        // an empty command: nothing to call
    eEventConstantFalse = 2,
    eEventConstantTrue = 3,
    eEventNative = 4,
    eEventScript = 5,
};

class CEventBase {
public:
    virtual ~CEventBase() {}

    // Stores the function text and unbinds the event, so that the text is
    // looked up again at its next set-up or call.
    void setData(const char* text);
    const char* getData() const { return functionText; }
    // Binds directly to a function and clears the text: 0 is nothing to
    // call, an address below 0x10000 a script function, any other a native
    // function.
    virtual void setFunctionAddress(unsigned int address);

    CEventBase& operator=(const CEventBase& other);

    int getKind() const { return kind; }
    unsigned int getFunction() const { return function; }
    int getFrameSize() const { return frameSize; }

protected:
    explicit CEventBase(int frameSize);
    CEventBase(const CEventBase& other);

    s32 frameSize;   // bytes of the argument block the function expects
    DynamicString functionText;
    s32 kind;        // EEventKind
    u32 function;    // script address (kind 5) or native proxy (kind 4)
};

// A script call that answers nothing; its argument block holds frameSize bytes.
class CEventCommand : public CEventBase {
public:
    // The declaration documents the function's form; it is not kept.
    CEventCommand(const char* declaration, int frameSize) : CEventBase(frameSize) {}
};

// A script call that answers a bool in the first slot of its argument block.
class CEventCondition : public CEventBase {
public:
    CEventCondition(const char* declaration, int frameSize) : CEventBase(frameSize) {}
    // As the base, except that 0 is the constant false.
    void setFunctionAddress(unsigned int address) override;
};
