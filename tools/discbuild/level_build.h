// The disc builder's level converter. Levels ("NAME.lvl") and their
// sections ("NAME.sec") are the engine's block and property text, written
// by the level designer and read by the game as they are: the disc holds
// them unchanged under "world". The builder reads each one through the
// engine's own block and property reader first, so text the game could not
// read (a bad tag, an unbalanced block, a bad escape) is refused when the
// disc is built, with the reader's reason and the item where it stopped.
#pragma once

#include <string>

// Walks every item of the text; false with the reason.
bool checkLevelText(const std::string& text, std::string& error);

// The disc builder's converter: the source's bytes, checked, unchanged.
bool buildLevelSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                      std::string& error);
