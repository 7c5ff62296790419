#include "support/test_support.h"

#include <string.h>

#include <gtest/gtest.h>

#include "core/memory/profile.h"

int profileTagEntriesWhile(const char* name, const std::function<void()>& work)
{
    int tag = -1;
    for (ProfileTag* t = profileTagListFirst; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            tag = t->index;
    EXPECT_GE(tag, 0) << name;
    PROFILE_RESET();
    PROFILE_START();
    work();
    PROFILE_STOP();
    int n = 0;
    for (int i = 0; i < bufferInfo; i++)
        n += eventBuf[i].code == (u32)(tag | kProfileEnter);
    PROFILE_RESET();
    return n;
}
