// The disc builder's script assembler. An assembly source "NAME.dasm"
// becomes the script program "NAME.dromel" beside it on the disc (the text
// form the script machine loads; framework/dromel.h). The program is named
// after the file, so it must hold "void __NAME_init()".
//
// One item a line; ';' or "//" outside quotes starts a comment.
//
//     var count 4 "int gCount"     data: a name, a size in bytes and, when
//                                  given, the declaration it is exported as
//     func "void main()"           a function starting here, exported
//     loop:                        a label
//     ADDI [count], [count], one   an instruction: mnemonic, then operands
//     JMP loop                     BEQI loop, zero, zero
//     assume S "sizeof(Vector)" 12 the loaded program checks the export
//     export I 3 "EMode eModeC"    an export of this program (kind, value, symbol)
//
// Mnemonics are the machine's (RET, FRAME, MOVI, ... ALLOCTHREAD), in any
// case; an instruction takes as many operands as its opcode uses, in the
// order destination, first source, second source (a branch's destination is
// its target; CALL takes the function, the frame advance of a script call
// and the argument offset of a native call, -1 for no block). Operands:
//
//     zero  one                  the constants (modes 0 and 1)
//     12  -3  0x7F  1.5  -2e3    an immediate; an integer that fits 16 bits
//                                is short, a number with a point or an
//                                exponent is a float
//     "text"                     a string constant of the program (escapes
//                                \t \n \" \' \\)
//     [fp+8]  [fp-4]  [fp]       a stack slot of the frame
//     [[fp+8]+4]                 through the pointer in a stack slot, plus an
//     [[fp+8]+member("float Vector::y")]   offset or a member's offset
//     [count]  [count+4]         a variable of the program
//     [global("float kHugeFloat")]   an exported variable
//     loop                       a label: the jump from this instruction
//     code("void main()")        a script function's code address
//     native("void idle()")      a native function (the declaration may keep
//                                its parameter names: it is normalised)
//     native("Vector CActorBase::getPos()")   a member native: its argument
//                                block holds the results, then the object,
//                                then the arguments
//     member("...")  sizeof("Vector")  enum("ETextAlignX eTextAlignX_Left")
//                                a member offset, class size, enumeration value
//     classhash("CProp")         an entity class's name hash (CAST's second source)
//
// Symbols a program uses are patched in by the loader (its fixups); every
// malformed line is refused with its line number.
#pragma once

#include <string>

// The ".dromel" text of an assembly source for the program of that name;
// false with the reason.
bool assembleDromel(const std::string& source, const std::string& programName, std::string& program,
                    std::string& error);

// The disc builder's converter: reads sourcePath, gives the program's text
// and renames discName from ".dasm" to ".dromel".
bool buildDromelSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
