// A temporary disc: a fresh host directory made the disc root for the
// lifetime of the object, with files added by their disc names.
#pragma once

#include <string>

class CScopedDiscRoot {
public:
    CScopedDiscRoot();
    ~CScopedDiscRoot();
    // name uses '/' between directories, which are created as needed.
    void addFile(const std::string& name, const std::string& bytes);
    const std::string& path() const { return dir; }

private:
    std::string dir;
    std::string saved;
};
