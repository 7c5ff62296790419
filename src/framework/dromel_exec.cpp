// The run loop: fetch, decode and execute the instructions of one thread.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "framework/dromel_internal.h"
#include "framework/dromel_isa.h"
#include "framework/entity.h"

namespace {

// Runs one script thread's instructions until its time slice is spent, it ends, it fails or it
// passes an instruction budget. Code met for the first time is decoded into a list of entries,
// each with a jump label, resolved operands, and the count and frame limits of the stretch that
// starts there. Entering a stretch checks both once, and its entries then jump to one another
// unchecked. What these quick forms cannot take goes to a slower decode that works from the raw
// code words and makes the error texts. Native calls from both paths meet at one label, after
// which the thread's state is read afresh.
ProfileTag gTagCallNative("DromelVirtualMachine_callNativeFunction");

// Indexed by operand number, the same order in which an instruction's extra words are read; the
// error texts of the full decode take their names from here.
const char* const kOperandNames[3] = { "dest", "src1", "src2" };

// The constants of modes 0 and 1, wide enough for a vector.
alignas(16) const u8 kZeroBlock[16] = {};
// Operands are raw bits, so a float read of this block gives the float whose bits are 1, not 1.0.
// An instruction that reads three words from it gets 1, 0, 0.
alignas(16) const u32 kOneBlock[4] = { 1, 0, 0, 0 };

// Copied with memcpy because the bytes are also read and written as ints; a cast to a float
// pointer would break the aliasing rules and assume an alignment.
inline f32 loadFloat(const u8* p)
{
    f32 v;
    memcpy(&v, p, 4);
    return v;
}
inline void storeFloat(u8* p, f32 v) { memcpy(p, &v, 4); }
// Reinterprets the bits and converts nothing: the word 0x3F800000 gives 1.0. The float forms use
// it on words that come from a slot, the data area or the instruction itself.
inline f32 wordFloat(u32 w)
{
    f32 v;
    memcpy(&v, &w, 4);
    return v;
}
inline s32 loadInt(const u8* p) { return (s32)dromelLoad(p); }
inline void storeInt(u8* p, s32 v) { dromelStore(p, (u32)v); }
// Tests the low byte of the loaded word and ignores the other three: 0x00000100 counts as false
// and 0x00000002 as true. The boolean branches and the BTOS text rest on the same rule.
inline bool loadBool(const u8* p) { return (dromelLoad(p) & 0xFF) != 0; }

struct SVec {
    f32 v[3];
};
inline SVec loadVector(const u8* p)
{
    SVec r;
    memcpy(r.v, p, 12);
    return r;
}
inline void storeVector(u8* p, const SVec& r) { memcpy(p, r.v, 12); }
// Compares as floats, not as bits: 0.0 equals -0.0, and a vector with a NaN in it differs even
// from itself.
inline bool vectorsEqual(const SVec& a, const SVec& b)
{
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
}

// Rounded down and converted; values beyond an int saturate and a NaN gives
// the smallest int, as the console's conversion does, instead of the host's
// undefined behaviour.
s32 floorToInt(f32 f)
{
    // A NaN is the one value that differs from itself. It has to leave first, since both range
    // tests below are false for it and the cast would then be undefined.
    if (f != f)
        return (s32)0x80000000u;
    // Floor, not truncation: -0.5 gives -1 and 2.9 gives 2. Both limits are exact in a double, so
    // -2147483648.0 itself passes the second test and converts without loss.
    double d = floor((double)f);
    if (d >= 2147483648.0)
        return 0x7FFFFFFF;
    if (d < -2147483648.0)
        return (s32)0x80000000u;
    return (s32)d;
}

// The remainder of a by b: a negative a is first made b - ((-a) rem b); the
// remainder then takes its dividend's sign as in truncating division. Taken
// in 64 bits so that the most negative int does not overflow; the common
// case of both positive needs no more than a 32-bit division, whose
// remainder is the same.
s32 moduloInt(s32 a, s32 b)
{
    if (a >= 0 && b > 0)
        return (s32)((u32)a % (u32)b);
    s64 x = a, y = b;
    if (x < 0)
        x = y - ((-x) % y);
    return (s32)(x % y);
}

// The text "%d" makes of v, without the formatter: at most 11 characters
// and the terminator.
void decimalText(s32 v, char* out)
{
    char digits[10];
    int n = 0;
    // Negated as unsigned, so the most negative int has a magnitude too: 0 - 0x80000000 is
    // 0x80000000, or 2147483648, whose ten digits just fill the array.
    u32 magnitude = v < 0 ? 0u - (u32)v : (u32)v;
    // Digits come out lowest first and are copied back in reverse below. The test stands at the
    // end so that 0 still yields one digit.
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (v < 0)
        *out++ = '-';
    while (n)
        *out++ = digits[--n];
    *out = 0;
}

bool stringsEqual(const char* a, const char* b)
{
    // The same pointer is equal without a look at the text; otherwise the comparison answers zero
    // for equal. All four string tests of the full decode, EQS, NES, BEQS and BNES, go through
    // here and so agree with one another.
    return a == b || __zevi_stricmp(a, b) == 0;
}

// An entity a script names by address: the address must be an entity's own,
// registered in the entity table.
bool isLiveEntity(u32 address)
{
    // Alignment and range are settled before the address is used as an entity. The handle below is
    // built from the pointer, and it leads back to the same pointer just when the table holds this
    // entity, so a stale or made-up address in known memory still answers false.
    if (address % alignof(CEntity) || !DromelVirtualMachine::isKnownAddress(address, sizeof(CEntity)))
        return false;
    CEntity* entity = (CEntity*)dromelPointer(address);
    return CEntityHandleBase(entity).ptr() == entity;
}


// ---- Decoded instructions ---------------------------------------------------------------------

// What a decoded operand is: bits in the instruction (modes 0, 1, 2, 4), a
// slot of the frame (modes 3 and 6) or a word of the data area (mode 5).
enum EDromelOperandKind { kKindImmediate = 0, kKindStack = 1, kKindData = 2 };

// How a decoded instruction runs. Generic: through the full decode of the
// run loop, with every check and error. The others are the common forms
// whose operands are resolved once and which run unchecked inside a run
// (SDromelDecoded); a form that meets what it cannot do alone (a zero
// divisor, the thread's last return) hands the instruction to the full
// decode, which makes the same error it always did.
// Forms of an operation: SS, destination and both sources on the stack; SI,
// the second source (or the only one) an immediate; K, any kinds.
#define DROMEL_FORMS(op) kRun##op##SS, kRun##op##SI, kRun##op##K
// The order is a contract. decodeInstruction reaches a form by adding 0, 1 or 2 to the SS value,
// and the label table in run is indexed by these values, so an entry added or moved here must be
// added or moved there as well. kHandlerCount doubles as the index of the link label that follows
// the handlers.
enum EDromelHandler : u8 {
    kRunGeneric = 0,
    kRunOutside,    // the word past the code area: back to the loop's checks
    DROMEL_FORMS(MOVI), DROMEL_FORMS(ITOF), DROMEL_FORMS(FTOI),
    DROMEL_FORMS(ADDI), DROMEL_FORMS(SUBI), DROMEL_FORMS(MULI), DROMEL_FORMS(DIVI), DROMEL_FORMS(MODI),
    DROMEL_FORMS(ADDF), DROMEL_FORMS(SUBF), DROMEL_FORMS(MULF), DROMEL_FORMS(DIVF),
    DROMEL_FORMS(LTI), DROMEL_FORMS(LEI), DROMEL_FORMS(EQI), DROMEL_FORMS(NEI),
    DROMEL_FORMS(LTF), DROMEL_FORMS(LEF), DROMEL_FORMS(EQF), DROMEL_FORMS(NEF),
    DROMEL_FORMS(BLTI), DROMEL_FORMS(BLEI), DROMEL_FORMS(BEQI), DROMEL_FORMS(BNEI),
    DROMEL_FORMS(BLTF), DROMEL_FORMS(BLEF), DROMEL_FORMS(BEQF), DROMEL_FORMS(BNEF),
    DROMEL_FORMS(BEQB), DROMEL_FORMS(BNEB),
    kRunDIVIC, kRunMODIC,   // by a constant of 2 or more, the dividend on the stack
    kRunCallScript, kRunCallNative, kRunRet, kRunFrame,
    kHandlerCount
};
#undef DROMEL_FORMS

// The first form of each operation the forms cover, by opcode; kRunGeneric
// for the others.
u8 firstForm(int opcode)
{
    switch (opcode) {
    case eDromelMOVI: return kRunMOVISS;
    case eDromelITOF: return kRunITOFSS;
    case eDromelFTOI: return kRunFTOISS;
    case eDromelADDI: return kRunADDISS;
    case eDromelSUBI: return kRunSUBISS;
    case eDromelMULI: return kRunMULISS;
    case eDromelDIVI: return kRunDIVISS;
    case eDromelMODI: return kRunMODISS;
    case eDromelADDF: return kRunADDFSS;
    case eDromelSUBF: return kRunSUBFSS;
    case eDromelMULF: return kRunMULFSS;
    case eDromelDIVF: return kRunDIVFSS;
    case eDromelLTI: return kRunLTISS;
    case eDromelLEI: return kRunLEISS;
    case eDromelEQI: return kRunEQISS;
    case eDromelNEI: return kRunNEISS;
    case eDromelLTF: return kRunLTFSS;
    case eDromelLEF: return kRunLEFSS;
    case eDromelEQF: return kRunEQFSS;
    case eDromelNEF: return kRunNEFSS;
    case eDromelBLTI: return kRunBLTISS;
    case eDromelBLEI: return kRunBLEISS;
    case eDromelBEQI: return kRunBEQISS;
    case eDromelBNEI: return kRunBNEISS;
    case eDromelBLTF: return kRunBLTFSS;
    case eDromelBLEF: return kRunBLEFSS;
    case eDromelBEQF: return kRunBEQFSS;
    case eDromelBNEF: return kRunBNEFSS;
    case eDromelBEQB: return kRunBEQBSS;
    case eDromelBNEB: return kRunBNEBSS;
    default: return kRunGeneric;
    }
}

// Two bits an operand, the destination lowest. A kinds of 0x11 is binary 01 00 01: destination and
// second source on the stack, first source an immediate.
inline int kindOf(const SDromelDecoded& e, int i) { return (e.kinds >> (2 * i)) & 3; }

// What an instruction is to a run: run by the full decode alone, a form
// the run goes on after, or a form that ends the run (it transfers control).
enum EDromelRunRole { kRoleAlone, kRoleStraight, kRoleEnd };

// The frames an instruction's form needs: every stack slot it reaches, the
// frame record it reads or writes, inside the stack.
struct SFrameBounds {
    s64 low, high;
    // For a slot at offset 8, the frame must be at least -8 and at most the stack size - 12, so
    // that the slot's four bytes lie between the stack's ends; the caller passes just these two
    // values.
    void need(s64 lo, s64 hi)
    {
        low = lo > low ? lo : low;
        high = hi < high ? hi : high;
    }
};

// The multiplier and shift that divide every dividend from 0 to 2^31 - 1 by
// d (2 to 2^31 - 1) exactly: with l the bits of d - 1, magic = ceil(2^(31+l)
// / d) is below 2^32, and its excess over 2^(31+l) / d times any such
// dividend stays below 1 / d.
void divisionMagic(u32 d, u32* magic, u8* shift)
{
    int l = 0;
    while ((1u << l) < d)
        l++;
    const u64 power = 1ull << (31 + l);
    *magic = (u32)((power + d - 1) / d);
    *shift = (u8)(31 + l);
}

// The dividend must be below 2^31. With magic below 2^32 the product then stays below 2^63 and
// fits the 64 bits.
inline u32 divideByMagic(u32 n, u32 magic, int shift) { return (u32)(((u64)n * magic) >> shift); }

// Decodes the instruction at pc (inside the code area) into e, how it runs
// into handler and its frame bounds into bounds; answers its role.
int decodeInstruction(const u16* code, s32 pc, SDromelDecoded& e, u8& handler, SFrameBounds& bounds)
{
    e.label = nullptr;
    e.pc = pc;
    e.magic = 0;
    e.shift = 0;
    handler = kRunGeneric;
    e.kinds = 0;
    e.words = 1;
    e.run = 0;
    e.frameLow = 0;
    e.frameSpan = 0;
    e.value[0] = e.value[1] = e.value[2] = 0;
    // The widest range the entry can store: frameLow is a signed 16-bit number, and the span from
    // -32768 to 32767 is 65535, the most frameSpan holds. Needs narrow it from here, so a later
    // setBounds loses no bits.
    bounds.low = -32768;
    bounds.high = 32767;
    const u16 word = code[pc];
    const int extra = dromelExtraWords(word);
    const int opcode = dromelOpcode(word);
    // An instruction cut off by the end of the code, or with an unknown opcode, is decoded no
    // further. This also keeps the reads of extra words below inside the code area.
    if (pc + 1 + extra > kDromelCodeWords || opcode >= kDromelOpcodeCount || !kDromelOpcodes[opcode].mnemonic)
        return kRoleAlone;
    const SDromelOpcodeInfo& info = kDromelOpcodes[opcode];
    const u32 dataStart = dromelAddress(DromelVirtualMachine::getData());
    const u16* ex = &code[pc + 1];
    u8 kinds = 0;
    for (int i = 0; i < 3; i++) {
        int kind = kKindImmediate;
        s32 value = 0;
        switch (dromelOperandMode(word, i)) {
        case eDromelModeZero: value = 0; break;
        case eDromelModeOne: value = 1; break;
        case eDromelModeImmediate16: value = (s16)ex[0]; ex += 1; break;
        // The high half comes first: the words 1 and 2 make 0x00010002. The 16-bit modes
        // sign-extend, so the word 0xFFFC is -4.
        case eDromelModeImmediate32: value = (s32)((u32)ex[0] << 16 | ex[1]); ex += 2; break;
        case eDromelModeStack16: kind = kKindStack; value = (s16)ex[0]; ex += 1; break;
        case eDromelModeStack32: kind = kKindStack; value = (s32)((u32)ex[0] << 16 | ex[1]); ex += 2; break;
        case eDromelModeAbsolute: {
            const u32 address = (u32)ex[0] << 16 | ex[1];
            ex += 2;
            // A word of the data area is always there to read and write.
            if (address < dataStart || (u64)address + 4 > (u64)dataStart + kDromelDataBytes)
                return kRoleAlone;
            kind = kKindData;
            value = (s32)address;
            break;
        }
        default:
            // Includes the mode that goes through a pointer in a stack slot: where it leads is
            // known when the instruction runs, not when it is decoded.
            return kRoleAlone;
        }
        // An operand the opcode does not use is still resolved (and can fail)
        // by the full decode; the forms read words only.
        if (info.use[i] == eDromelUseNone ? kind != kKindImmediate : info.use[i] != eDromelUseWord)
            return kRoleAlone;
        if (kind == kKindStack)
            bounds.need(-(s64)value, (s64)kDromelStackBytes - 4 - value);
        kinds |= (u8)(kind << (2 * i));
        e.value[i] = value;
    }
    e.kinds = kinds;
    e.words = (u8)(1 + extra);
    const int d = kinds & 3, a = kinds >> 2 & 3, b = kinds >> 4 & 3;
    int role = kRoleStraight;
    switch (opcode) {
    case eDromelCALL: {
        const u32 function = (u32)e.value[0];
        if (d != kKindImmediate || a != kKindImmediate || b != kKindImmediate || function == 0)
            return kRoleAlone;
        // Values up to 0x10000 are code addresses of the script, larger ones addresses of native
        // functions. The full decode of CALL splits at the same value.
        if (function <= 0x10000) {
            // The new frame and its record lie inside the stack.
            bounds.need(-(s64)e.value[1], (s64)kDromelStackLimit - 1 - e.value[1]);
            handler = kRunCallScript;
        } else {
            int blockBytes = 0;
            // The function is looked up at decoding, and the form calls it from then on without
            // asking again, for as long as this decoding stands.
            if (!DromelVirtualMachine::isCallableNative(function, &blockBytes))
                return kRoleAlone;
            const s64 argumentOffset = e.value[2];
            if (argumentOffset >= 0) {
                // The last start that meets both rules of the full decode: the block starts below
                // the stack limit and ends inside the stack. It is the smaller of the stack size
                // less blockBytes and the limit less 1. Both are then shifted by the argument
                // offset to become limits on the frame.
                const s64 last = blockBytes > kDromelStackBytes - kDromelStackLimit + 1
                                     ? kDromelStackBytes - blockBytes
                                     : kDromelStackLimit - 1;
                bounds.need(-argumentOffset, last - argumentOffset);
            } else if (blockBytes > 0) {
                // A negative offset means that no argument block is passed, which suits a function
                // that takes none. For one that takes some, the full decode reports the error.
                return kRoleAlone;
            }
            e.value[1] = blockBytes;
            handler = kRunCallNative;
        }
        role = kRoleEnd;
        break;
    }
    case eDromelRET:
        // The frame record is eight bytes at the frame: the return address, then the caller's
        // frame.
        bounds.need(0, kDromelStackBytes - 8);
        handler = kRunRet;
        role = kRoleEnd;
        break;
    case eDromelFRAME:
        if (d != kKindImmediate)
            return kRoleAlone;
        // The low end asks for nothing. The high end is the instruction's whole effect, frame plus
        // size below the stack limit, so its form has no work left to do.
        bounds.need(-32768, (s64)kDromelStackLimit - 1 - e.value[0]);
        handler = kRunFrame;
        break;
    default: {
        const u8 first = firstForm(opcode);
        if (first == kRunGeneric)
            return kRoleAlone;
        // Takes the branch opcodes as one unbroken range. Opcodes inside it without a form, such
        // as the string branches, have left already.
        const bool branch = opcode >= eDromelBLTI && opcode <= eDromelBNEB;
        // A branch's destination is its jump, taken at once as the target; a
        // jump out of the code stays with the full decode, which fails it when
        // it is taken. Every other form writes its destination, a slot or a
        // word of data.
        if (branch) {
            // Distances count from the start of the branch itself: at 100, a distance of -20 gives
            // 80. The absolute target replaces the distance in the entry, so the form must not add
            // pc again.
            const s64 target = (s64)pc + e.value[0];
            if (d != kKindImmediate || target < 0 || target >= kDromelCodeWords)
                return kRoleAlone;
            e.value[0] = (s32)target;
            role = kRoleEnd;
        } else if (d == kKindImmediate) {
            return kRoleAlone;
        }
        // An unused second source marks the unary operations, and their only source then decides
        // between SS and SI. A destination in the data area, or an immediate first source of a
        // binary operation, ends up in K.
        const bool unary = info.use[2] == eDromelUseNone;
        const bool stackDest = branch || d == kKindStack;
        if (stackDest && a == kKindStack && (unary || b == kKindStack))
            handler = first;
        else if (stackDest && (unary ? a == kKindImmediate : a == kKindStack && b == kKindImmediate))
            handler = (u8)(first + 1);
        else
            handler = (u8)(first + 2);
        if (handler == kRunDIVISI || handler == kRunMODISI) {
            // A divisor of 0 keeps the plain form, whose guard hands it to the full decode. A
            // divisor of 1 or below 0 keeps it too, since the magic numbers are made for 2 and up.
            if (e.value[2] >= 2) {
                divisionMagic((u32)e.value[2], &e.magic, &e.shift);
                handler = handler == kRunDIVISI ? kRunDIVIC : kRunMODIC;
            }
        }
        break;
    }
    }
    // The operands may ask for frames that exclude each other, for instance slots farther apart
    // than the stack is long. No frame could then run the form, so the full decode is left to
    // report the operand that falls outside.
    if (bounds.low > bounds.high) {
        handler = kRunGeneric;
        return kRoleAlone;
    }
    return role;
}

// Low must not exceed high, and both must lie between -32768 and 32767. Storing a span lets a
// single unsigned comparison test both ends: for -8 to 100 the span is 108; a frame of 100 gives
// 108 and passes, while -9 gives -1, a huge unsigned number, and fails.
inline void setBounds(SDromelDecoded& e, s64 low, s64 high)
{
    e.frameLow = (s16)low;
    e.frameSpan = (u16)(high - low);
}

// Decodes the instructions a run entered at pc goes through, and gives each
// its run: the forms that follow one another up to the first that ends a
// run or needs the full decode, or up to an instruction decoded before,
// which a link entry leads to. A run counts at most 255 instructions; where
// one would count more, that instruction is run alone. labels: where each
// handler runs, then where a link does. False when the decoded list is
// full: nothing is decoded, and the list is to be emptied.
bool decodeRun(SDromelControl& c, const u16* code, s32 pc, const void* const* labels)
{
    const int first = c.decodedCount;
    SFrameBounds own;
    s32 at = pc;
    SDromelDecoded* e = nullptr;
    for (;;) {
        // The part of the run decoded so far has no end yet and must not be entered. Its addresses
        // go back to the undecoded entry, and the stale flag makes the run loop rebuild the map
        // before it next enters code.
        if (c.decodedCount == kDromelDecodedEntries) {
            for (int i = first; i < c.decodedCount; i++)
                c.decodedAt[c.decoded[i].pc] = &c.undecoded;
            c.decodedCount = first;
            c.decodedStale = true;
            return false;
        }
        e = &c.decoded[c.decodedCount++];
        // The address cannot go past kDromelCodeWords, because an instruction that does not fit is
        // alone and ends the loop; decodedAt has an entry for that address too.
        if (at >= kDromelCodeWords || c.decodedAt[at] != &c.undecoded) {
            // The run goes on where decoding went before (or past the code).
            const SDromelDecoded& there = *c.decodedAt[at];
            *e = there;
            e->label = labels[kHandlerCount];
            e->value[0] = at;
            e->pc = at;
            break;
        }
        u8 handler;
        const int role = decodeInstruction(code, at, *e, handler, own);
        e->label = labels[handler];
        // Entered in the map at once, so a later address of the same pass is compared with what is
        // already decoded.
        c.decodedAt[at] = e;
        if (role == kRoleStraight) {
            setBounds(*e, own.low, own.high);
            at += e->words;
            continue;
        }
        // The last form of a run counts itself; the pass below adds one for each form before it.
        if (role == kRoleEnd) {
            e->run = 1;
            setBounds(*e, own.low, own.high);
        } else {
            // A count of 0 and the widest bounds let an entry through without charge, since the
            // full decode does its own counting and its own checks.
            e->run = 0;
            setBounds(*e, -32768, 32767);
        }
        break;
    }
    // Back to front: each form's run goes on into the next entry's.
    for (SDromelDecoded* next = e; next > &c.decoded[first]; next--) {
        SDromelDecoded& f = next[-1];
        s64 low = f.frameLow, high = (s64)f.frameLow + f.frameSpan;
        // Where the next entry is run alone, its bounds say nothing about this form, which then
        // keeps its own.
        if (next->run > 0) {
            const s64 nextLow = next->frameLow, nextHigh = (s64)next->frameLow + next->frameSpan;
            low = nextLow > low ? nextLow : low;
            high = nextHigh < high ? nextHigh : high;
        }
        // The count has one byte, and bounds that leave no frame would make the run impossible to
        // enter. Either way the form becomes a run of its own kind with count 0, and the forms
        // before it start counting again at 1.
        if (next->run >= 255 || low > high) {
            f.label = labels[kRunGeneric];
            f.run = 0;
            setBounds(f, -32768, 32767);
        } else {
            f.run = (u8)(next->run + 1);
            setBounds(f, low, high);
        }
    }
    return true;
}

} // namespace

// The frame's first byte; used only once a run's bounds have put the frame
// inside the stack, and made without pointer arithmetic before that.
inline u8* framePointer(u8* stack, s32 frame) { return (u8*)((uintptr_t)stack + (uintptr_t)(intptr_t)frame); }

// The code address and frame live in the locals pc and frame, and the thread's record is brought
// up to date before a native or a destructor runs and at the stop label. Inside a run even pc lags
// behind: the forms step from entry to entry, and each exit from a run sets pc again from the
// entry. An error text is left in error where the result is a failure.
EProcessTickResult DromelVirtualMachine::run(int index, String& error)
{
    DromelThread& t = threadList[index];
    // Kept to notice that the thread was killed meanwhile. The slot may then belong to another
    // thread, so after each call that can kill it the handle is compared before the record is
    // touched.
    const u32 handle = t.handle;
    u8* const stack = t.stack;
    const f32* const slice = t.timeSlice;
    s32 pc = t.codeAddress;
    s32 frame = t.frameOffset;
    u8* fp = stack;   // stack + frame while forms run
    // Counts across the whole call, natives and jumps included, and is not renewed when the loop
    // comes round.
    int budget = kDromelMaxInstructionsPerRun;   // instructions the run may still execute
    SDromelControl& control = *gDromelControl;
    SDromelDecoded* const* const decodedAt = control.decodedAt;
    SDromelDecoded* e;
    // A native call, made by its form or by the full decode.
    u32 nativeFunction = 0;
    void* nativeBlock = nullptr;
    s32 nativeReturn = 0;
    bool nativeCounted = false;   // by the run that holds the call
    // One 16-byte cell for each operand, so that an immediate can be addressed like memory and a
    // vector read from it stays inside the cell.
    alignas(16) u8 work[3][16];
    u8* op[3];
    s32 stackOffset[3];
    int mode[3];
    EProcessTickResult result = eProcessTickYielded;

#define FORM_LABELS(op) &&run##op##SS, &&run##op##SI, &&run##op##K
    // Indexed by EDromelHandler, with the link label last. The assertion below compares the number
    // of entries alone, so two labels in the wrong order would pass it and run the wrong
    // operation.
    static const void* const kLabels[] = {
        &&runAlone, &&outside,
        FORM_LABELS(MOVI), FORM_LABELS(ITOF), FORM_LABELS(FTOI),
        FORM_LABELS(ADDI), FORM_LABELS(SUBI), FORM_LABELS(MULI), FORM_LABELS(DIVI), FORM_LABELS(MODI),
        FORM_LABELS(ADDF), FORM_LABELS(SUBF), FORM_LABELS(MULF), FORM_LABELS(DIVF),
        FORM_LABELS(LTI), FORM_LABELS(LEI), FORM_LABELS(EQI), FORM_LABELS(NEI),
        FORM_LABELS(LTF), FORM_LABELS(LEF), FORM_LABELS(EQF), FORM_LABELS(NEF),
        FORM_LABELS(BLTI), FORM_LABELS(BLEI), FORM_LABELS(BEQI), FORM_LABELS(BNEI),
        FORM_LABELS(BLTF), FORM_LABELS(BLEF), FORM_LABELS(BEQF), FORM_LABELS(BNEF),
        FORM_LABELS(BEQB), FORM_LABELS(BNEB),
        &&runDIVIC, &&runMODIC,
        &&runCallScript, &&runCallNative, &&runRet, &&runFrame,
        &&link,
    };
#undef FORM_LABELS
    static_assert(sizeof kLabels / sizeof kLabels[0] == kHandlerCount + 1, "a label for every handler, then a link's");

#define FAIL(code, ...)                                                                                                \
    do {                                                                                                               \
        error.printf(__VA_ARGS__);                                                                                     \
        result = code;                                                                                                 \
        goto stop;                                                                                                     \
    } while (0)

// Enters the run at a code address: counts it and checks the frame against
// its bounds once, or leaves its first instruction to the full decode (the
// instruction limit is near, or the frame does not fit).
#define ENTER(address)                                                                                                 \
    do {                                                                                                               \
        pc = (address);                                                                                                \
        e = decodedAt[pc];                                                                                             \
        if ((u32)(frame - e->frameLow) > e->frameSpan || e->run > budget)                                             \
            goto fullDecode;                                                                                           \
        budget -= e->run;                                                                                              \
        goto *e->label;                                                                                                \
    } while (0)

    for (;;) {
        // The slice is read through its pointer each time round, since a native may have changed
        // it. A negative code address stops the thread in the same way, with the result still that
        // of a yield.
        if (*slice <= 0.0f || pc < 0)
            goto stop;
        if (pc >= kDromelCodeWords)
            FAIL(eProcessTickInvalidPointer, "Invalid code address %08X", pc);

        // The forms of a run run one after another: they write only the
        // thread's stack and the data area, so neither the slice nor the
        // code can change under them, and only a form that leaves the code
        // area or calls a native comes back here.
        if (control.decodedStale) {
            // Undecoded words pass any entry and decode when they are run.
            control.undecoded = SDromelDecoded();
            control.undecoded.label = &&decodeNow;
            setBounds(control.undecoded, -32768, 32767);
            control.outside = SDromelDecoded();
            control.outside.label = &&outside;
            control.outside.pc = kDromelCodeWords;
            setBounds(control.outside, -32768, 32767);
            for (int i = 0; i < kDromelCodeWords; i++)
                control.decodedAt[i] = &control.undecoded;
            control.decodedAt[kDromelCodeWords] = &control.outside;
            control.decodedCount = 0;
            control.decodedStale = false;
        }
        // The full decode and the natives change frame without touching fp, so it is made again
        // before any form can use it.
        fp = framePointer(stack, frame);
        ENTER(pc);

    decodeNow:
        // ENTER has put the address in pc before it came here. After decoding, the same entry is
        // tried again, now against the real count and bounds.
        if (!decodeRun(control, code, pc, kLabels))
            goto fullDecode;   // the list is emptied before the next instruction
        ENTER(pc);

    link:
        // Neither budget nor frame is looked at: the forms before the link took both over from
        // this target. The entry is fetched from the map, so the steps after it continue in the
        // list where the target was decoded.
        e = decodedAt[e->value[0]];
        goto *e->label;

    runAlone:
        // The forms before this one did not move pc, and the full decode reads the code at pc.
        pc = e->pc;
        goto fullDecode;

    outside:
        pc = kDromelCodeWords;
        continue;

// Adds the offset with no check of its own. It holds inside a run alone, where the bounds have
// shown the frame to fit each slot the run reaches.
#define SLOT(i) (fp + e->value[i])
#define KIND_PTR(i) (kindOf(*e, i) == kKindStack ? SLOT(i) : (u8*)dromelPointer((u32)e->value[i]))
#define KIND_WORD(i) (kindOf(*e, i) == kKindImmediate ? (u32)e->value[i] : dromelLoad(KIND_PTR(i)))
#define AS_INT(w) ((s32)(w))
#define AS_FLOAT(w) wordFloat(w)
#define AS_BOOL(w) (((w) & 0xFF) != 0)
#define STORE_INT(p, v) storeInt(p, v)
#define STORE_FLOAT(p, v) storeFloat(p, v)
// The next instruction of the run, already counted and its frame checked.
#define NEXT                                                                                                           \
    do {                                                                                                               \
        e++;                                                                                                           \
        goto *e->label;                                                                                                \
    } while (0)
// What the form cannot do alone goes to the full decode, counted as it counts.
#define ALONE                                                                                                          \
    do {                                                                                                               \
        budget += e->run;                                                                                              \
        pc = e->pc;                                                                                                    \
        goto fullDecode;                                                                                               \
    } while (0)
// Both sources are read before the destination is written, so the three may share a slot. The
// guard stands before the store, so an instruction given up to the full decode has changed
// nothing. For that hand-over, ALONE returns the count of this form and those after it: a run of 5
// entered with 100 leaves 95, and its third form gives back 3, making 98, from which the full
// decode counts its own one.
#define BINARY_FORMS(OP, READ, GUARD, EXPR, STORE)                                                                     \
    run##OP##SS : {                                                                                                    \
        const auto x = READ(dromelLoad(SLOT(1))), y = READ(dromelLoad(SLOT(2)));                                       \
        GUARD;                                                                                                         \
        STORE(SLOT(0), EXPR);                                                                                          \
        NEXT;                                                                                                          \
    }                                                                                                                  \
    run##OP##SI : {                                                                                                    \
        const auto x = READ(dromelLoad(SLOT(1))), y = READ((u32)e->value[2]);                                          \
        GUARD;                                                                                                         \
        STORE(SLOT(0), EXPR);                                                                                          \
        NEXT;                                                                                                          \
    }                                                                                                                  \
    run##OP##K : {                                                                                                     \
        const auto x = READ(KIND_WORD(1)), y = READ(KIND_WORD(2));                                                     \
        GUARD;                                                                                                         \
        STORE(KIND_PTR(0), EXPR);                                                                                      \
        NEXT;                                                                                                          \
    }
// SI takes its word from the first source, the only one there is, while the binary SI takes it
// from the second.
#define UNARY_FORMS(OP, READ, EXPR, STORE)                                                                             \
    run##OP##SS : {                                                                                                    \
        const auto x = READ(dromelLoad(SLOT(1)));                                                                      \
        STORE(SLOT(0), EXPR);                                                                                          \
        NEXT;                                                                                                          \
    }                                                                                                                  \
    run##OP##SI : {                                                                                                    \
        const auto x = READ((u32)e->value[1]);                                                                         \
        STORE(SLOT(0), EXPR);                                                                                          \
        NEXT;                                                                                                          \
    }                                                                                                                  \
    run##OP##K : {                                                                                                     \
        const auto x = READ(KIND_WORD(1));                                                                             \
        STORE(KIND_PTR(0), EXPR);                                                                                      \
        NEXT;                                                                                                          \
    }
// A branch ends its run: the target or the next instruction begins another.
#define JUMP_IF(condition) ENTER((condition) ? e->value[0] : e->pc + e->words);
// Writes nothing to the stack and enters a new run either way, with its own count and frame check.
// The address after a branch can be the end of the code, for which the map has an entry. As ENTER
// charges each run, a loop made of forms alone still uses up the budget.
#define BRANCH_FORMS(OP, READ, CONDITION)                                                                              \
    run##OP##SS : {                                                                                                    \
        const auto x = READ(dromelLoad(SLOT(1))), y = READ(dromelLoad(SLOT(2)));                                       \
        JUMP_IF(CONDITION)                                                                                             \
    }                                                                                                                  \
    run##OP##SI : {                                                                                                    \
        const auto x = READ(dromelLoad(SLOT(1))), y = READ((u32)e->value[2]);                                          \
        JUMP_IF(CONDITION)                                                                                             \
    }                                                                                                                  \
    run##OP##K : {                                                                                                     \
        const auto x = READ(KIND_WORD(1)), y = READ(KIND_WORD(2));                                                     \
        JUMP_IF(CONDITION)                                                                                             \
    }

        // MOVI copies the word's bits and so serves floats as well. Sums, differences and products
        // are taken unsigned, where wrapping is defined. The smallest int divided by -1 keeps its
        // value, because the true quotient does not fit. A NaN makes each float comparison false
        // except "not equal". BEQB and BNEB compare truth, not bytes, so 1 and 2 are equal.
        UNARY_FORMS(MOVI, , x, dromelStore)
        UNARY_FORMS(ITOF, AS_INT, (f32)x, STORE_FLOAT)
        UNARY_FORMS(FTOI, AS_FLOAT, floorToInt(x), STORE_INT)
        BINARY_FORMS(ADDI, AS_INT, , (s32)((u32)x + (u32)y), STORE_INT)
        BINARY_FORMS(SUBI, AS_INT, , (s32)((u32)x - (u32)y), STORE_INT)
        BINARY_FORMS(MULI, AS_INT, , (s32)((u32)x * (u32)y), STORE_INT)
        BINARY_FORMS(DIVI, AS_INT, if (y == 0) ALONE, (x == (s32)0x80000000u && y == -1) ? x : x / y, STORE_INT)
        BINARY_FORMS(MODI, AS_INT, if (y == 0) ALONE, moduloInt(x, y), STORE_INT)
        BINARY_FORMS(ADDF, AS_FLOAT, , x + y, STORE_FLOAT)
        BINARY_FORMS(SUBF, AS_FLOAT, , x - y, STORE_FLOAT)
        BINARY_FORMS(MULF, AS_FLOAT, , x * y, STORE_FLOAT)
        BINARY_FORMS(DIVF, AS_FLOAT, if (y == 0.0f) ALONE, x / y, STORE_FLOAT)
        BINARY_FORMS(LTI, AS_INT, , x < y, STORE_INT)
        BINARY_FORMS(LEI, AS_INT, , x <= y, STORE_INT)
        BINARY_FORMS(EQI, AS_INT, , x == y, STORE_INT)
        BINARY_FORMS(NEI, AS_INT, , x != y, STORE_INT)
        BINARY_FORMS(LTF, AS_FLOAT, , x < y, STORE_INT)
        BINARY_FORMS(LEF, AS_FLOAT, , x <= y, STORE_INT)
        BINARY_FORMS(EQF, AS_FLOAT, , x == y, STORE_INT)
        BINARY_FORMS(NEF, AS_FLOAT, , x != y, STORE_INT)
        BRANCH_FORMS(BLTI, AS_INT, x < y)
        BRANCH_FORMS(BLEI, AS_INT, x <= y)
        BRANCH_FORMS(BEQI, AS_INT, x == y)
        BRANCH_FORMS(BNEI, AS_INT, x != y)
        BRANCH_FORMS(BLTF, AS_FLOAT, x < y)
        BRANCH_FORMS(BLEF, AS_FLOAT, x <= y)
        BRANCH_FORMS(BEQF, AS_FLOAT, x == y)
        BRANCH_FORMS(BNEF, AS_FLOAT, x != y)
        BRANCH_FORMS(BEQB, AS_BOOL, x == y)
        BRANCH_FORMS(BNEB, AS_BOOL, x != y)
    runDIVIC: {
        const s32 x = loadInt(SLOT(1));
        const s32 y = e->value[2];
        // The magic numbers hold for dividends from 0 up. A negative one is divided as usual,
        // rounding towards zero, so -7 by 2 gives -3; with y at least 2 neither a zero divisor nor
        // an overflow can occur.
        storeInt(SLOT(0), x >= 0 ? (s32)divideByMagic((u32)x, e->magic, e->shift) : x / y);
        NEXT;
    }
    runMODIC: {
        const s32 x = loadInt(SLOT(1));
        const s32 y = e->value[2];
        // For 23 by 10 the quotient is 2 and 23 - 20 leaves 3. For -3 the work goes to moduloInt,
        // which gives 7, the same answer as the other forms.
        storeInt(SLOT(0), x >= 0 ? (s32)((u32)x - divideByMagic((u32)x, e->magic, e->shift) * (u32)y) : moduloInt(x, y));
        NEXT;
    }
    runFrame:
        // The run's bounds have already shown that the frame plus the size asked for stays below
        // the stack limit.
        NEXT;
    runCallScript: {
        // The new frame and its record lie inside the stack (the run's bounds).
        const s32 newFrame = frame + e->value[1];
        // The record holds the return address first and the caller's frame four bytes on, as RET
        // reads them. The frame must change before the entry, because the callee's bounds are
        // tested against the new frame.
        storeInt(stack + newFrame, e->pc + e->words);
        storeInt(stack + newFrame + 4, frame);
        frame = newFrame;
        fp = framePointer(stack, frame);
        ENTER(e->value[0]);
    }
    runCallNative:
        nativeFunction = (u32)e->value[0];
        // A negative offset passes no block; decoding has let it through just for functions that
        // need none.
        nativeBlock = e->value[2] >= 0 ? fp + e->value[2] : nullptr;
        // Stays on the call itself, not on the return address, so that an exception raised by the
        // native leaves the thread at the call.
        pc = e->pc;
        nativeReturn = pc + e->words;
        nativeCounted = true;
        goto callNative;
    runRet: {
        const s32 returnAddress = loadInt(fp);
        // Tested before the frame is replaced, so the full decode finds the frame as it was, reads
        // the same record again and releases the thread.
        if (returnAddress < 0)
            ALONE;   // the outermost return ends the thread
        frame = loadInt(fp + 4);
        if (returnAddress >= kDromelCodeWords) {
            pc = returnAddress;   // outside the code: the loop's checks fail it, as ever
            continue;
        }
        // The frame came from the stack and may be any number. The entry tests it before a form
        // uses fp, and the full decode tests each operand by itself.
        fp = framePointer(stack, frame);
        ENTER(returnAddress);
    }
#undef SLOT
#undef KIND_PTR
#undef KIND_WORD
#undef AS_INT
#undef AS_FLOAT
#undef AS_BOOL
#undef STORE_INT
#undef STORE_FLOAT
#undef NEXT
#undef ALONE
#undef BINARY_FORMS
#undef UNARY_FORMS
#undef JUMP_IF
#undef BRANCH_FORMS
#undef ENTER

    callNative:
        // The thread's record is current while the native runs: it may read
        // it, kill the thread or run others; the slice and the code are
        // looked at again after it.
        t.codeAddress = nativeReturn;
        t.frameOffset = frame;
        nativeFunctionCallDepth++;
        PROFILE_ENTER(gTagCallNative);
        ((ScriptNativeFunction)dromelPointer(nativeFunction))(nativeBlock);
        PROFILE_EXIT(gTagCallNative);
        nativeFunctionCallDepth--;
        // Compared before anything is read from or written to the record, which may by now
        // describe another thread.
        if (t.handle != handle)
            return eProcessTickCompleted;   // the native killed its own thread
        // The code and the message are shared by all threads, so both are cleared once they are
        // taken over; otherwise the next native call would seem to fail as well. The thread goes
        // back to the address of the call.
        if (nativeFunctionExceptionCode != 0) {
            error = *nativeFunctionExceptionMessage;
            result = (EProcessTickResult)nativeFunctionExceptionCode;
            nativeFunctionExceptionCode = 0;
            nativeFunctionExceptionMessage->empty();
            t.codeAddress = pc;
            return result;
        }
        // Read back from the record, not taken from the locals, so a native that changed either
        // one decides where the thread goes on.
        pc = t.codeAddress;
        frame = t.frameOffset;
        // A call made by a form was charged with its run; one made by the full decode jumped past
        // the count at its end and is charged here.
        if (!nativeCounted && --budget < 0)
            FAIL(eProcessTickTooManyInstructions, "Infinite loop.  (Missing idle() call?)");
        continue;

    fullDecode:
        // An entry can send control here with the address just past the code when the frame lies
        // outside its bounds. The next line would then read beyond the code.
        if (pc >= kDromelCodeWords)
            continue;   // the loop's checks fail it
        {   // The full decode: every instruction, every check.
        const u16 word = code[pc];
        const int extra = dromelExtraWords(word);
        if (pc + 1 + extra > kDromelCodeWords)
            FAIL(eProcessTickInvalidPointer, "Invalid code address %08X", pc);
        const u16* ex = &code[pc + 1];
        const s32 next = pc + 1 + extra;

        // The operands are resolved before the opcode is looked at. A stack
        // slot at least 12 bytes from the stack's end holds any width; other
        // stack slots and every address are checked against the opcode's
        // widths once it is known.
        bool check = false;
// Moves ex on by as many words as the mode uses, so the order of calls matters. Immediates fill a
// cleared cell, leaving zeros after the first word. A pointer mode adds a signed offset: a slot
// with 0x80001000 and the word 0xFFFC gives 0x80000FFC. A null pointer stays null whatever the
// offset, so the check on it cannot be dodged by adding one. Offsets are summed in 64 bits to keep
// a large one from wrapping into the stack.
#define RESOLVE(i)                                                                                                     \
    do {                                                                                                               \
        mode[i] = dromelOperandMode(word, i);                                                                          \
        switch (mode[i]) {                                                                                             \
        case eDromelModeZero:                                                                                          \
        case eDromelModeOne: {                                                                                         \
            const void* constant = mode[i] == eDromelModeZero ? (const void*)kZeroBlock : (const void*)kOneBlock;      \
            /* A write to a constant lands in the work word and is lost. */                                            \
            if (i == 0) {                                                                                              \
                memcpy(work[0], constant, 16);                                                                         \
                op[0] = work[0];                                                                                       \
            } else {                                                                                                   \
                op[i] = (u8*)constant;                                                                                 \
            }                                                                                                          \
            break;                                                                                                     \
        }                                                                                                              \
        case eDromelModeImmediate16:                                                                                   \
            memset(work[i], 0, 16);                                                                                    \
            storeInt(work[i], (s16)ex[0]);                                                                             \
            op[i] = work[i];                                                                                           \
            ex += 1;                                                                                                   \
            break;                                                                                                     \
        case eDromelModeImmediate32:                                                                                   \
            memset(work[i], 0, 16);                                                                                    \
            dromelStore(work[i], (u32)ex[0] << 16 | ex[1]);                                                            \
            op[i] = work[i];                                                                                           \
            ex += 2;                                                                                                   \
            break;                                                                                                     \
        case eDromelModeAbsolute:                                                                                      \
            op[i] = (u8*)dromelPointer((u32)ex[0] << 16 | ex[1]);                                                      \
            ex += 2;                                                                                                   \
            check = true;                                                                                              \
            break;                                                                                                     \
        default: {                                                                                                     \
            s64 offset = mode[i] == eDromelModeStack32 ? (s64)(s32)((u32)ex[0] << 16 | ex[1]) : (s64)(s16)ex[0];   \
            offset += frame;                                                                                           \
            /* The pointer slot of mode 7 must lie whole inside the stack. */                                          \
            int room = mode[i] == eDromelModeIndirect ? 4 : 1;                                                         \
            if (offset < 0)                                                                                            \
                FAIL(eProcessTickStackOverflow, "Stack underflow in %s operand", kOperandNames[i]);                    \
            if (offset + room > kDromelStackBytes)                                                                     \
                FAIL(eProcessTickStackOverflow, "Stack overflow in %s operand", kOperandNames[i]);                     \
            stackOffset[i] = (s32)offset;                                                                              \
            if (mode[i] == eDromelModeIndirect) {                                                                      \
                u32 pointer = dromelLoad(stack + offset);                                                              \
                op[i] = pointer ? (u8*)dromelPointer(pointer + (u32)(s32)(s16)ex[1]) : nullptr;                        \
                ex += 2;                                                                                               \
                check = true;                                                                                          \
            } else {                                                                                                   \
                op[i] = stack + offset;                                                                                \
                ex += mode[i] == eDromelModeStack32 ? 2 : 1;                                                           \
                check = check || offset > kDromelStackBytes - 12;                                                      \
            }                                                                                                          \
        }                                                                                                              \
        }                                                                                                              \
    } while (0)
        // Destination first, as the words are stored. With several bad operands, the first in this
        // order gives the error.
        RESOLVE(0);
        RESOLVE(1);
        RESOLVE(2);
#undef RESOLVE

        const int opcode = dromelOpcode(word);
        // Comes after the operands, so an instruction with both a bad operand and a bad opcode
        // reports the operand.
        if (opcode >= kDromelOpcodeCount || !kDromelOpcodes[opcode].mnemonic)
            FAIL(eProcessTickInvalidOpcode, "Invalid opcode %d", opcode);
        // DTR and CTR take their destination's address alone, under the null check.
        if (check || opcode == eDromelDTR || opcode == eDromelCTR) {
            const SDromelOpcodeInfo& info = kDromelOpcodes[opcode];
            for (int i = 0; i < 3; i++) {
                int use = info.use[i];
                if (use == eDromelUseNone)
                    continue;
                u32 address = dromelAddress(op[i]);
                if (use == eDromelUseAddress) {
                    // Addresses below 0x10000 count as null, which catches a null pointer that had
                    // a small offset added. Just the operands whose bit is set in checked are held
                    // to this; for the others the address is taken as it is.
                    if ((info.checked & (1 << i)) && address < 0x10000)
                        FAIL(eProcessTickInvalidPointer, "Invalid pointer in %s operand", kOperandNames[i]);
                    continue;
                }
                int bytes = dromelUseBytes(use);
                // The resolve step made certain of one byte; the whole width is tested now that
                // the opcode has told it. An immediate or a constant needs no test, since it lies
                // in a 16-byte cell.
                if (mode[i] == eDromelModeStack16 || mode[i] == eDromelModeStack32) {
                    if (stackOffset[i] + bytes > kDromelStackBytes)
                        FAIL(eProcessTickStackOverflow, "Stack overflow in %s operand", kOperandNames[i]);
                } else if ((mode[i] == eDromelModeAbsolute || mode[i] == eDromelModeIndirect) &&
                           !isKnownAddress(address, bytes)) {
                    FAIL(eProcessTickInvalidPointer, "Invalid pointer in %s operand", kOperandNames[i]);
                }
            }
        }

        {
            u8* d = op[0];
            const u8* a = op[1];
            const u8* b = op[2];
            // Becomes pc at the end, once the instruction has succeeded. A failure before that
            // leaves pc on the instruction itself.
            s32 target = next;
            // Results are built here and assigned afterwards, so the destination may also be one
            // of the sources. A text of the greatest length fits with its terminator.
            char text[kScriptMaxStringLength + 2];
            const char* sa;
            const char* sb;

#define STRING_OPERAND(var, i)                                                                                         \
    do {                                                                                                               \
        var = scriptStringText(dromelLoad(op[i]));                                                                     \
        if (!var)                                                                                                      \
            FAIL(eProcessTickInvalidPointer, "Invalid string in %s operand", kOperandNames[i]);                        \
    } while (0)
#define STORE_STRING(textValue)                                                                                        \
    do {                                                                                                               \
        if (!scriptStringAssign(d, textValue))                                                                         \
            FAIL(eProcessTickThreadError, "String too long or string memory full");                                    \
    } while (0)
// The range is tested when the jump is taken, so a branch with a bad target does no harm while its
// condition is false. The distance counts from the branch's first word.
#define BRANCH(condition)                                                                                              \
    do {                                                                                                               \
        if (condition) {                                                                                               \
            s64 jump = (s64)pc + loadInt(d);                                                                           \
            if (jump < 0 || jump >= kDromelCodeWords)                                                                  \
                FAIL(eProcessTickInvalidPointer, "Invalid code address %08X", (u32)jump);                              \
            target = (s32)jump;                                                                                        \
        }                                                                                                              \
    } while (0)

            // An instruction on strings holds the string pool once for all
            // its reads, copies and releases.
            const SDromelOpcodeInfo& uses = kDromelOpcodes[opcode];
            String::CPoolLock stringPool(uses.use[0] == eDromelUseString || uses.use[1] == eDromelUseString ||
                                         uses.use[2] == eDromelUseString);
            switch (opcode) {
            case eDromelRET: {
                // The record takes eight bytes, and the frame may have come from an earlier
                // record, so its range is not known here.
                if (frame < 0 || frame + 8 > kDromelStackBytes)
                    FAIL(eProcessTickStackOverflow, "Corrupt stack frame at offset %d", frame);
                s32 returnAddress = loadInt(stack + frame);
                s32 callerFrame = loadInt(stack + frame + 4);
                // The outermost record has a negative return address. The position is stored
                // before the release, and the locals must not be written back after it, hence the
                // direct return.
                if (returnAddress < 0) {
                    t.codeAddress = pc;
                    t.frameOffset = frame;
                    releaseThread(index);
                    return eProcessTickCompleted;
                }
                // Neither value is tested here: a bad address is caught at the top of the loop, a
                // bad frame where an operand or a record is next reached through it.
                frame = callerFrame;
                target = returnAddress;
                break;
            }
            case eDromelFRAME:
                // Checks for room and moves nothing; the frame itself changes in CALL and RET. The
                // sum is taken in 64 bits so that a large size cannot wrap.
                if ((s64)frame + loadInt(d) >= kDromelStackLimit)
                    FAIL(eProcessTickStackOverflow, "Stack overflow");
                break;
            case eDromelDTR:
            case eDromelDTRSTR: {
                u32 variable = dromelAddress(d);
                DromelDestructorStackEntry* entries;
                s32* count;
                // Variables at absolute addresses belong to the program and outlive a thread, so
                // their destructors stand in the program's list. All others stand in the thread's.
                bool isStatic = mode[0] == eDromelModeAbsolute;
                if (opcode == eDromelDTRSTR)
                    scriptStringRelease(d);
                if (isStatic) {
                    if (!t.program)
                        break;   // a thread without program records no static destructors
                    entries = t.program->staticDestructors;
                    count = &t.program->staticDestructorCount;
                } else {
                    entries = t.destructors;
                    count = &t.destructorCount;
                }
                // Variables must be destroyed in the reverse order of their construction. After A
                // and then B were registered, B has to go first; asking for A finds B on top and
                // fails.
                if (*count == 0 || entries[*count - 1].variable != variable) {
                    if (isStatic)
                        FAIL(eProcessTickThreadError, "Program %s destructor stack mismatch", t.program->name);
                    FAIL(eProcessTickThreadError, "Thread destructor stack mismatch");
                }
                // Copied and taken off the list before the destructor runs. If that destructor
                // touches the list, or the thread is torn down during it, the entry is no longer
                // there to be run again.
                DromelDestructorStackEntry entry = entries[--*count];
                if (opcode == eDromelDTR) {
                    t.codeAddress = pc;
                    t.frameOffset = frame;
                    // The call may kill the thread, so the record is current before it and the
                    // handle is compared after it. DTRSTR skips all this, as its string was
                    // released above.
                    destructVariable(entry);
                    if (t.handle != handle)
                        return eProcessTickCompleted;
                }
                break;
            }
            case eDromelTRY:
                // Two entries are pushed, so two must be free. Testing before the first push keeps
                // a half-written pair out of the list.
                if (t.destructorCount > kDromelThreadDestructors - 2)
                    FAIL(eProcessTickThreadError, "Thread destructor stack full.");
                // The pair borrows the entry's fields: variable holds a marker, destructor the
                // value. The handler is stored as an absolute address, so a TRY at 100 with a
                // distance of 40 stores 140.
                t.destructors[t.destructorCount++] = { kDromelTryHandlerMarker, (u32)(pc + loadInt(d)) };
                t.destructors[t.destructorCount++] = { kDromelTryFrameMarker, (u32)frame };
                break;
            case eDromelENDTRY: {
                int n = t.destructorCount;
                u32 handler = (u32)(pc + loadInt(d));
                // The pair must lie on top with this frame and this handler. Since the distance
                // counts from the ENDTRY, one at 130 needs 10 to name the handler 140 of the
                // example at TRY. A variable of the block whose destructor entry is still on top
                // fails here too.
                if (n < 2 || t.destructors[n - 1].variable != kDromelTryFrameMarker ||
                    t.destructors[n - 1].destructor != (u32)frame ||
                    t.destructors[n - 2].variable != kDromelTryHandlerMarker || t.destructors[n - 2].destructor != handler)
                    FAIL(eProcessTickThreadError, "Thread destructor stack mismatch on ENDTRY");
                t.destructorCount -= 2;
                break;
            }
            case eDromelMOVI: dromelStore(d, dromelLoad(a)); break;
            // Source and destination may overlap by a word or two, which memcpy does not allow.
            case eDromelMOVV: memmove(d, a, 12); break;
            case eDromelMOVS:
                STRING_OPERAND(sa, 1);
                STORE_STRING(sa);
                break;
            case eDromelFTOI: storeInt(d, floorToInt(loadFloat(a))); break;
            case eDromelITOF: storeFloat(d, (f32)loadInt(a)); break;
            case eDromelITOS:
                decimalText(loadInt(a), text);
                STORE_STRING(text);
                break;
            case eDromelFTOS:
                // Six significant digits at most: 1234567 becomes 1.23457e+06. The text may
                // therefore not give the same float back.
                snprintf(text, sizeof text, "%g", (double)loadFloat(a));
                STORE_STRING(text);
                break;
            case eDromelBTOS: STORE_STRING(loadBool(a) ? "true" : "false"); break;
            case eDromelVTOS: {
                SVec v = loadVector(a);
                snprintf(text, sizeof text, "{%g, %g, %g}", (double)v.v[0], (double)v.v[1], (double)v.v[2]);
                STORE_STRING(text);
                break;
            }
            // Stores where the operand is, not what it holds.
            case eDromelADDR: dromelStore(d, dromelAddress(a)); break;
            case eDromelADDI: storeInt(d, (s32)((u32)loadInt(a) + (u32)loadInt(b))); break;
            case eDromelADDF: storeFloat(d, loadFloat(a) + loadFloat(b)); break;
            case eDromelADDV: {
                // Both sources are copied out before the first component is written, since the
                // destination may overlap either of them.
                SVec x = loadVector(a), y = loadVector(b), r;
                for (int k = 0; k < 3; k++)
                    r.v[k] = x.v[k] + y.v[k];
                storeVector(d, r);
                break;
            }
            case eDromelADDS: {
                STRING_OPERAND(sa, 1);
                STRING_OPERAND(sb, 2);
                size_t la = strlen(sa), lb = strlen(sb);
                // Measured before anything is copied, as text has no room for more. The second
                // copy takes the terminator along with it.
                if (la + lb > kScriptMaxStringLength)
                    FAIL(eProcessTickThreadError, "String too long or string memory full");
                memcpy(text, sa, la);
                memcpy(text + la, sb, lb + 1);
                STORE_STRING(text);
                break;
            }
            case eDromelSUBI: storeInt(d, (s32)((u32)loadInt(a) - (u32)loadInt(b))); break;
            case eDromelSUBF: storeFloat(d, loadFloat(a) - loadFloat(b)); break;
            case eDromelSUBV: {
                SVec x = loadVector(a), y = loadVector(b), r;
                for (int k = 0; k < 3; k++)
                    r.v[k] = x.v[k] - y.v[k];
                storeVector(d, r);
                break;
            }
            case eDromelMULI: storeInt(d, (s32)((u32)loadInt(a) * (u32)loadInt(b))); break;
            case eDromelMULF: storeFloat(d, loadFloat(a) * loadFloat(b)); break;
            case eDromelMULVF: {
                SVec x = loadVector(a), r;
                f32 k = loadFloat(b);
                for (int c = 0; c < 3; c++)
                    r.v[c] = x.v[c] * k;
                storeVector(d, r);
                break;
            }
            case eDromelDOTV: {
                SVec x = loadVector(a), y = loadVector(b);
                storeFloat(d, x.v[0] * y.v[0] + x.v[1] * y.v[1] + x.v[2] * y.v[2]);
                break;
            }
            case eDromelDIVI: {
                s32 x = loadInt(a), y = loadInt(b);
                if (y == 0)
                    FAIL(eProcessTickDivideByZero, "Divide by zero");
                // The one quotient that does not fit wraps, as the sum and product do.
                storeInt(d, (x == (s32)0x80000000u && y == -1) ? x : x / y);
                break;
            }
            case eDromelDIVF: {
                f32 y = loadFloat(b);
                if (y == 0.0f)
                    FAIL(eProcessTickDivideByZero, "Divide by zero");
                storeFloat(d, loadFloat(a) / y);
                break;
            }
            case eDromelDIVVF: {
                f32 y = loadFloat(b);
                if (y == 0.0f)
                    FAIL(eProcessTickDivideByZero, "Divide by zero");
                // Multiplies by one reciprocal, which can differ in the last bit from dividing
                // each component. Replacing it by three divisions would change results.
                f32 k = 1.0f / y;
                SVec x = loadVector(a), r;
                for (int c = 0; c < 3; c++)
                    r.v[c] = x.v[c] * k;
                storeVector(d, r);
                break;
            }
            case eDromelMODI: {
                s32 y = loadInt(b);
                if (y == 0)
                    FAIL(eProcessTickDivideByZero, "Divide by zero");
                storeInt(d, moduloInt(loadInt(a), y));
                break;
            }
            case eDromelMODF: {
                f32 x = loadFloat(a), y = loadFloat(b);
                if (y == 0.0f)
                    FAIL(eProcessTickDivideByZero, "Divide by zero");
                // Takes the divisor's sign, unlike MODI: 7 by -3 gives 7 + 3 * -3 = -2 here and 1
                // there, while -1 by 3 gives 2 in both.
                storeFloat(d, x - y * mathFloor(x / y));
                break;
            }
            case eDromelBLTI: BRANCH(loadInt(a) < loadInt(b)); break;
            case eDromelBLTF: BRANCH(loadFloat(a) < loadFloat(b)); break;
            case eDromelBLEI: BRANCH(loadInt(a) <= loadInt(b)); break;
            case eDromelBLEF: BRANCH(loadFloat(a) <= loadFloat(b)); break;
            case eDromelBEQI: BRANCH(loadInt(a) == loadInt(b)); break;
            case eDromelBEQF: BRANCH(loadFloat(a) == loadFloat(b)); break;
            case eDromelBEQV: BRANCH(vectorsEqual(loadVector(a), loadVector(b))); break;
            case eDromelBEQS:
                STRING_OPERAND(sa, 1);
                STRING_OPERAND(sb, 2);
                BRANCH(stringsEqual(sa, sb));
                break;
            case eDromelBEQB: BRANCH(loadBool(a) == loadBool(b)); break;
            case eDromelBNEI: BRANCH(loadInt(a) != loadInt(b)); break;
            case eDromelBNEF: BRANCH(loadFloat(a) != loadFloat(b)); break;
            case eDromelBNEV: BRANCH(!vectorsEqual(loadVector(a), loadVector(b))); break;
            case eDromelBNES:
                STRING_OPERAND(sa, 1);
                STRING_OPERAND(sb, 2);
                BRANCH(!stringsEqual(sa, sb));
                break;
            case eDromelBNEB: BRANCH(loadBool(a) != loadBool(b)); break;
            case eDromelLTI: storeInt(d, loadInt(a) < loadInt(b)); break;
            case eDromelLTF: storeInt(d, loadFloat(a) < loadFloat(b)); break;
            case eDromelLEI: storeInt(d, loadInt(a) <= loadInt(b)); break;
            case eDromelLEF: storeInt(d, loadFloat(a) <= loadFloat(b)); break;
            case eDromelEQI: storeInt(d, loadInt(a) == loadInt(b)); break;
            case eDromelEQF: storeInt(d, loadFloat(a) == loadFloat(b)); break;
            case eDromelEQV: storeInt(d, vectorsEqual(loadVector(a), loadVector(b))); break;
            case eDromelEQS:
                STRING_OPERAND(sa, 1);
                STRING_OPERAND(sb, 2);
                storeInt(d, stringsEqual(sa, sb));
                break;
            case eDromelEQB: storeInt(d, loadBool(a) == loadBool(b)); break;
            case eDromelNEI: storeInt(d, loadInt(a) != loadInt(b)); break;
            case eDromelNEF: storeInt(d, loadFloat(a) != loadFloat(b)); break;
            case eDromelNEV: storeInt(d, !vectorsEqual(loadVector(a), loadVector(b))); break;
            case eDromelNES:
                STRING_OPERAND(sa, 1);
                STRING_OPERAND(sb, 2);
                storeInt(d, !stringsEqual(sa, sb));
                break;
            case eDromelNEB: storeInt(d, loadBool(a) != loadBool(b)); break;
            case eDromelCALL: {
                u32 function = dromelLoad(d);
                if (function == 0)
                    FAIL(eProcessTickInvalidPointer, "Call of NULL function");
                if (function <= 0x10000) {
                    // Summed in 64 bits, so an offset that would wrap an int is seen as out of
                    // range. The limits are those that decoding turns into frame bounds for the
                    // form.
                    s64 newFrame = (s64)frame + loadInt(a);
                    if (newFrame < 0 || newFrame >= kDromelStackLimit)
                        FAIL(eProcessTickStackOverflow, "Stack overflow calling VM function");
                    storeInt(stack + newFrame, next);
                    storeInt(stack + newFrame + 4, frame);
                    frame = (s32)newFrame;
                    target = (s32)function;
                    break;
                }
                int blockBytes = 0;
                if (!isCallableNative(function, &blockBytes))
                    FAIL(eProcessTickInvalidPointer, "Call of %08X, which is not an exported native function", function);
                s32 argumentOffset = loadInt(b);
                void* block = nullptr;
                if (argumentOffset >= 0) {
                    // The start must lie below the stack limit and the whole block inside the
                    // stack, as the native reads its arguments straight from there.
                    s64 at = (s64)frame + argumentOffset;
                    if (at < 0 || at >= kDromelStackLimit || at + blockBytes > kDromelStackBytes)
                        FAIL(eProcessTickStackOverflow, "Stack overflow calling native function");
                    block = stack + at;
                } else if (blockBytes > 0) {
                    FAIL(eProcessTickInvalidPointer, "Native function %08X called without its arguments", function);
                }
                nativeFunction = function;
                nativeBlock = block;
                nativeReturn = next;
                // The jump below skips the count at the end of the loop, so the shared call code
                // has to charge this instruction.
                nativeCounted = false;
                goto callNative;
            }
            case eDromelCTR:
            case eDromelCTRSTR: {
                u32 destructor;
                if (opcode == eDromelCTRSTR) {
                    destructor = dromelAddress((const void*)&DromelVirtualMachine::stringDestructor);
                } else {
                    destructor = dromelLoad(b);
                    // Checked at registration, when the faulty instruction is still current, and
                    // not when the destructor runs. As in CALL, values up to 0x10000 are script
                    // addresses and need no lookup.
                    if (destructor == 0 || (destructor > 0x10000 && !isCallableNative(destructor, nullptr)))
                        FAIL(eProcessTickInvalidPointer, "Invalid destructor %08X for CTR", destructor);
                }
                DromelDestructorStackEntry entry = { dromelAddress(d), destructor };
                if (mode[0] == eDromelModeAbsolute) {
                    DromelProgram* program = t.program;
                    // A thread without a program records nothing for a static variable, and DTR
                    // likewise looks for nothing then, so the two stay matched.
                    if (program) {
                        if (program->staticDestructorCount >= kDromelProgramDestructors)
                            FAIL(eProcessTickThreadError,
                                 "Program %s destructor stack full.  Too many statically-allocated variables",
                                 program->name);
                        program->staticDestructors[program->staticDestructorCount++] = entry;
                    }
                } else {
                    // The first source names the thread that is to own the variable: 0 for this
                    // one, otherwise a handle. A thread can thus register a destructor in the list
                    // of another, for instance one it has just allocated.
                    s32 owner = loadInt(a);
                    int ownerIndex = owner == 0 ? index : findThreadByHandle((u32)owner);
                    if (ownerIndex < 0)
                        FAIL(eProcessTickThreadError, "Invalid thread handle %d for CTR", owner);
                    DromelThread& o = threadList[ownerIndex];
                    if (o.destructorCount >= kDromelThreadDestructors)
                        FAIL(eProcessTickThreadError, "Thread destructor stack full.");
                    o.destructors[o.destructorCount++] = entry;
                }
                // Comes last, so a full list leaves the variable untouched. The word is
                // overwritten without releasing an old value, since a variable under construction
                // holds none.
                if (opcode == eDromelCTRSTR)
                    dromelStore(d, dromelAddress(String::fastEmptyString));
                break;
            }
            case eDromelCAST: {
                u32 entity = dromelLoad(a);
                u32 cast = 0;
                // The order matters: the entity is proved live before a method is called on it. A
                // null, a dead entity or one of another type gives 0 and is no error.
                if (entity && isLiveEntity(entity) && ((CEntity*)dromelPointer(entity))->isOfTypeHash(dromelLoad(b)))
                    cast = entity;
                dromelStore(d, cast);
                break;
            }
            case eDromelALLOCTHREAD: {
                DynamicString why;
                int created = createThread(loadInt(a), loadInt(b), t.program, why);
                if (created < 0)
                    FAIL(eProcessTickThreadError, "ALLOCTHREAD failed.  %s", (const char*)why);
                // The destination is two words, the new thread's handle and then the address of
                // its stack, through which the creating script can reach it.
                dromelStore(d, threadList[created].handle);
                dromelStore(d + 4, dromelAddress(threadList[created].stack));
                break;
            }
            default:
                // An opcode can have an entry in the opcode table and still no case here; it ends
                // as an invalid opcode as well.
                FAIL(eProcessTickInvalidOpcode, "Invalid opcode %d", opcode);
            }
            pc = target;
        }
        }
        // A budget of 1 lets one instruction through, bringing it to 0, and stops at the second.
        // Near the limit ENTER sends each instruction here, so forms and full decode stop after
        // the same number.
        if (--budget < 0)
            goto tooMany;
    }

tooMany:
    FAIL(eProcessTickTooManyInstructions, "Infinite loop.  (Missing idle() call?)");

stop:
    // A failure leaves the failing instruction current.
    if (t.handle == handle) {
        t.codeAddress = pc;
        t.frameOffset = frame;
    }
    return result;
#undef FAIL
#undef STRING_OPERAND
#undef STORE_STRING
#undef BRANCH
}
