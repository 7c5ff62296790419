/*
 * Keeps the loaded text databases in one file-level array and turns tags into text by asking each
 * in load order, so the first one holding a tag wins. Loading builds a CDialogDatabase from its
 * files and registers it only on success; unloading deletes it and closes the gap. CTextDepotTag
 * resolves its tag through the global depot, so a text reflects the databases loaded at the time
 * of the import.
 */
#include "core/text/text_depot.h"

#include <string.h>

#include <new>

#include "core/containers/woxarray.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/textdb.h"

CTextDepot theTextDepot;

namespace {

// Has no destructor, because records are copied by plain assignment when the array shifts. Code
// that drops a record must delete its database itself.
struct STextDatabaseRecord {
    CDialogDatabase* database;   // owned
    char name[512];
};

Array<STextDatabaseRecord> TextDatabases;

} // namespace

bool CTextDepot::init()
{
    // A second start-up must not leak what the first one loaded.
    kill();
    return true;
}

void CTextDepot::kill()
{
    for (int i = 0; i < TextDatabases.n(); i++)
        delete TextDatabases[i].database;
    TextDatabases.freeMemory();
}

int CTextDepot::databaseIndexForName(const char* name)
{
    for (int i = 0; i < TextDatabases.n(); i++) {
        if (__zevi_stricmp(TextDatabases[i].name, name) == 0)
            return i;
    }
    return -1;
}

const char* CTextDepot::databaseNameForIndex(int index)
{
    return index >= 0 && index < TextDatabases.n() ? TextDatabases[index].name : "";
}

bool CTextDepot::loadDatabase(const char* name, CStrList& errors, CStrList& warnings)
{
    // Loading a name twice is a success that reads nothing again; to reread the files, unload the
    // database first.
    if (databaseIndexForName(name) >= 0)
        return true;
    // Leaves room for the terminator: at most 511 characters fit, which the strcpy below relies
    // on.
    if (strlen(name) > sizeof(STextDatabaseRecord::name) - 1) {
        errors.addf("Text database name '%.40s...' is too long", name);
        return false;
    }
    CDialogDatabase* database = new (std::nothrow) CDialogDatabase;
    if (!database) {
        errors.add("Out of memory");
        return false;
    }
    DynamicString err;
    if (!database->load(name, err)) {
        errors.add(err);
        delete database;
        return false;
    }
    STextDatabaseRecord record;
    record.database = database;
    strcpy(record.name, name);
    TextDatabases.add(record);
    return true;
}

bool CTextDepot::unloadDatabase(const char* name)
{
    int i = databaseIndexForName(name);
    if (i < 0)
        return false;
    delete TextDatabases[i].database;
    int n = TextDatabases.n();
    // Shifting down instead of moving the last record into the gap keeps the load order, and with
    // it which database wins for a tag held by several. The deleted pointer is overwritten or cut
    // off by the shorter count.
    for (int j = i; j + 1 < n; j++)
        TextDatabases[j] = TextDatabases[j + 1];
    TextDatabases.n(n - 1);
    return true;
}

int CTextDepot::entryCountForDatabase(int index)
{
    if (index < 0 || index >= TextDatabases.n())
        return 0;
    return TextDatabases[index].database->getCount();
}

int CTextDepot::getTagIndex(const char* tag, int index)
{
    // The index must be that of a loaded database; it is not checked here.
    return TextDatabases[index].database->returnTagIndex(tag);
}

DynamicString CTextDepot::tagForEntryIndex(int entry, int index)
{
    return DynamicString(TextDatabases[index].database->getEntry(entry).tag);
}

bool CTextDepot::hasTag(const char* tag)
{
    for (int i = 0; i < TextDatabases.n(); i++) {
        if (TextDatabases[i].database->find(tag))
            return true;
    }
    return false;
}

FastString CTextDepot::translate(const char* tag)
{
    for (int i = 0; i < TextDatabases.n(); i++) {
        if (const CDialogDatabaseEntry* entry = TextDatabases[i].database->find(tag))
            return FastString(entry->text);
    }
    // A missing text shows as a marker, so that it is seen and mended.
    FastStringf marker("[[Unknown tag '%s']]", tag ? tag : "");
    debugPrintf("%s\n", (const char*)marker);
    return marker;
}

int CTextDepot::getDatabaseCount()
{
    return TextDatabases.n();
}

void CTextDepotTag::importTextForTag(FastString newTag)
{
    // Cleared first, so that the early returns for an empty or unknown tag leave no text of the
    // previous tag behind.
    text = "";
    if (!(tag.text == newTag.text))
        tag = newTag;
    if (tag.isEmpty())
        return;
    if (!theTextDepot.hasTag(tag)) {
        debugPrintf("Couldn't find text tag '%s'\n", (const char*)tag);
        return;
    }
    text = theTextDepot.translate(tag);
}
