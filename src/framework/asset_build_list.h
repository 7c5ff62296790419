// Writes the asset build dependency list that follows the version word of a
// compiled asset (read past by skipAssetBuildDependencyList, gamebase.h): a
// 16-byte record, then each name with its NUL and another 16-byte record, an
// empty name to end the list, and zero bytes up to a multiple of 4 from the
// start of the asset. The records are written as zeros: nothing reads them.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

// Appends the list to out, which holds the file from its start (the padding
// counts from there, as the reader's stream position does).
void appendAssetBuildDependencyList(std::vector<u8>& out, const std::vector<std::string>& names);
