#include "framework/asset_build_list.h"

void appendAssetBuildDependencyList(std::vector<u8>& out, const std::vector<std::string>& names)
{
    out.insert(out.end(), 16, 0);
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.insert(out.end(), 16, 0);
    }
    out.push_back(0);
    while (out.size() % 4 != 0)
        out.push_back(0);
}
