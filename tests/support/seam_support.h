// A test program's seams (core/seam.h): the installations of the libraries
// the program links, run before its first test as the program's start runs
// them, so that the code under test meets the seams the game gives it.
// Each test folder names its installations once:
//     const bool kSeamsInstalled = installSeamsBeforeTests([] { installPlatformSeams(); });
#pragma once

bool installSeamsBeforeTests(void (*install)());
