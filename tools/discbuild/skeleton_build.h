// The disc builder's skeleton converter. A skeleton source, "NAME.skeleton",
// is a small text file that becomes the skeleton "NAME.skb" beside it on the
// disc (animation/skeleton_writer.h writes it). One item a line:
//
//     # a comment: a line whose first character is '#'   (blank lines skipped)
//     bone NAME PARENT          a bone; PARENT is an earlier bone's name, or "-"
//     animation NAME FRAMES FPS an animation of FRAMES frames at FPS a second
//     sound FRAME CUE           a sound event of the last animation: the cue
//                               (and the event's name) at that frame
//
// Every malformed line is refused with its line number.
#pragma once

#include <string>

// The ".skb" bytes of a skeleton source text; false with the reason.
bool convertSkeletonText(const std::string& text, std::string& bytes, std::string& error);

// The disc builder's converter: reads sourcePath, gives the skeleton's
// bytes and renames discName from ".skeleton" to ".skb".
bool buildSkeletonSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                         std::string& error);
