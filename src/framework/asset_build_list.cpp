/*
 * Writes and skips the dependency list of a compiled asset; writer and reader must agree byte for
 * byte, padding included.
 */
#include "framework/asset_build_list.h"

#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"

void appendAssetBuildDependencyList(std::vector<u8>& out, const std::vector<std::string>& names)
{
    out.insert(out.end(), 16, 0);
    for (const std::string& name : names) {
        // An empty name would read back as the end of the list.
        if (name.empty())
            continue;
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.insert(out.end(), 16, 0);
    }
    // After a 4-byte version word, the single name "abc" brings the size to 41 with this end mark,
    // so 3 zeros pad it to 44.
    out.push_back(0);
    while (out.size() % 4 != 0)
        out.push_back(0);
}

bool readPastAssetBuildDependencyList(CInStream& in)
{
    u8 record[16];
    in.read(record, sizeof record);
    for (;;) {
        int c = in.getChar();
        if (c < 0)
            return false;
        if (c == 0)
            break;
        while ((c = in.getChar()) != 0)
            if (c < 0)
                return false;
        in.read(record, sizeof record);
    }
    // Data that ends in the padding is short for whatever follows; the
    // reader of that finds it.
    while (in.tell() % 4 != 0)
        if (in.getChar() < 0)
            break;
    return true;
}

int skipAssetBuildDependencyList(CInStream& in)
{
    if (!readPastAssetBuildDependencyList(in))
        GTFO("Corrupt skipping asset build dependency list");
    return in.tell();
}
