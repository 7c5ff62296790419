// Script events: a call to a script or native function stored as an entity
// property, as the text of the function's declaration. The text is bound to
// a function when the event is set up or first called; a command calls it,
// a condition also answers a bool, and may be the constant "true" or "false".
// A call runs to completion at once, within the caller's frame.
#pragma once

#include "core/text/woxstring.h"

class CInStream;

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
    enum {
        kMaxCallDepth = 8,          // event calls nested deeper are fatal
        kNativeBufferBytes = 128,   // the argument buffer of a native call begun with beginCall
    };

    virtual ~CEventBase() {}

    // Binds the text through the export table: a script function or a native
    // function. A text that is not exported stays unbound without error while
    // allowLateBinding is set, else fails with "Function '%s' not found".
    virtual bool setup(String& error);
    // Binds directly to a function and clears the text: 0 is nothing to
    // call, an address below 0x10000 a script function, any other a native
    // function.
    virtual void setFunctionAddress(unsigned int address);

    // Stores the function text and unbinds the event, so that the text is
    // looked up again at its next set-up or call.
    void setData(const char* text);
    const char* getData() const { return functionText; }
    // A 32-bit little-endian version (1; another is fatal) and the text in
    // the engine's binary string form; the event becomes unbound. False when
    // the data ends first.
    bool loadBinary(CInStream& in);

    // Calls the function with the argument block (size must be the frame
    // size); results and written arguments come back in the block. False
    // with the reason in error, or, without one, reported as a warning.
    bool call(void* arguments, int size, String* error) const;
    // The two halves of a call, and its end: beginCall answers the block to
    // fill (the script thread's argument area, or a 128-byte buffer for a
    // native function), or null with the reason; processCall runs it;
    // endCall pops it. Every begun call must be ended.
    void* beginCall(String& error) const;
    bool processCall(String& error) const;
    void endCall() const;

    CEventBase& operator=(const CEventBase& other);

    int getKind() const { return kind; }
    // Nothing to call: unbound with no text, an empty command, or the
    // constant false.
    bool isEmpty() const
    {
        return kind == eEventNothing || kind == eEventConstantFalse || (kind == eEventUnbound && functionText.isEmpty());
    }
    unsigned int getFunction() const { return function; }
    int getFrameSize() const { return frameSize; }

    // While set, an event whose function is not (yet) exported stays unbound
    // without error; the level's preparation clears it once everything is
    // loaded.
    static bool allowLateBinding;
    static int getCallDepth();

    // The functions that stand for kinds 1 to 3.
    static void nopFunction(void*);
    static void constantTrueFunction(void* block);    // 1 into the first slot
    static void constantFalseFunction(void* block);   // 0 into the first slot

protected:
    explicit CEventBase(int frameSize);
    CEventBase(const CEventBase& other);

    // Binds when unbound; false when it is still unbound afterwards.
    bool bind(String& error) const;

    s32 frameSize;   // bytes of the argument block the function expects
    DynamicString functionText;
    // Binding happens on first use, also of a const event.
    mutable s32 kind;        // EEventKind
    mutable u32 function;    // script address (kind 5) or native proxy (kind 4)
};

// A script call that answers nothing; its argument block holds frameSize bytes.
class CEventCommand : public CEventBase {
public:
    // The declaration documents the function's form; it is not kept.
    CEventCommand(const char* declaration, int frameSize) : CEventBase(frameSize) {}
    // An empty text calls nothing; "true" and "false" are refused.
    bool setup(String& error) override;
    // As setup, with the reason copied into errorText (256 bytes).
    bool setup(char* errorText);
};

// A script call that answers a bool in the first slot of its argument block.
class CEventCondition : public CEventBase {
public:
    CEventCondition(const char* declaration, int frameSize) : CEventBase(frameSize) {}
    // An empty text and "false" are the constant false, "true" the constant true.
    bool setup(String& error) override;
    // As the base, except that 0 is the constant false.
    void setFunctionAddress(unsigned int address) override;
};

class COutStream;

// The events as property values: their function text. 1 on success, 0 with a
// message in err, as the core's text forms (core/text/reader_writer.h).
int readText_CEventCommand(CInStream& in, CEventCommand* value, String& err);
int writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& err);
int readText_CEventCondition(CInStream& in, CEventCondition* value, String& err);
int writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& err);
