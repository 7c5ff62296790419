// Error texts of the framework's readers: formatted into the caller's
// String and cut where they do not fit, never stopping the program, since
// names and nested reasons come from the files being read.
#pragma once

class String;

void setErrorText(String& error, const char* format, ...) __attribute__((format(printf, 2, 3)));
