// Writes packages (package.h): chunk after chunk, each head and its data
// padded to a multiple of 32 bytes, then the end chunk. Used by the disc
// builder and by tests to make fixtures. The stream must start at a multiple
// of 32 bytes of the package file (its start, normally).
#pragma once

class COutStream;

// False for a tag that is not four characters, a name of 84 characters or
// more, or a failing output.
bool writePackageChunk(COutStream& out, const char* tag, const char* name, const void* data, int size);
bool writePackageEnd(COutStream& out);
