/*
 * Turns an event's stored text into a callable function and runs it, either in one step through
 * call or in three through beginCall, processCall and endCall. The begun calls share one fixed
 * stack, and only the event on top may be processed or ended, so nested calls must end in reverse
 * order. Scripts run on a thread whose stack doubles as the argument block, and call uses the
 * three steps for them. Native functions and constants work directly on the caller's block in
 * call, and on a buffer in the stack entry when begun separately.
 */
#include "framework/eventobj.h"

#include <stdio.h>
#include <string.h>

#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/reader_writer.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"

bool CEventBase::allowLateBinding = true;

namespace {

ProfileTag gTagBeginCall("CEventBase_beginCall");
ProfileTag gTagProcessCall("CEventBase_processCall");

// One begun call: the event, the script thread running it (by index and
// handle) and the argument buffer of a native function.
struct SEventCall {
    // Compared with this in processCall and endCall to make sure the caller is the one on top.
    const CEventBase* event;
    int thread;
    // A thread index can come to mean another thread once the first has ended; comparing handles
    // shows whether it is still the one this call created.
    u32 handle;
    alignas(16) u8 buffer[CEventBase::kNativeBufferBytes];
};

SEventCall gEventCallStack[CEventBase::kMaxCallDepth];
// The number of begun calls: 0 means none, and the top entry is at eventCallStackPtr - 1.
int eventCallStackPtr;

u32 functionAddress(void (*f)(void*))
{
    return (u32)(uintptr_t)f;
}

} // namespace

int CEventBase::getCallDepth()
{
    return eventCallStackPtr;
}

void CEventBase::nopFunction(void*) {}

void CEventBase::constantTrueFunction(void* block)
{
    u32 one = 1;
    // Four bytes are written whatever the frame size, so the block must hold at least that; call
    // checks this for itself, and a begun call has 128 bytes.
    memcpy(block, &one, 4);
}

void CEventBase::constantFalseFunction(void* block)
{
    u32 zero = 0;
    memcpy(block, &zero, 4);
}

CEventBase::CEventBase(int frameSize) : frameSize(frameSize), kind(eEventUnbound), function(0) {}

CEventBase::CEventBase(const CEventBase& other)
    : frameSize(other.frameSize), functionText(other.functionText), kind(other.kind), function(other.function)
{
}

// The binding is copied along with the text, so the copy of a bound event needs no new lookup. The
// frame size is replaced as well.
CEventBase& CEventBase::operator=(const CEventBase& other)
{
    frameSize = other.frameSize;
    functionText = other.functionText;
    kind = other.kind;
    function = other.function;
    return *this;
}

void CEventBase::setData(const char* text)
{
    functionText = text ? text : "";
    kind = eEventUnbound;
    function = 0;
}

void CEventBase::setFunctionAddress(unsigned int address)
{
    // With the text gone, a later setup would bind the empty text and lose this address.
    functionText = "";
    function = address;
    if (address == 0)
        kind = eEventNothing;
    else if (address < 0x10000)
        kind = eEventScript;
    else
        kind = eEventNative;
}

void CEventCondition::setFunctionAddress(unsigned int address)
{
    CEventBase::setFunctionAddress(address);
    // The base made this eEventNothing, which writes no result; the constant false puts a 0 into
    // the slot the caller will read.
    if (address == 0) {
        kind = eEventConstantFalse;
        function = functionAddress(constantFalseFunction);
    }
}

bool CEventBase::loadBinary(CInStream& in)
{
    u8 bytes[4];
    if (in.read(bytes, 4) != 4)
        return false;
    // Assembled byte by byte, so the host's byte order does not matter: 01 00 00 00 gives 1. The
    // top byte is widened to unsigned first, so its shift cannot overflow a signed int.
    s32 version = (s32)(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (u32)bytes[3] << 24);
    if (version != 1)
        GTFO("CEventBase::loadBinary - Bad version %d must be %d", version, 1);
    FastString text;
    bool ok = text.readBinary(in, -4);
    // The text is stored even when the read failed, so the old text and binding are gone in either
    // case.
    setData(text);
    return ok;
}

// ---- Binding -----------------------------------------------------------------------------

bool CEventBase::setup(String& error)
{
    // Reset before the lookup, so an event that was bound earlier does not keep its old function
    // when the new lookup fails.
    kind = eEventUnbound;
    function = 0;
    const DromelExport* e = DromelVirtualMachine::findExport(functionText);
    if (!e) {
        // Success here does not mean bound: kind is still eEventUnbound, and bind will look the
        // text up again at the next call.
        if (allowLateBinding)
            return true;
        error.printf("Function '%s' not found", (const char*)functionText);
        return false;
    }
    if (e->kind == DromelExport::eCode) {
        kind = eEventScript;
    } else if (e->kind == DromelExport::eNative) {
        kind = eEventNative;
    } else {
        error.printf("'%s' is not a function.  (It is a symbol of kind #%d.)", (const char*)functionText, e->kind);
        return false;
    }
    function = (u32)e->value;
    return true;
}

bool CEventCommand::setup(String& error)
{
    if (functionText.isEmpty()) {
        kind = eEventNothing;
        function = functionAddress(nopFunction);
        return true;
    }
    // The comparison ignores case, so "TRUE" is refused too. Without this test the word would go
    // to the export lookup and, with late binding allowed, could pass as a function not yet
    // loaded.
    if (!__zevi_stricmp(functionText, "true") || !__zevi_stricmp(functionText, "false")) {
        kind = eEventUnbound;
        function = 0;
        error = "'true' or 'false' constants are only allowed for event conditions, not event commands.";
        return false;
    }
    return CEventBase::setup(error);
}

bool CEventCommand::setup(char* errorText)
{
    DynamicString error;
    if (setup((String&)error))
        return true;
    // errorText may be null; otherwise it must hold 256 bytes, and a longer reason is cut to 255
    // characters and a zero.
    if (errorText)
        snprintf(errorText, 256, "%s", (const char*)error);
    return false;
}

// The constants are tested before the export table, so a function exported as "true" or "false"
// cannot be reached from a condition.
bool CEventCondition::setup(String& error)
{
    if (functionText.isEmpty() || !__zevi_stricmp(functionText, "false")) {
        kind = eEventConstantFalse;
        function = functionAddress(constantFalseFunction);
        return true;
    }
    if (!__zevi_stricmp(functionText, "true")) {
        kind = eEventConstantTrue;
        function = functionAddress(constantTrueFunction);
        return true;
    }
    return CEventBase::setup(error);
}

bool CEventBase::bind(String& error) const
{
    if (kind == eEventUnbound)
        const_cast<CEventBase*>(this)->setup(error);
    // The kind decides, not the result of setup, which is also true for a late-bound miss. While
    // late binding is allowed, false can therefore come without a reason in error.
    return kind != eEventUnbound;
}

// ---- Calling -----------------------------------------------------------------------------

namespace {

// Calls an event's native function with a block of the given size; false
// with the reason for a function scripts may not call, a block too small
// for it, or the script error it raised.
bool callNative(u32 function, void* block, int size, String& error)
{
    int blockBytes = 0;
    if (!DromelVirtualMachine::isCallableNative(function, &blockBytes)) {
        error.printf("Function %08X is not an exported native function", function);
        return false;
    }
    if (blockBytes > size) {
        error.printf("The native function's %d bytes of arguments do not fit the event's %d", blockBytes, size);
        return false;
    }
    // A function that declares no argument bytes gets null instead of the block.
    return DromelVirtualMachine::callNativeFunction(function, blockBytes ? block : nullptr, error);
}

} // namespace

void* CEventBase::beginCall(String& error) const
{
    PROFILE_ENTER(gTagBeginCall);
    void* block = nullptr;
    if (bind(error)) {
        if (eventCallStackPtr >= kMaxCallDepth) {
            // Lists the open calls from the innermost outwards before stopping, as the entry never
            // ended is somewhere among them.
            for (int i = eventCallStackPtr - 1; i >= 0; i--)
                debugPrintf("%s\n", gEventCallStack[i].event->getData());
            GTFO("CEventBase::beginCall - call stack overflow calling '%s'.  (Check debug output for call stack - "
                 "somebody probably forgot to end() their call)",
                 (const char*)functionText);
        }
        // The entry is pushed before the thread exists; both failure branches below pop it again,
        // so a null result must not be followed by endCall.
        SEventCall& entry = gEventCallStack[eventCallStackPtr++];
        entry.event = this;
        entry.thread = -1;
        entry.handle = 0;
        if (kind == eEventScript) {
            DynamicString why;
            int index = DromelVirtualMachine::createThread((int)function, frameSize, nullptr, why);
            if (index < 0) {
                eventCallStackPtr--;
                error.printf("Can't create thread.  %s", (const char*)why);
            } else {
                entry.thread = index;
                entry.handle = DromelVirtualMachine::getThread(index)->handle;
                // The block lies in the thread's own stack, so it is valid only while that thread
                // lives: results must be read before endCall.
                block = DromelVirtualMachine::getThread(index)->stack;
            }
        } else if (frameSize > kNativeBufferBytes || frameSize < 0) {
            // The buffer holds no more: a larger frame would run over it.
            eventCallStackPtr--;
            error.printf("A frame of %d bytes does not fit the native call buffer of %d bytes", frameSize,
                         (int)kNativeBufferBytes);
        } else {
            // Cleared for each call, so arguments the caller leaves unset read as zero and not as
            // remains of an earlier call.
            memset(entry.buffer, 0, sizeof entry.buffer);
            block = entry.buffer;
        }
    }
    // Each path that returns comes through here, which keeps the profile enter and exit paired; an
    // early return would break that.
    PROFILE_EXIT(gTagBeginCall);
    return block;
}

// Runs the call on top of the stack but leaves its entry there, so endCall is due after a failure
// as well.
bool CEventBase::processCall(String& error) const
{
    if (eventCallStackPtr == 0 || gEventCallStack[eventCallStackPtr - 1].event != this) {
        error = "No call of this event was begun";
        return false;
    }
    PROFILE_ENTER(gTagProcessCall);
    SEventCall& entry = gEventCallStack[eventCallStackPtr - 1];
    bool ok = true;
    switch (kind) {
    case eEventNothing:
        break;
    case eEventConstantFalse:
    case eEventConstantTrue:
        ((void (*)(void*))(uintptr_t)(kind == eEventConstantTrue ? functionAddress(constantTrueFunction)
                                                                  : functionAddress(constantFalseFunction)))(
            entry.buffer);
        break;
    case eEventNative:
        ok = callNative(function, entry.buffer, kNativeBufferBytes, error);
        break;
    case eEventScript: {
        EProcessTickResult r = DromelVirtualMachine::processThreadSynchronously(entry.thread, error);
        // A call must finish within this one run, so a thread that yielded or failed is killed
        // here and cannot go on later without its caller.
        if (r != eProcessTickCompleted) {
            DromelThread* t = DromelVirtualMachine::getThread(entry.thread);
            if (t && t->handle == entry.handle)
                DromelVirtualMachine::killThread(entry.thread);
            // Only a yield gets its text here; for other results the message from the virtual
            // machine stays in error.
            if (r == eProcessTickYielded)
                error = "Event call became idle - the function did not complete in one frame.";
            ok = false;
        }
        break;
    }
    default:
        error = "Unknown type";
        ok = false;
    }
    PROFILE_EXIT(gTagProcessCall);
    return ok;
}

void CEventBase::endCall() const
{
    // A call out of turn is ignored silently, so a wrongly ordered end leaves its entry on the
    // stack.
    if (eventCallStackPtr == 0 || gEventCallStack[eventCallStackPtr - 1].event != this)
        return;
    SEventCall& entry = gEventCallStack[--eventCallStackPtr];
    DromelThread* t = DromelVirtualMachine::getThread(entry.thread);
    // The handle test avoids killing a stranger when the thread has already ended and its index
    // was given out again.
    if (t && t->handle == entry.handle && t->codeAddress >= 0)
        DromelVirtualMachine::killThread(entry.thread);
}

bool CEventBase::call(void* arguments, int size, String* error) const
{
    DynamicString reason;
    bool ok = false;
    // The match must be exact and is tested before binding: a frame of 12 bytes called with 8
    // fails without any lookup.
    if (size != frameSize) {
        reason.printf("STACK FRAME SIZE MISMATCH!!  Expected stack frame to be %d bytes, received %d bytes", frameSize,
                      size);
    } else if (bind(reason)) {
        switch (kind) {
        case eEventNothing:
            ok = true;
            break;
        case eEventConstantFalse:
        case eEventConstantTrue:
            if (size >= 4) {
                u32 value = kind == eEventConstantTrue;
                memcpy(arguments, &value, 4);
                ok = true;
            } else {
                reason = "A condition needs a result slot";
            }
            break;
        case eEventNative:
            // Runs directly on the caller's block, so there is no copy, no stack entry and no
            // 128-byte limit; a function that fails midway may already have changed the arguments.
            ok = callNative(function, arguments, size, reason);
            break;
        case eEventScript: {
            void* block = beginCall(reason);
            if (block) {
                if (size > 0)
                    memcpy(block, arguments, size);
                ok = processCall(reason);
                // Copied back before endCall, which can kill the thread that owns the block. After
                // a failure the caller's arguments stay as they were passed.
                if (ok && size > 0)
                    memcpy(arguments, block, size);
                endCall();
            }
            break;
        }
        default:
            reason = "Unknown type";
        }
    }
    if (ok)
        return true;
    // Joined, not formatted: a script's message may fill a whole string.
    if (error) {
        *error = "Call of event ";
        *error += functionText;
        *error += " failed.";
        *error += reason;
    } else {
        // The reporter hears only of script events, and the warning below is printed in addition
        // to it.
        if (kind == eEventScript && DromelVirtualMachine::scriptExceptionReporter) {
            DynamicString report("Call of event ");
            report += functionText;
            report += " failed.\n";
            report += reason;
            DromelVirtualMachine::scriptExceptionReporter(report);
        }
        debugPrintf("WARNING: Call of event '%s' failed.  %s\n", (const char*)functionText, (const char*)reason);
    }
    return false;
}

// ---- Events as property values: the function text --------------------------------

namespace {

// Reads into a local buffer first, so a failed read leaves the event's text and binding untouched.
// On success setData unbinds the event, and no lookup takes place yet.
int readEventText(CInStream& in, CEventBase* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!CRWBase::readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    value->setData(text);
    return 1;
}

// Writes the stored text only. An event bound by setFunctionAddress has an empty text, so its
// function is not preserved.
int writeEventText(COutStream& out, const CEventBase* value, String& err)
{
    return CRWBase::writeText_cstring(out, value ? value->getData() : nullptr, err);
}

} // namespace

// Any text is accepted at this point; "true" read into a command is refused only when the command
// is set up or called.
int readText_CEventCommand(CInStream& in, CEventCommand* value, String& err)
{
    return readEventText(in, value, err);
}

int writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& err)
{
    return writeEventText(out, value, err);
}

int readText_CEventCondition(CInStream& in, CEventCondition* value, String& err)
{
    return readEventText(in, value, err);
}

int writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& err)
{
    return writeEventText(out, value, err);
}
