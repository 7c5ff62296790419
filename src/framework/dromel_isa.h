// The script machine's instruction word and its 66 opcodes, shared by the
// machine and the disc builder's assembler.
//
// An instruction is one 16-bit word: bits 0-6 the opcode, bits 7-9 the
// destination's operand mode, 10-12 the first source's, 13-15 the second
// source's. Each operand's extra words follow in the order destination,
// first source, second source; a 32-bit value takes two words, the high word
// first.
#pragma once

#include "console/types.h"

enum EDromelOperandMode {
    eDromelModeZero = 0,       // 16 read-only zero bytes
    eDromelModeOne = 1,        // the read-only integer 1
    eDromelModeImmediate16 = 2,// a signed 16-bit immediate
    eDromelModeStack16 = 3,    // frame offset + a signed 16-bit offset
    eDromelModeImmediate32 = 4,
    eDromelModeAbsolute = 5,   // a 32-bit address
    eDromelModeStack32 = 6,    // frame offset + a 32-bit offset
    eDromelModeIndirect = 7,   // [16-bit frame offset of a pointer slot] + 16-bit offset
};

enum EDromelOpcode {
    eDromelRET = 0, eDromelFRAME = 1, eDromelDTR = 3, eDromelDTRSTR = 4, eDromelTRY = 5,
    eDromelMOVI = 6, eDromelMOVV = 7, eDromelMOVS = 8, eDromelFTOI = 9, eDromelITOF = 10,
    eDromelITOS = 11, eDromelFTOS = 12, eDromelBTOS = 13, eDromelVTOS = 14, eDromelADDR = 15,
    eDromelENDTRY = 16, eDromelADDI = 17, eDromelADDF = 18, eDromelADDV = 19, eDromelADDS = 20,
    eDromelSUBI = 21, eDromelSUBF = 22, eDromelSUBV = 23, eDromelMULI = 24, eDromelMULF = 25,
    eDromelMULVF = 26, eDromelDOTV = 27, eDromelDIVI = 28, eDromelDIVF = 29, eDromelDIVVF = 30,
    eDromelMODI = 31, eDromelMODF = 32, eDromelBLTI = 33, eDromelBLTF = 34, eDromelBLEI = 35,
    eDromelBLEF = 36, eDromelBEQI = 37, eDromelBEQF = 38, eDromelBEQV = 39, eDromelBEQS = 40,
    eDromelBEQB = 41, eDromelBNEI = 42, eDromelBNEF = 43, eDromelBNEV = 44, eDromelBNES = 45,
    eDromelBNEB = 46, eDromelLTI = 47, eDromelLTF = 48, eDromelLEI = 49, eDromelLEF = 50,
    eDromelEQI = 51, eDromelEQF = 52, eDromelEQV = 53, eDromelEQS = 54, eDromelEQB = 55,
    eDromelNEI = 56, eDromelNEF = 57, eDromelNEV = 58, eDromelNES = 59, eDromelNEB = 60,
    eDromelCALL = 61, eDromelCTR = 62, eDromelCTRSTR = 63, eDromelCAST = 64, eDromelALLOCTHREAD = 65,
    kDromelOpcodeCount = 66,
};

// How an opcode uses one operand: what the location holds, so how many
// bytes are read or written there.
enum EDromelOperandUse {
    eDromelUseNone = 0,     // not used (written as mode 0)
    eDromelUseWord = 1,     // 4 bytes: int, float, bool, pointer, handle
    eDromelUseVector = 2,   // 12 bytes
    eDromelUseString = 3,   // a string slot (4 bytes)
    eDromelUsePair = 4,     // two 32-bit values (ALLOCTHREAD's destination)
    eDromelUseAddress = 5,  // only the operand's address is taken
};

struct SDromelOpcodeInfo {
    const char* mnemonic;   // null: an invalid opcode
    u8 use[3];              // EDromelOperandUse of destination, first and second source
    u8 checked;             // operands under the null-pointer check: 1 d, 2 s1, 4 s2
};

extern const SDromelOpcodeInfo kDromelOpcodes[kDromelOpcodeCount];

inline int dromelOpcode(u16 word) { return word & 0x7F; }
inline int dromelOperandMode(u16 word, int operand) { return (word >> (7 + 3 * operand)) & 7; }
inline int dromelModeWords(int mode) { return mode < 2 ? 0 : mode < 4 ? 1 : 2; }
inline int dromelExtraWords(u16 word)
{
    return dromelModeWords(dromelOperandMode(word, 0)) + dromelModeWords(dromelOperandMode(word, 1)) +
           dromelModeWords(dromelOperandMode(word, 2));
}
inline u16 dromelInstruction(int opcode, int destMode, int src1Mode, int src2Mode)
{
    return (u16)(opcode | destMode << 7 | src1Mode << 10 | src2Mode << 13);
}
// The bytes an operand use reads or writes.
inline int dromelUseBytes(int use)
{
    static const u8 kBytes[] = { 0, 4, 12, 4, 8, 0 };
    return kBytes[use];
}
