// Feeds arbitrary bytes, unchanged, to the input script reader as the file
// the "--input" option names, then runs the script's events that are due at
// once and over a few frames. A script is taken whole or refused with a
// message naming its line. Every line the command reader takes is written
// back in the script's words, and what is written reads back to the same
// line again.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "console/host.h"
#include "console/host_input.h"
#include "fuzz_support.h"

namespace {

std::string gScriptPath;

// The command reader and writer agree: a written event reads back and is
// written the same way.
void checkRoundTrip(const char* line)
{
    SHostInputEvent event;
    char error[200];
    if (!hostInputParseEvent(line, &event, error, sizeof error)) {
        if (!error[0])
            abort();   // every refusal says why
        return;
    }
    char written[300], again[300];
    SHostInputEvent back;
    if (!hostInputFormatEvent(event, written, sizeof written))
        abort();
    if (!hostInputParseEvent(written, &back, error, sizeof error))
        abort();
    if (!hostInputFormatEvent(back, again, sizeof again) || strcmp(written, again) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    hostOptions().frameLimit = 0;   // counting frames must not press the power button
    gScriptPath = fuzzDirectory() + "/input.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    writeFuzzFile(gScriptPath, data, size);
    char error[300] = "";
    if (hostInputLoadScriptFile(gScriptPath.c_str(), error, sizeof error)) {
        for (int frame = 0; frame < 4 && hostInputScriptPending(); frame++) {
            hostInputUpdate();
            hostCountFrame();
        }
    } else if (!error[0]) {
        abort();   // every refusal says why
    }
    hostInputReset();

    // Each line alone through the command reader.
    std::string text((const char*)data, size);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.size() < 256 && line.find('\0') == std::string::npos && line.find('@') != 0)
            checkRoundTrip(line.c_str());
        at = end + 1;
    }
    return 0;
}
