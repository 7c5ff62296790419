// The sample disc's source folders, for the tests of the disc builder's
// converters (their program is given the source tree as RUVU_SOURCE_DIR).
#pragma once

#include <string>

#include "discbuild/set_build.h"

inline const std::string kPods = RUVU_SOURCE_DIR "/disc-src/pods";
inline const std::string kSets = RUVU_SOURCE_DIR "/disc-src/pods/WIISET.POD/sets";
inline const std::string kSkeletal = RUVU_SOURCE_DIR "/disc-src/loose/skeletal";
// The pods' folder with the separator, for joining a pod's path to it.
inline const std::string kSources = RUVU_SOURCE_DIR "/disc-src/pods/";

// Parses a set's text as the sample disc's set "Test", its pods the sample's.
inline bool parse(const std::string& text, SSetFileSource& set, std::string& error)
{
    return parseSetText(text, kSets, "Test", kPods, set, error);
}
