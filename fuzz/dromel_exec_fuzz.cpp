// Runs fuzzed code words in the script machine. The bytes, as big-endian
// 16-bit words, become the code of a program (each instruction word takes
// the extra words its operand modes need, zeros when the bytes end) after a
// prologue that leaves the addresses of every exported native function in
// the stack slots from [fp+8] on, so that the words can call them. The
// program loads through the machine's own loader; its initialisation runs
// the words once, then a thread runs them for a few frames. Every run is
// bounded by the machine's instruction limit; nothing may crash, and
// unloading must leave the machine as it was.

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dromel_fuzz_support.h"
#include "framework/dromel_isa.h"

namespace {

std::string gProgramPath;
int gBaselineExports;
std::vector<u32> gNatives;

void setUp()
{
    if (!gProgramPath.empty())
        return;
    gProgramPath = startScriptMachineForFuzzing("fz");
    gBaselineExports = DromelVirtualMachine::getExportCount();
    for (int i = 0; i < gBaselineExports; i++) {
        const DromelExport& e = DromelVirtualMachine::getExport(i);
        if (e.kind == DromelExport::eNative)
            gNatives.push_back((u32)e.value);
    }
}

void appendLine(std::string& text, int address, const u16* words, int count)
{
    char line[96];
    int n = snprintf(line, sizeof line, "%x : %04x", address, words[0]);
    for (int i = 1; i < count; i++)
        n += snprintf(line + n, sizeof line - n, " %04x", words[i]);
    text += line;
    text += '\n';
}

std::string programText(const u8* data, size_t size)
{
    std::string code;
    int address = 0;
    // MOVI [fp+8+4k], native k
    for (size_t k = 0; k < gNatives.size(); k++) {
        u16 words[4] = { dromelInstruction(eDromelMOVI, eDromelModeStack16, eDromelModeImmediate32, 0),
                         (u16)(8 + 4 * k), (u16)(gNatives[k] >> 16), (u16)gNatives[k] };
        appendLine(code, address, words, 4);
        address += 4;
    }
    std::vector<u16> fuzzed;
    for (size_t i = 0; i + 1 < size; i += 2)
        fuzzed.push_back((u16)(data[i] << 8 | data[i + 1]));
    size_t at = 0;
    while (at < fuzzed.size() && address < 30000) {
        u16 words[7] = {};
        words[0] = fuzzed[at++];
        int count = 1 + dromelExtraWords(words[0]);
        for (int i = 1; i < count; i++)
            words[i] = at < fuzzed.size() ? fuzzed[at++] : 0;
        appendLine(code, address, words, count);
        address += count;
    }
    u16 ret = 0;
    appendLine(code, address, &ret, 1);
    address += 1;
    return "1\n64\n" + std::to_string(address) +
           "\nBEGIN STRINGS\n0 \"Fuzz\"\n4 \"with // slashes\"\nEND STRINGS\n"
           "BEGIN EXPORTS\nC 0 \"void __fz_init()\"\nC 0 \"void main()\"\nD 8 \"int gFuzz\"\nEND EXPORTS\n"
           "BEGIN CODE\n" +
           code + "END CODE\nEND PROGRAM\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    setUp();   // first, so that what it keeps does not take the heap holes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUp();
    std::string text = programText(data, size);
    writeFuzzFile(gProgramPath, text.data(), text.size());
    DynamicString error;
    DromelProgram* program = DromelVirtualMachine::createProgram("fz", nullptr, error);
    if (!program)
        abort();
    program->load(error);
    if (DromelVirtualMachine::createThread("void main()", 0, program, error) >= 0) {
        for (int frame = 0; frame < 3; frame++) {
            DromelVirtualMachine::beginTick(1.0f / 30.0f);
            if (DromelVirtualMachine::processTick(error) < 0)
                DromelVirtualMachine::killThread(DromelVirtualMachine::getCurrentThreadIndex());
        }
    }
    DromelVirtualMachine::killAllThreads();
    DromelVirtualMachine::unloadAllUserPrograms();
    if (DromelVirtualMachine::getExportCount() != gBaselineExports)
        abort();
    return 0;
}
