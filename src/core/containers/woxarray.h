// The engine's containers, used everywhere instead of standard ones:
// - Array<T>: a growable array on the engine heap with a bounded growth step
//   and optional minimum and maximum allocations;
// - Heap<T> / StaticHeap<T, N>: fixed-capacity object pools with intrusive
//   free and used lists;
// - StaticArray<T, N>: a fixed-capacity inline array.
//
// Array reallocation moves elements by copying their bytes, so element types
// must stay valid when relocated bitwise (strings, handles, plain records and
// pointers all do).
#pragma once

#include <stdint.h>

#include <new>

#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"

template <typename T>
class Array {
public:
    Array() : allocated(0), minAlloc(0), maxAlloc(0x7FFFFFFF), count(0), data(nullptr) {}
    Array(const Array& other) : Array() { copyFrom(other); }
    Array& operator=(const Array& other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    ~Array()
    {
        minAlloc = 0;
        destroyAll();
        allocate(0);
    }

    int n() const { return count; }
    bool isEmpty() const { return count == 0; }
    T& operator[](int i) { return data[i]; }              // not range-checked
    const T& operator[](int i) const { return data[i]; }

    // Sets the count, constructing or destroying elements; above maxAlloc is fatal.
    void n(int k);
    // Sets the allocation within [minAlloc, maxAlloc] (never below the count);
    // constructs and destroys nothing.
    void allocate(int k);
    T* add();                  // a new default-constructed element at the end
    int add(const T& value);   // a copy at the end; its index
    void empty();              // destroys every element; keeps minAlloc slots
    void freeMemory();         // destroys every element and frees the block
    // Destroys n elements from first + n - 1 down to first; the count stays.
    void dtorItems(int first, int n);
    void setMinAlloc(int k) { minAlloc = k; }
    void setMaxAlloc(int k) { maxAlloc = k; }

    // Slots to add when k elements are needed: k / 3 + 1, bounded to about
    // 256 bytes below and 4 MB above.
    static int growthStep(int k)
    {
        long long step = k / 3 + 1;
        long long lo = 256 / (long long)sizeof(T) + 1;
        long long hi = 4194304 / (long long)sizeof(T) + 1;
        if (step < lo) step = lo;
        if (step > hi) step = hi;
        return (int)step;
    }

    s32 allocated;
    s32 minAlloc;
    s32 maxAlloc;
    s32 count;
    T* data;

private:
    void destroyAll()
    {
        for (int i = count - 1; i >= 0; i--)
            data[i].~T();
        count = 0;
    }
    void grow(int needed)
    {
        long long k = (long long)needed + growthStep(needed);
        allocate(k > 0x7FFFFFFF ? 0x7FFFFFFF : (int)k);
    }
    void copyFrom(const Array& other)
    {
        destroyAll();
        minAlloc = other.minAlloc;
        maxAlloc = other.maxAlloc;
        if (other.count > allocated)
            allocate(other.count);
        for (int i = 0; i < other.count; i++)
            new (&data[i]) T(other.data[i]);
        count = other.count;
    }
};

template <typename T>
void Array<T>::allocate(int k)
{
    if (k < minAlloc)
        k = minAlloc;
    if (k > maxAlloc)
        k = maxAlloc;
    if (k < count)
        k = count;   // never drop live elements
    if (k == allocated)
        return;
    if (k <= 0) {
        ourFree(data);
        data = nullptr;
        allocated = 0;
        return;
    }
    long long bytes = (long long)k * (long long)sizeof(T);
    void* block = nullptr;
    if (bytes <= 0x7FFFFFFF)
        block = data ? ourRealloc(data, (int)bytes) : ourMalloc((int)bytes);
    if (!block)
        GTFO("Out of memory allocating %d bytes", bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes);
    data = (T*)block;
    allocated = k;
}

template <typename T>
void Array<T>::n(int k)
{
    if (k < 0)
        k = 0;
    if (k == count)
        return;
    if (k > maxAlloc)
        GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxAlloc);
    if (k < count) {
        for (int i = count - 1; i >= k; i--)
            data[i].~T();
        count = k;
        return;
    }
    if (k > allocated) {
        if (count == 0)
            allocate(k);
        else
            grow(k);
    }
    for (int i = count; i < k; i++)
        new (&data[i]) T();
    count = k;
}

template <typename T>
T* Array<T>::add()
{
    int k = count + 1;
    if (k > maxAlloc || k <= 0)
        GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxAlloc);
    if (k > allocated)
        grow(k);
    T* item = new (&data[count]) T();
    count = k;
    return item;
}

template <typename T>
int Array<T>::add(const T& value)
{
    int k = count + 1;
    if (k > maxAlloc || k <= 0)
        GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxAlloc);
    const T* source = &value;
    if (k > allocated) {
        // The value may be one of our own elements, which the reallocation moves.
        intptr_t inside = (uintptr_t)source - (uintptr_t)data;
        bool own = data && inside >= 0 && inside < (intptr_t)(count * sizeof(T));
        grow(k);
        if (own)
            source = (const T*)((const char*)data + inside);
    }
    new (&data[count]) T(*source);
    count = k;
    return k - 1;
}

template <typename T>
void Array<T>::empty()
{
    destroyAll();
    allocate(minAlloc);
}

template <typename T>
void Array<T>::freeMemory()
{
    minAlloc = 0;
    empty();
}

template <typename T>
void Array<T>::dtorItems(int first, int n)
{
    for (int i = first + n - 1; i >= first; i--)
        data[i].~T();
}

// ---- Object pools ------------------------------------------------------------

template <typename T>
struct HeapNode {
    T item;   // first, so that an item's address is its node's
    HeapNode* prev;
    HeapNode* next;
};

template <typename T>
class Heap {
public:
    Heap() : freeList(nullptr), first(nullptr), last(nullptr) {}
    // Items are not destroyed by the pool: the user destroys what needs it
    // before removing. The derived pool returns every used node.
    virtual ~Heap() { last = nullptr; }
    virtual int maxSize() = 0;

    bool isFull() const { return freeList == nullptr; }
    // A free node's item for the caller to fill in; null when the pool is full.
    T* add()
    {
        HeapNode<T>* node = _add();
        return node ? &node->item : nullptr;
    }
    void remove(T* item)
    {
        if (item)
            _remove(nodeOf(item));
    }
    T* getFirst() { return first ? &first->item : nullptr; }   // the one added last
    T* getLast() { return last ? &last->item : nullptr; }      // the one added first
    // Every used node goes back to the free list.
    void removeAll() { removeAllNodes(); }
    T* getNext(T* item)
    {
        HeapNode<T>* next = item ? nodeOf(item)->next : nullptr;
        return next ? &next->item : nullptr;
    }

protected:
    virtual HeapNode<T>* _add() = 0;
    virtual void _remove(HeapNode<T>* node) = 0;
    static HeapNode<T>* nodeOf(T* item) { return reinterpret_cast<HeapNode<T>*>(item); }
    void removeAllNodes()
    {
        while (first)
            _remove(first);
        last = nullptr;
    }

    HeapNode<T>* freeList;
    HeapNode<T>* first;
    HeapNode<T>* last;
};

template <typename T, int N>
class StaticHeap : public Heap<T> {
public:
    StaticHeap()
    {
        for (int i = 0; i < N; i++) {
            nodes[i].prev = freeMarker();
            nodes[i].next = i + 1 < N ? &nodes[i + 1] : nullptr;
        }
        this->freeList = &nodes[0];
    }
    ~StaticHeap() override { this->removeAllNodes(); }
    int maxSize() override { return N; }
    // The index of an item's node in the pool's storage, 0 to N-1, and the
    // item of a node by its index (used or free: every item is constructed).
    int slotOf(T* item) const { return (int)(this->nodeOf(item) - nodes); }
    T* atSlot(int slot) { return &nodes[slot].item; }

protected:
    // A free node's prev holds this marker.
    static HeapNode<T>* freeMarker() { return (HeapNode<T>*)(uintptr_t)0xF0F0F0F0u; }

    HeapNode<T>* _add() override
    {
        HeapNode<T>* node = this->freeList;
        if (!node)
            return nullptr;
        this->freeList = node->next;
        node->prev = nullptr;
        node->next = this->first;
        if (this->first)
            this->first->prev = node;
        else
            this->last = node;
        this->first = node;
        return node;
    }

    void _remove(HeapNode<T>* node) override
    {
        if (node->prev == freeMarker())
            return;   // already free
        if (node == this->first) {
            this->first = node->next;
            if (this->first)
                this->first->prev = nullptr;
        } else {
            node->prev->next = node->next;
            if (node->next)
                node->next->prev = node->prev;
        }
        if (node == this->last)
            this->last = node->prev;
        node->prev = freeMarker();
        node->next = this->freeList;
        this->freeList = node;
    }

private:
    HeapNode<T> nodes[N];
};

// A fixed-capacity inline array; owns no heap memory.
template <typename T, int N>
class StaticArray {
public:
    StaticArray() : count(0) {}
    int n() const { return count; }
    int maxSize() const { return N; }
    bool isFull() const { return count >= N; }
    void empty() { count = 0; }
    T& operator[](int i) { return items[i]; }   // not range-checked
    const T& operator[](int i) const { return items[i]; }
    T* add() { return count < N ? &items[count++] : nullptr; }   // null when full

    s32 count;
    T items[N];
};
