/*
 * Walks a level's text item by item with the engine's reader and throws away what it reads: only
 * whether the walk reaches the end matters. The converter loads the file into the caller's bytes
 * and runs that walk over them.
 */
#include "discbuild/level_build.h"

#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "discbuild/host_file.h"

bool checkLevelText(const std::string& text, std::string& error)
{
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    DynamicString tag, reason;
    int items = 0;
    for (;;) {
        const int kind = reader.peek(tag, reason);
        bool ok = true;
        if (kind == eRWTagNone)
            break;
        if (kind == eRWTagBlockStart)
            ok = reader.beginBlock(nullptr, reason);
        else if (kind == eRWTagBlockEnd)
            ok = reader.getDepth() > 0 && reader.endBlock(reason);
        else if (kind == eRWTagProperty)
            ok = reader.skip(reason);
        else
            ok = false;
        if (!ok) {
            // The depth test fails before endBlock can fill in a reason, so one is supplied here.
            if (reason.isEmpty())
                reason = "a block end without its start";
            // items counts those already passed: after four good ones the fifth is reported.
            error = "item " + std::to_string(items + 1) + " (" + std::string(tag) + "): " + std::string(reason);
            return false;
        }
        items++;
    }
    if (reader.getDepth() != 0) {
        error = "the text ends inside a block";
        return false;
    }
    return true;
}

bool buildLevelSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                      std::string& error)
{
    if (!readHostFile(sourcePath, bytes)) {
        error = "can't read the level";
        return false;
    }
    // discName is left alone, so the level keeps its name.
    return checkLevelText(bytes, error);
}
