// Soft-body description fixtures: a description's text framed as the
// package chunk that carries it, and handed to the simulation file cache as
// a level's package would hand it.
#pragma once

#include <string>

// The chunk's eight-byte head (version, then the text's length, or `size`
// when a test wants a head that lies about it) followed by the text.
std::string skeletalSimChunk(int version, const std::string& text, int size = -1);

// Caches `text` under `name` as a version-1 ".sbs" chunk of a package.
void cacheSkeletalSimText(const char* name, const std::string& text);
