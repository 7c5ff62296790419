/*
 * Texts enter through insert, which copies the string, makes room in the pointer array and shifts
 * the later pointers up; sorting, swapping and removing duplicates then move pointers, not text.
 * Sorting and both searches compare with __zevi_stricmp, so the binary search agrees with the
 * order that sortRange leaves. An index holds only until a removal or a sort moves the items.
 * Failed allocations and invalid indices go to GTFO.
 */
#include "core/text/strlist.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "core/containers/sorted_search.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"

CStrList::CStrList()
    : count(0), capacity(0), items(nullptr)
{
}

CStrList::~CStrList()
{
    removeAll();
}

void CStrList::removeAll()
{
    for (int i = 0; i < count; i++)
        ourFree(items[i]);
    ourFree(items);
    items = nullptr;
    count = capacity = 0;
}

void CStrList::allocate(int newCapacity)
{
    if (newCapacity < count)
        GTFO("CStrList::allocate - Can't shrink list!");
    if (newCapacity < 1)
        GTFO("CStrList::allocate - invalid count: %d", newCapacity);
    // The size is worked out in 64 bits because ourRealloc is given an int: with 8-byte pointers,
    // 268435456 slots need 2147483648 bytes, one more than fits.
    long long bytes = (long long)newCapacity * (long long)sizeof(char*);
    char** grown = bytes <= 0x7FFFFFFF ? (char**)ourRealloc(items, (int)bytes) : nullptr;
    if (!grown)
        GTFO("CStrList::insert - out of memory");
    items = grown;
    capacity = newCapacity;
}

int CStrList::insert(int index, const char* s)
{
    if (index < 0)
        GTFO("CStrList::insert - invalid index");
    if (index > count)
        index = count;
    if (!s)
        s = "";
    int n = (int)strlen(s);
    char* copy = (char*)ourMalloc(n + 1);
    if (!copy)
        GTFO("CStrList::insert - out of memory");
    memcpy(copy, s, n + 1);
    // A full list of 21 grows to 21 + 1 + 20 = 42 slots.
    if (count + 1 > capacity)
        allocate(count + 1 + 20);
    memmove(items + index + 1, items + index, (count - index) * sizeof(char*));
    items[index] = copy;
    count++;
    return index;
}

int CStrList::add(const char* s)
{
    return insert(count, s);
}

int CStrList::addf(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::__zevi_vsprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = 0;
    return add(buffer);
}

void CStrList::addList(const CStrList& other)
{
    int wanted = count + other.count;
    if (wanted > capacity)
        allocate(wanted);
    // The count is fixed beforehand, since adding a list to itself raises other.count on each pass
    // and the loop would not end.
    int n = other.count;   // other may be this list
    for (int i = 0; i < n; i++)
        add(other.items[i]);
}

void CStrList::remove(int i)
{
    if (i < 0 || i >= count)
        GTFO("CStrList::remove - invalid range");
    ourFree(items[i]);
    memmove(items + i, items + i + 1, (count - i - 1) * sizeof(char*));
    count--;
}

int CStrList::find(const char* s) const
{
    for (int i = 0; i < count; i++) {
        if (__zevi_stricmp(items[i], s) == 0)
            return i;
    }
    return -1;
}

int CStrList::findInSortedRange(const char* s, int first, int last) const
{
    if (count == 0)
        return -1;
    if (first < 0)
        first = 0;
    if (last >= count)
        last = count - 1;
    // findSorted works with positions from 0, so first is added back to its result.
    const int found = findSorted(last - first + 1, [&](int i) { return __zevi_stricmp(items[first + i], s); });
    return found < 0 ? -1 : first + found;
}

static int compareItems(const void* a, const void* b)
{
    return __zevi_stricmp(*(char* const*)a, *(char* const*)b);
}

void CStrList::sortRange(int first, int last)
{
    // This comes before the range check so that sort() on an empty list, which passes 0 and -1,
    // simply returns.
    if (first >= last)
        return;
    if (first < 0 || last >= count)
        GTFO("CStrList::sort - invalid range!");
    qsort(items + first, last - first + 1, sizeof(char*), compareItems);
}

void CStrList::swap(int i, int j)
{
    if (i < 0 || i >= count || j < 0 || j >= count)
        GTFO("CStrList::swap - invalid indices");
    char* t = items[i];
    items[i] = items[j];
    items[j] = t;
}

void CStrList::removeDuplicates(bool sorted)
{
    // Going from the end, remove(i) shifts only items already checked. In "a", "B", "A" the last
    // finds index 0 and goes, while "B" finds itself and stays. With sorted set, the list must
    // already be in order ignoring case.
    for (int i = count - 1; i >= 1; i--) {
        int earlier = sorted ? findInSortedRange(items[i], 0, i - 1) : find(items[i]);
        if (earlier >= 0 && earlier < i)
            remove(i);
    }
}
