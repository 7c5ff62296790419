/*
 * Turns tab-separated source texts into the message tables and text databases on the disc. A
 * source is first parsed whole into records, includes and font settings; the builder for its kind
 * then refuses the settings that kind has no place for and passes the rest to the matching writer.
 * Output collects in memory and goes to the disc path only when the whole source was accepted, so
 * a refused source leaves the disc file as it was. The directory walk picks the builder by file
 * name and stops at the first failure.
 */
#include "text_build.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/newmsg.h"
#include "core/text/textdb.h"
#include "host_file.h"

namespace {

struct SSourceRecord {
    std::string key;
    std::string text;
    // Kept with the record so that a refusal after parsing can still name the source line.
    int line;
};

struct SSource {
    std::vector<SSourceRecord> records;
    std::vector<std::string> includes;   // in order, before the records that follow them
    // Runs parallel to includes. An include after the first record and before the second gets 1;
    // several in a row share an index and keep their order.
    std::vector<int> includeBefore;      // index of the first record after each include
    std::string font;
    int doubleByte = 0;
};

bool writeDiscFile(const char* path, const COutStreamMemory& out, String& reason)
{
    if (!makeParentDirectories(path)) {
        reason.printf("can't create the directories of %s", path);
        return false;
    }
    if (!writeHostFile(path, out.getBuffer(), (size_t)out.getSize())) {
        reason.printf("can't write %s", path);
        return false;
    }
    return true;
}

// Fails on an unknown escape and also on a backslash that ends the text, where nothing is left to
// escape. On failure out holds the part done so far.
bool unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i >= in.size())
            return false;
        switch (in[i]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

bool parseSource(const char* path, SSource& source, String& reason)
{
    std::string bytes;
    if (!readHostFile(path, bytes)) {
        reason.printf("can't read %s", path);
        return false;
    }
    // An editor's UTF-8 byte order mark would otherwise become part of the first line, hiding a
    // '#' or '@' there or ending up in the first key.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    int lineNumber = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        // Directives are recognised before the search for a tab, so a key cannot begin with '@'.
        // An "@include" without a name falls through to the unknown directive error.
        if (line[0] == '@') {
            size_t space = line.find(' ');
            std::string word = line.substr(0, space);
            std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (word == "@font") {
                source.font = value;
            } else if (word == "@double-byte") {
                source.doubleByte = atoi(value.c_str());
            } else if (word == "@include" && !value.empty()) {
                source.includes.push_back(value);
                source.includeBefore.push_back((int)source.records.size());
            } else {
                reason.printf("%s line %d: unknown directive %s", path, lineNumber, word.c_str());
                return false;
            }
            continue;
        }
        // The split comes before unescaping, so a \t written in the key stays in the key and does
        // not end it. A tab in the first column would mean an empty key and is refused.
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            reason.printf("%s line %d: expected a key, a tab and a text", path, lineNumber);
            return false;
        }
        SSourceRecord record;
        record.line = lineNumber;
        if (!unescape(line.substr(0, tab), record.key) || !unescape(line.substr(tab + 1), record.text)) {
            reason.printf("%s line %d: unknown escape (\\t, \\n and \\\\ are known)", path, lineNumber);
            return false;
        }
        source.records.push_back(record);
    }
    return true;
}

// UTF-8 to ISO 8859-1; false for a character beyond U+00FF or bad UTF-8.
bool toLatin1(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        unsigned char c = (unsigned char)in[i];
        if (c < 0x80) {
            out += (char)c;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size() && ((unsigned char)in[i + 1] & 0xC0) == 0x80) {
            // The lead byte's low two bits become the top two of the result: C3 A9 gives (3 << 6)
            // | 0x29 = E9. Leads C2 and C3 cover exactly U+0080 to U+00FF, so any other lead byte
            // is refused.
            out += (char)(((c & 0x03) << 6) | ((unsigned char)in[++i] & 0x3F));
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

bool buildMessageTable(const char* sourcePath, const char* discPath, String& reason)
{
    SSource source;
    if (!parseSource(sourcePath, source, reason))
        return false;
    // The table writer takes no includes, so they are refused here rather than silently dropped.
    if (!source.includes.empty()) {
        reason.printf("%s: a message table has no includes", sourcePath);
        return false;
    }
    std::vector<std::string> keys, texts;
    for (const SSourceRecord& r : source.records) {
        std::string key, text;
        if (!toLatin1(r.key, key) || !toLatin1(r.text, text)) {
            reason.printf("%s line %d: a character beyond ISO 8859-1", sourcePath, r.line);
            return false;
        }
        keys.push_back(key);
        texts.push_back(text);
    }
    // These pointers lead into the strings of keys and texts, so they are taken only after both
    // vectors have stopped growing, and both must outlive the write.
    std::vector<const char*> keyList, textList;
    for (size_t i = 0; i < keys.size(); i++) {
        keyList.push_back(keys[i].c_str());
        textList.push_back(texts[i].c_str());
    }
    COutStreamMemory out;
    DynamicString err;
    if (!writeMessageTable(out, keyList.data(), textList.data(), (int)keys.size(), source.doubleByte,
                           source.font.c_str(), err)) {
        reason.printf("%s: %s", sourcePath, (const char*)err);
        return false;
    }
    // What is written must read back: the game would stop on it otherwise.
    killMessageTable();
    CInStreamMemory check(out.getBuffer(), out.getSize());
    bool readable = readMessageTable(check, out.getSize(), discPath, err);
    // The reader fills a table shared by the whole program, so it is emptied before the check and
    // again after it. The count has to be taken between the two; it catches a table that reads
    // without error but holds a different number of records.
    int count = getMessageCount();
    killMessageTable();
    if (!readable || count != (int)keys.size()) {
        reason.printf("%s: the written table does not read back: %s", sourcePath, (const char*)err);
        return false;
    }
    return writeDiscFile(discPath, out, reason);
}

bool buildTextDatabase(const char* sourcePath, const char* discPath, String& reason)
{
    SSource source;
    if (!parseSource(sourcePath, source, reason))
        return false;
    // A "@double-byte 0" passes, since it leaves the same value as no directive at all.
    if (source.doubleByte || !source.font.empty()) {
        reason.printf("%s: a text database has no font", sourcePath);
        return false;
    }
    COutStreamMemory out;
    DynamicString err;
    size_t include = 0;
    // Runs one step past the last record so that includes at the end of the source are written
    // too. With two records and a closing include, includeBefore is 2: the include is written when
    // i is 2, and the loop then leaves before it reads a record.
    for (size_t i = 0; i <= source.records.size(); i++) {
        for (; include < source.includes.size() && source.includeBefore[include] == (int)i; include++) {
            if (!writeTextDatabaseInclude(out, source.includes[include].c_str(), err)) {
                reason.printf("%s: %s", sourcePath, (const char*)err);
                return false;
            }
        }
        if (i == source.records.size())
            break;
        const SSourceRecord& r = source.records[i];
        if (!writeTextDatabaseRecord(out, r.key.c_str(), r.text.c_str(), err)) {
            reason.printf("%s line %d: %s", sourcePath, r.line, (const char*)err);
            return false;
        }
    }
    return writeDiscFile(discPath, out, reason);
}

bool buildTextSources(const char* sourceDir, const char* discDir, String& reason)
{
    std::string textDir = std::string(sourceDir) + "/text";
    DIR* languages = opendir(textDir.c_str());
    if (!languages)
        return true;
    bool ok = true;
    while (dirent* language = readdir(languages)) {
        if (language->d_name[0] == '.')
            continue;
        std::string from = textDir + "/" + language->d_name;
        // A plain file beside the language folders can't be opened as a directory and is passed
        // over.
        DIR* files = opendir(from.c_str());
        if (!files)
            continue;
        while (dirent* file = readdir(files)) {
            std::string name = file->d_name;
            // The length test comes first because size() - 4 would wrap for a shorter name; it
            // also leaves out a file called just ".tsv", whose base would be empty.
            if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".tsv") != 0)
                continue;
            std::string base = name.substr(0, name.size() - 4);
            std::string source = from + "/" + name;
            std::string target = std::string(discDir) + "/world/" + language->d_name + "/" + base + ".txt";
            ok = base == "msglist" ? buildMessageTable(source.c_str(), target.c_str(), reason)
                                   : buildTextDatabase(source.c_str(), target.c_str(), reason);
            // Leaves the loop instead of returning, so both directories are closed and reason
            // still tells of the source that failed.
            if (!ok)
                break;
        }
        closedir(files);
        if (!ok)
            break;
    }
    closedir(languages);
    return ok;
}
