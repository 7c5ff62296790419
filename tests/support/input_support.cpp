/*
 * Feeds input script text to the host input records, where a parse error fails the test and leaves
 * the event unapplied.
 */
#include "support/input_support.h"

#include <gtest/gtest.h>

#include "console/host_input.h"

void inputLine(const char* line)
{
    SHostInputEvent e;
    char error[128];
    ASSERT_TRUE(hostInputParseEvent(line, &e, error, sizeof error)) << line << ": " << error;
    hostInputApply(e);
}

void inputScript(const char* text)
{
    char error[256];
    ASSERT_TRUE(hostInputLoadScriptText(text, error, sizeof error)) << error;
}
