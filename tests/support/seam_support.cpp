/*
 * Wraps an install function in a GoogleTest environment, whose SetUp runs before the first test.
 */
#include "support/seam_support.h"

#include <gtest/gtest.h>

namespace {

class CSeamInstallation : public testing::Environment {
public:
    explicit CSeamInstallation(void (*install)()) : install(install) {}
    void SetUp() override { install(); }

private:
    void (*install)();
};

} // namespace

bool installSeamsBeforeTests(void (*install)())
{
    // GoogleTest takes ownership of the environment, so it must not be deleted here.
    testing::AddGlobalTestEnvironment(new CSeamInstallation(install));
    // The constant result lets a namespace-scope variable's initialiser make the call before main
    // starts the tests.
    return true;
}
