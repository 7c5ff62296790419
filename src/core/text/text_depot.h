// The text depot: the registry of loaded text databases, searched in load
// order, and the one place where a text tag becomes the text to show.
#pragma once

#include "core/text/woxstring.h"

class CStrList;

class CTextDepot {
public:
    bool init();   // true; the registry starts empty
    void kill();   // destroys every database

    // True at once when a database of that name (ignoring case) is loaded.
    // A database whose files do not exist loads empty and is registered.
    bool loadDatabase(const char* name, CStrList& errors, CStrList& warnings);
    bool unloadDatabase(const char* name);   // false when none has the name
    int databaseIndexForName(const char* name);   // -1 when none
    // The name of the database at the index; "" past the end.
    const char* databaseNameForIndex(int index);
    int entryCountForDatabase(int index);         // 0 for an index past the end
    // Callers pass indexes from databaseIndexForName and entryCountForDatabase.
    int getTagIndex(const char* tag, int index);
    DynamicString tagForEntryIndex(int entry, int index);
    bool hasTag(const char* tag);
    // The text of the first database holding the tag, shared with it; for a
    // tag no database holds, the marker "[[Unknown tag '<tag>']]".
    FastString translate(const char* tag);
    int getDatabaseCount();
};

extern CTextDepot theTextDepot;

// A tag carried by an entity property and the text it resolved to.
class CTextDepotTag {
public:
    FastString getTag() const { return tag; }
    const char* getText() const { return text; }
    // Takes the tag and looks its text up; an empty or unknown tag keeps an
    // empty text.
    void importTextForTag(FastString newTag);

private:
    FastString tag;
    DynamicString text;
};
