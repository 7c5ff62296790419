#include "support/test_support.h"

#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/memory/profile.h"

int profileTagEntriesWhile(const char* name, const std::function<void()>& work)
{
    // Two libraries may each keep a tag of the name (the order a program
    // registers them in is its link order's): each one counts.
    std::vector<u32> entries;
    for (ProfileTag* t = profileTagListFirst; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            entries.push_back((u32)(t->index | kProfileEnter));
    EXPECT_FALSE(entries.empty()) << name;
    PROFILE_RESET();
    PROFILE_START();
    work();
    PROFILE_STOP();
    int n = 0;
    for (int i = 0; i < bufferInfo; i++)
        n += std::find(entries.begin(), entries.end(), eventBuf[i].code) != entries.end();
    PROFILE_RESET();
    return n;
}
