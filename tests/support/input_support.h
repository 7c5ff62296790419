// Driving the host input records from tests with the input script language.
#pragma once

// Applies one script line (e.g. "remote press a") to the input records at
// once; a line that does not parse fails the test.
void inputLine(const char* line);

// Loads a script of timed lines to be played from now on; a script that does
// not load fails the test.
void inputScript(const char* text);
