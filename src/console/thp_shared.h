// What the film reader and the film writer share inside the console layer:
// the reason reporting of their checks and the JPEG library's error hook.
// Not for other callers; thp_film.h is the film's interface.
#pragma once

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>

#include "console/types.h"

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

// One RGB row of a 4:2:0 YCbCr picture of the given width (thp_rows.cpp):
// luma is the row's luma; cb[0] and cr[0] the chroma row it lies on, cb[1]
// and cr[1] the chroma row beside it (above for an even row, below for an
// odd one, the same row at the picture's top and bottom). The chroma rows
// hold (width + 1) / 2 samples; sums is room for width + 6 values. The
// result is the JPEG library's smooth upsampling and RGB conversion, bit
// for bit.
void thpYccRowToRgb(const u8* luma, const u8* const cb[2], const u8* const cr[2], u32 width, s16* sums,
                    u8* rgb);
// True where the host's vector lanes do that work; the plain loops, taken
// elsewhere, give the same bytes (clearing it runs them, for the tests).
extern bool gThpRowLanes;
