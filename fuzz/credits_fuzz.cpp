// Feeds the credits reader arbitrary text ("data\credits.txt"): at most 1024
// lines of at most 255 characters are kept, each as read, and the markup of
// each gives a text inside its line in one of the two colours.

#include <string.h>

#include "core/io/woxstream_memory.h"
#include "fuzz_support.h"
#include "ui/menu.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    CInStreamMemory in(data, (int)size);
    char* lines[CMenuController::kMaxCreditLines] = {};
    const int count = CMenuController::readCreditLines(in, lines);
    checkFuzzRule(count >= 0 && count <= CMenuController::kMaxCreditLines, "credits", "at most 1024 lines");
    for (int i = 0; i < count; i++) {
        const size_t length = strlen(lines[i]);
        checkFuzzRule(length < CMenuController::kCreditLineSize, "credits", "a line keeps at most 255 characters");
        u32 colour = 0;
        const char* text = creditLineText(lines[i], &colour);
        checkFuzzRule(text >= lines[i] && text <= lines[i] + length, "credits", "the text is inside its line");
        checkFuzzRule(colour == 0xFF808080u || colour == 0xFFFFFF00u, "credits", "grey or yellow");
    }
    CMenuController::freeCreditLines(lines, count);
    return 0;
}
