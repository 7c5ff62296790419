// A growable list of owned text copies: the error and warning lists that
// loaders and level preparation fill. Each item is its own heap block of
// exactly its length + 1; the item array grows 20 slots at a time.
#pragma once

class CStrList {
public:
    CStrList();
    virtual ~CStrList();
    virtual void removeAll();                    // frees everything; capacity 0
    virtual void sortRange(int first, int last); // ignoring case; nothing unless first < last
    virtual void swap(int i, int j);

    int add(const char* s);                      // the new index
    int addf(const char* format, ...) __attribute__((format(printf, 2, 3)));  // at most 1023 characters
    void addList(const CStrList& other);
    void remove(int i);                          // the capacity stays
    const char* get(int i) const { return items[i]; }          // not range-checked
    const char* operator[](int i) const { return items[i]; }
    int n() const { return count; }
    int getCapacity() const { return capacity; }
    int find(const char* s) const;               // first equal ignoring case, or -1
    // Binary search ignoring case within items first..last of a list sorted
    // ignoring case; -1 when absent.
    int findInSortedRange(const char* s, int first, int last) const;
    void sort() { sortRange(0, count - 1); }
    // Keeps the first occurrence of every text (ignoring case).
    void removeDuplicates(bool sorted);

private:
    CStrList(const CStrList&) = delete;
    CStrList& operator=(const CStrList&) = delete;
    int insert(int index, const char* s);
    void allocate(int newCapacity);

    int count;
    int capacity;
    char** items;
};
