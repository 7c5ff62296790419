/*
 * Sets a test body's orientation and checks a trace of numbers against its golden file. The check
 * walks both texts line by line and, within a line, number by number, so spacing doesn't matter
 * but the count of lines and numbers does. The first mismatch ends it.
 */
#include "support/joint_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "physics/core/math_and_rotation.h"
#include "support/golden_support.h"

void jointTestSetQuaternion(phBody* body, const float* q)
{
    memcpy(body->quaternion, q, 4 * sizeof(float));
    // The body holds its orientation both as a quaternion and as a matrix. Normalising comes
    // first, so that the matrix is made from a unit quaternion and doesn't scale.
    Normalize4(body->quaternion);
    phQtoR(body->quaternion, body->rotation);
}

void expectGoldenTrace(const char* testSource, const char* name, const std::string& trace, float tolerance)
{
    const std::string source = testSourcePath(testSource);
    const std::string path = source.substr(0, source.find_last_of('/')) + "/golden/" + name;
    if (goldenUpdateRequested()) {
        std::ofstream out(path, std::ios::binary);
        out << trace;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden trace " << path << " (RUVU_UPDATE_GOLDEN=1 writes it)";
    std::stringstream expectedText;
    expectedText << in.rdbuf();
    std::istringstream expectedLines(expectedText.str()), actualLines(trace);
    std::string expected, actual;
    int line = 0;
    for (;;) {
        const bool moreExpected = (bool)std::getline(expectedLines, expected);
        const bool moreActual = (bool)std::getline(actualLines, actual);
        line++;
        // Both texts are advanced before this test, so it fails at the first line that only one of
        // them has.
        ASSERT_EQ(moreExpected, moreActual) << name << ": the traces differ in length at line " << line;
        if (!moreExpected)
            return;
        std::istringstream e(expected), a(actual);
        double x, y;
        int column = 0;
        for (;;) {
            const bool haveX = (bool)(e >> x);
            const bool haveY = (bool)(a >> y);
            column++;
            // Both lines must run out at the same column: "1 2 3" against "1 2" fails at column 3.
            ASSERT_EQ(haveX, haveY) << name << " line " << line << ": " << actual << "\nexpected: " << expected;
            if (!haveX)
                break;
            ASSERT_NEAR(x, y, tolerance) << name << " line " << line << " column " << column << ": " << actual
                                         << "\nexpected: " << expected;
        }
    }
}
