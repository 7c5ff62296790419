// The asset build dependency list that follows the version word of a
// compiled asset: a 16-byte record, then each name with its NUL and another
// 16-byte record, an empty name to end the list, and zero bytes up to a
// multiple of 4 from the start of the asset. The records are written as
// zeros: nothing reads them.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

class CInStream;

// Appends the list to out, which holds the file from its start (the padding
// counts from there, as the reader's stream position does).
void appendAssetBuildDependencyList(std::vector<u8>& out, const std::vector<std::string>& names);

// Skips the list that follows a compiled asset's version word; answers the
// stream position after it. A list that ends inside a name is fatal.
int skipAssetBuildDependencyList(CInStream& in);
// The same walk for loaders that report damaged files themselves: false,
// instead of the fatal exit, when the list ends inside a name.
bool readPastAssetBuildDependencyList(CInStream& in);
