/*
 * Builds a whole archive in memory from entries gathered one at a time. addFile checks and encodes
 * an entry at once and keeps its stored form in the order of the calls. bytes then lays out
 * header, directory, name table and data from those entries, and write hands the result to a
 * stream in one call. The setters may be called at any point before bytes, which reads their
 * values afresh each time.
 */
#include "core/io/pod_writer.h"

#include <string.h>

#include "core/io/compressed_writer.h"
#include "core/io/pod.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"

namespace {

void putU32(std::string& s, size_t at, u32 value)
{
    // Low byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(value >> (8 * i));
}

void putText(std::string& s, size_t at, const std::string& text)
{
    // Copies at most kPodTextSize - 1 bytes and writes no terminator: bytes() has already filled
    // the header with zeros, and one of them ends the text.
    memcpy(&s[at], text.data(), text.size() < kPodTextSize - 1 ? text.size() : kPodTextSize - 1);
}

} // namespace

CPodWriter::CPodWriter(int archiveVersion)
    : version(archiveVersion < 3 ? 3 : archiveVersion > 5 ? 5 : archiveVersion), priority(0)
{
}

void CPodWriter::setNextArchive(const char* name)
{
    nextArchive = name ? name : "";
}

void CPodWriter::setComment(const char* text)
{
    comment = text ? text : "";
}

bool CPodWriter::addFile(const char* name, const void* data, int size, int compressionType, std::string& error)
{
    std::string entryName = name ? name : "";
    for (char& c : entryName) {
        if (c == '/')
            c = '\\';
    }
    if (entryName.empty() || entryName.size() >= 256) {
        error = "bad entry name '" + entryName + "'";
        return false;
    }
    std::string lower = entryName;
    for (char& c : lower)
        c = (char)gCharToLowerTable[(u8)c];
    // The lower-case name joins the set only after the entry is stored, so a failed call leaves
    // the writer unchanged and the name can be tried again.
    if (lowerNames.count(lower)) {
        error = "'" + entryName + "' is in the archive twice";
        return false;
    }
    // A version-3 directory entry is written without the compression type and uncompressed size,
    // so a reader could not learn how to decode the data.
    if (version == 3 && compressionType != 0) {
        error = "version-3 archives hold no compressed entries";
        return false;
    }
    SEntry e;
    e.name = entryName;
    e.uncompressedSize = size;
    e.compressionType = compressionType;
    COutStreamMemory out;
    if (!compressBytes(compressionType, data, size, out)) {
        error = "can't encode '" + entryName + "' with compression type " + std::to_string(compressionType);
        return false;
    }
    e.stored.assign((const char*)out.getBuffer(), out.getSize());
    entries.push_back(e);
    lowerNames.insert(lower);
    return true;
}

std::string CPodWriter::bytes() const
{
    int headerSize = version == 5 ? kPodHeaderSize5 : kPodHeaderSize3;
    int entrySize = version == 3 ? kPodEntrySize3 : kPodEntrySize4;
    std::string names;
    std::vector<u32> nameOffsets;
    for (const SEntry& e : entries) {
        nameOffsets.push_back((u32)names.size());
        names += e.name;
        names += '\0';
    }
    size_t directoryAt = headerSize;
    size_t namesAt = directoryAt + entries.size() * entrySize;
    // Rounds up to a multiple of 32: 70 becomes 101 & ~31 = 96, and 64 stays 64.
    size_t dataAt = (namesAt + names.size() + 31) & ~(size_t)31;

    // The whole archive is sized first: growing it entry by entry would ask
    // the engine heaps for twice its size at once, which a large archive of
    // textures cannot get.
    size_t total = dataAt;
    for (const SEntry& e : entries)
        total = (total + e.stored.size() + 31) & ~(size_t)31;
    std::string file;
    file.reserve(total);
    file.assign(dataAt, '\0');
    file[0] = 'P';
    file[1] = 'O';
    file[2] = 'D';
    file[3] = (char)('0' + version);
    putText(file, kPodText1At, comment);
    putU32(file, kPodCountAt, (u32)entries.size());
    putU32(file, kPodPriorityAt, (u32)priority);
    putU32(file, kPodDirectoryAt, (u32)directoryAt);
    putU32(file, kPodNameTableSizeAt, (u32)names.size());
    putU32(file, kPodRecordCountAt, 0);
    if (version == 5)
        putText(file, kPodNextArchiveAt, nextArchive);
    memcpy(&file[namesAt], names.data(), names.size());

    for (size_t i = 0; i < entries.size(); i++) {
        const SEntry& e = entries[i];
        size_t at = directoryAt + i * entrySize;
        putU32(file, at, nameOffsets[i]);
        putU32(file, at + 4, (u32)e.stored.size());
        // The padding at the end of each pass keeps the size a multiple of 32, so the current size
        // is the offset where this entry's data will start.
        putU32(file, at + 8, (u32)file.size());
        if (version != 3) {
            putU32(file, at + 12, (u32)e.uncompressedSize);
            putU32(file, at + 16, (u32)e.compressionType);
        }
        file += e.stored;
        file.resize((file.size() + 31) & ~(size_t)31, '\0');
    }
    return file;
}

bool CPodWriter::write(COutStream& out) const
{
    std::string file = bytes();
    return out.write(file.data(), (int)file.size()) == (int)file.size();
}
