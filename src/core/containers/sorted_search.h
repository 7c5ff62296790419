// Binary search of a sorted table by index, for the tables that keep their
// own order (archive entries by name or hash, text database tags, heap
// blocks by address) and compare entries in their own way.
#pragma once

// The index of an entry for which orderOf answers 0, or -1 when there is
// none. orderOf(i) compares entry i with the key sought: negative when the
// entry sorts before the key, positive when after; the table must be sorted
// that way. Among equal entries, the one found is the first the halving
// meets.
template <typename OrderOf>
int findSorted(int count, OrderOf orderOf)
{
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int order = orderOf(mid);
        if (order == 0)
            return mid;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// The order of two numbers as findSorted wants it: -1, 0 or 1.
template <typename T>
int compareNumbers(T a, T b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}
