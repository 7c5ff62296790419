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
//                          in name order
//
// Without pictures a film is composed from artwork, frame by frame, when it
// names a background or a layer, and is a moving test pattern otherwise:
//
//     background = R G B [R G B]    the frame's colour, or a gradient from
//                          the top colour to the bottom one (0..255)
//     layer = logo.art/mark.png     a picture with alpha, beside the source,
//                          drawn over the background and the layers before it
//     key = T X Y SCALE OPACITY [TURN]
//                          the last layer at T seconds: its centre X, Y in
//                          the film's pixels (from the top left), its size
//                          times SCALE, its opacity 0..1 and its turn in
//                          degrees (clockwise). Between keys the layer eases
//                          (slow out, slow in); before its first key and after
//                          its last it holds them. A layer needs a key; its
//                          keys come in time order
//     fade = IN OUT        seconds of fading up from black at the start and
//                          down to black at the end (default none)
//     note = T HZ SECONDS [LOUDNESS]
//                          a struck bell note: it starts at T seconds and
//                          dies away over SECONDS; LOUDNESS 0..1 (default
//                          0.5). Notes and a tone add up
//
// A folder whose name ends in ".art" holds a film's pictures: the disc
// builder does not copy it onto the disc. Lines beginning with '#' and
// blank lines are skipped.
#pragma once

// True for a name that ends in ".film" (any letter case).
bool isFilmSource(const char* name);
// Converts the source file into a film file; false with the reason.
bool buildFilm(const char* sourcePath, const char* filmPath, char* error, int errorSize);
