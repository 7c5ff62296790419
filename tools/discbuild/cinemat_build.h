// The disc builder's cinematic converter. A cinematic source, "NAME.cinsrc",
// is a small text file that becomes the streaming cinematic "NAME.cinemat"
// beside it on the disc (gamebase/cinemat_stream.h gives the file's layout,
// gamebase/cinemat_writer.h writes it). One item a line:
//
//     # a comment: a line whose first character is '#'   (blank lines skipped)
//     version 10           the file's version, 8 to 10 (default 10)
//     fps 30               frames per second (default 30)
//     frames 90            the frame count (default: the last key's time
//                          times fps, plus one)
//     room 3               a room the level keeps streamed in while it plays
//                          (0 to 511; as many lines as rooms)
//     camera NAME          an element that records the camera
//     element NAME         an element that records the actor or breaker of
//                          that name in the level
//     bone NAME BONE       a recorded bone of element NAME (its name hashed
//                          as the skeletons hash theirs); bones keep their
//                          home pose
//     key NAME T X Y Z P H B [lens L]
//                          element NAME at T seconds: a position and the
//                          angles pitch, heading and bank in degrees; the
//                          camera's lens value (focal length / 18; default
//                          28 / 18)
//
// Each frame takes every element's pose at its time (frame / fps) between
// the element's keys, position, angles and lens linearly, holding the first
// and the last key before and after them. Every element needs a key; every
// malformed line is refused with its line number.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

// True for a name that ends in ".cinsrc" (any letter case).
bool isCinematSource(const char* name);
// The cinematic of a source text; false with the reason.
bool convertCinematText(const std::string& text, std::vector<u8>& file, std::string& error);
// The disc builder's converter: reads sourcePath, gives the file's bytes and
// renames discName from ".cinsrc" to ".cinemat".
bool buildCinematSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                        std::string& error);
