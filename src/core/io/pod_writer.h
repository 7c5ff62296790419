// Writes archives (pod.h) of versions 3, 4 and 5: the asset build's side of
// the format, used by the disc builder and by tests to make fixtures.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "console/types.h"

class COutStream;

class CPodWriter {
public:
    explicit CPodWriter(int version = 4);   // 3, 4 or 5

    void setPriority(s32 value) { priority = value; }
    // Version 5: the archive mounted after this one ("" ends the set).
    void setNextArchive(const char* name);
    // The header's first text (a description; the system does not read it).
    void setComment(const char* text);

    // Adds an entry under its name (slashes become backslashes). Versions 4
    // and 5 store it encoded with the compression type (0 stores it as is).
    // False with a reason for an empty or over-long name, a name already
    // added (in any letter case), a compression type other than 0 in a
    // version-3 archive, or data the encoder could not take.
    bool addFile(const char* name, const void* data, int size, int compressionType, std::string& error);

    int getEntryCount() const { return (int)entries.size(); }
    // The whole archive: header, directory, name table, then the entries'
    // data, each at a multiple of 32 bytes.
    bool write(COutStream& out) const;
    std::string bytes() const;

private:
    struct SEntry {
        std::string name;
        std::string stored;
        s32 uncompressedSize;
        s32 compressionType;
    };

    int version;
    s32 priority;
    std::string nextArchive;
    std::string comment;
    std::vector<SEntry> entries;
    std::unordered_set<std::string> lowerNames;   // to refuse a name added twice
};
