// What the film reader and the film writer share inside the console layer:
// the reason reporting of their checks and the JPEG library's error hook.
// Not for other callers; thp_film.h is the film's interface.
#pragma once

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>

// Writes the formatted reason when the caller gave room for one, and answers
// false so a check can end with `return thpFail(...)`.
bool thpFail(char* reason, int reasonSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The JPEG library reports an error by calling a function that must not
// return. thpJpegErrorExit keeps the library's message and leaves through
// longjmp(jump, 1) back to the setjmp of whoever set manager.error_exit to
// it; between the two lie only the library's C frames and plain locals.
struct SThpJpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void thpJpegErrorExit(j_common_ptr info);
