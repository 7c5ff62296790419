/*
 * Loads a binary record into an array of typed items and answers lookups by the hash of a name.
 * Loading empties the list, then grows it through n while it reads, and a short read empties it
 * again. An item's type decides which union member is valid, so clearing, loading and the getters
 * all test it first.
 */
#include "core/text/userdata.h"

#include <string.h>

#include "console/byte_order.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

namespace {

// Only a text item owns heap memory. For the other types the same bytes hold a number, which must
// not be freed as a pointer.
void clearItem(SUserDataItem& item)
{
    if (item.type == eUserDataString)
        ourFree(item.text);
    item.hash = 0;
    item.type = eUserDataInteger;
    item.text = nullptr;
    item.integer = 0;
}

char* copyText(const char* s)
{
    int n = (int)strlen(s);
    char* copy = (char*)ourMalloc(n + 1);
    if (!copy)
        GTFO("CUserDataItem::setString - out of memory");
    memcpy(copy, s, n + 1);
    return copy;
}

// On a short read *out stays untouched.
bool readWord(CInStream& in, u32* out)
{
    u8 b[4];
    if (in.read(b, 4) != 4)
        return false;
    *out = loadLE32(b);
    return true;
}

} // namespace

CUserDataList::CUserDataList()
    : count(0), items(nullptr)
{
}

CUserDataList::~CUserDataList()
{
    empty();
}

void CUserDataList::empty()
{
    for (int i = 0; i < count; i++)
        clearItem(items[i]);
    ourFree(items);
    items = nullptr;
    count = 0;
}

void CUserDataList::n(int newCount)
{
    if (newCount == count)
        return;
    if (newCount <= 0) {
        empty();
        return;
    }
    // Dropped items release their texts here, while the array still holds their pointers.
    for (int i = count - 1; i >= newCount; i--)
        clearItem(items[i]);
    // The 64-bit product cannot overflow; a size beyond the int range ends as out of memory.
    long long bytes = (long long)newCount * (long long)sizeof(SUserDataItem);
    SUserDataItem* grown = bytes <= 0x7FFFFFFF ? (SUserDataItem*)ourRealloc(items, (int)bytes) : nullptr;
    if (!grown)
        GTFO("CUserDataList::n - out of memory");
    items = grown;
    for (int i = count; i < newCount; i++) {
        // The new slots hold garbage, so the type is set first, or clearItem might free a stray
        // pointer.
        items[i].type = eUserDataInteger;
        items[i].text = nullptr;
        clearItem(items[i]);
    }
    count = newCount;
}

bool CUserDataList::loadBinary(CInStream& in)
{
    empty();
    u32 version;
    if (!readWord(in, &version))
        return false;
    if (version != 1)
        GTFO("CUserDataList - Bad file version");
    u32 total;
    if (!readWord(in, &total) || (s32)total < 0)
        return false;
    // Entries are added as they are read, so a count that the data cannot
    // back never turns into one huge allocation.
    int wanted = (int)total;
    for (int i = 0; i < wanted; i++) {
        u32 hash, type;
        if (!readWord(in, &hash) || !readWord(in, &type)) {
            empty();
            return false;
        }
        if (i >= count) {
            // Growth doubles from 16 and is capped at the total: 40 entries give 16, 32, 40, so
            // count ends exact.
            long long grown = count < 8 ? 16 : (long long)count * 2;
            n(grown < wanted ? (int)grown : wanted);
        }
        SUserDataItem& item = items[i];
        item.hash = hash;
        item.type = (s32)type;
        item.text = nullptr;
        if (type == eUserDataInteger || type == eUserDataFloat) {
            u32 value;
            if (!readWord(in, &value)) {
                empty();
                return false;
            }
            // Copies the raw bits, so one path serves both integer and float.
            memcpy(&item.integer, &value, 4);
        } else if (type == eUserDataString) {
            FastString text;
            // The -4 also skips the padding: "abcd" takes 5 bytes with its NUL, then 3 more.
            if (!text.readBinary(in, -4)) {
                item.type = eUserDataInteger;
                empty();
                return false;
            }
            item.text = copyText(text);
        }
    }
    return true;
}

// A linear scan, so the earliest of several equal hashes wins.
const SUserDataItem* CUserDataList::findHash(u32 hash) const
{
    for (int i = 0; i < count; i++) {
        if (items[i].hash == hash)
            return &items[i];
    }
    return nullptr;
}

// The list keeps ownership of the returned text, which lasts until its item is cleared.
const char* CUserDataList::getString(const char* name) const
{
    const SUserDataItem* item = findHash(computeStringHashIgnoreCase(name, 0));
    return item && item->type == eUserDataString ? item->text : nullptr;
}

bool CUserDataList::getFloat(const char* name, float* out) const
{
    const SUserDataItem* item = findHash(computeStringHashIgnoreCase(name, 0));
    if (!item)
        return false;
    switch (item->type) {
    case eUserDataFloat:
        *out = item->real;
        return true;
    case eUserDataInteger:
        *out = (float)item->integer;
        return true;
    case eUserDataString: {
        if (!item->text)
            return false;
        CInStreamMemory text(item->text, (int)strlen(item->text));
        // Text counts as a number only when one float converts.
        return text.scanf("%f", out) == 1;
    }
    }
    return false;
}
