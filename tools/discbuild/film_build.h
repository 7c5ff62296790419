// The disc builder's film converter. A film source is a small text file,
// "NAME.film", that becomes the film "NAME.thp" beside it on the disc:
//
//     width = 160          pixels (default 160)
//     height = 120         pixels (default 120)
//     rate = 30            frames per second (default 30)
//     frames = 30          frames of the drawn pattern (default 30)
//     quality = 85         JPEG quality 1..100 (default 85)
//     tone = 440           a stereo sine of that many Hz; 0 or absent: silent
//     pictures = logo      a folder (beside the source) of PNG frames, taken
//                          in name order; without it a moving pattern is drawn
//
// Lines beginning with '#' and blank lines are skipped.
#pragma once

// True for a name that ends in ".film" (any letter case).
bool isFilmSource(const char* name);
// Converts the source file into a film file; false with the reason.
bool buildFilm(const char* sourcePath, const char* filmPath, char* error, int errorSize);
