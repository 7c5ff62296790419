// The table the three skeletal caches (skeletons, animation files, skinned
// models) keep their entries in: a fixed number of slots, the live entries
// packed at the front, each knowing its slot and counting its references.
// An entry whose count falls to zero leaves at once and the last live entry
// takes its slot; removeUnused drops every unreferenced entry between levels
// keeping the others in their order.
#pragma once

#include "core/memory/debug_print.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

// The cache's own lines of removeUnused.
struct SCacheMessages {
    const char* notInitialised;
    const char* removing;
    const char* stillInUse;   // with the count
    const char* empty;
};

// Entry has s32 slotIndex and referenceCount; nameOf gives its name.
template <typename Entry, int Capacity, const char* (*nameOf)(const Entry*)>
class TCacheTable {
public:
    // A fresh entry with count 0 in the next slot, or null with the full
    // message (printf format with the capacity) when every slot is taken.
    Entry* alloc(String& error, const char* fullMessage)
    {
        Entry* e = used < Capacity ? (list[used] ? list[used] : new Entry) : nullptr;
        if (!e) {
            error.printf(fullMessage, Capacity);
            return nullptr;
        }
        e->slotIndex = used;
        e->referenceCount = 0;
        list[used++] = e;
        return e;
    }
    // Takes the entry out (its count reached zero) and destroys it; the last
    // live entry moves into its slot. An entry the table does not hold is
    // left alone.
    void remove(Entry* e)
    {
        const int slot = e->slotIndex;
        if (slot < 0 || slot >= used || list[slot] != e)
            return;
        used--;
        if (slot != used) {
            list[slot] = list[used];
            list[slot]->slotIndex = slot;
        }
        list[used] = nullptr;
        delete e;
    }
    // The first live entry of the name, ignoring case.
    Entry* find(const char* name) const
    {
        for (int i = 0; i < used; i++)
            if (__zevi_stricmp(nameOf(list[i]), name) == 0)
                return list[i];
        return nullptr;
    }
    void removeUnused(bool verbose, const SCacheMessages& m)
    {
        if (!initted) {
            debugPrint(m.notInitialised);
            return;
        }
        debugPrint(m.removing);
        used = 0;
        for (int i = 0; i < Capacity; i++) {
            Entry* e = list[i];
            if (!e)
                continue;
            list[i] = nullptr;
            if (e->referenceCount != 0) {
                e->slotIndex = used;
                list[used++] = e;
            } else {
                delete e;
            }
        }
        if (used == 0) {
            debugPrint(m.empty);
            return;
        }
        debugPrintf(m.stillInUse, used);
        if (verbose) {
            debugPrintIndent(1);
            for (int i = 0; i < used; i++)
                debugPrintf("%s   (x %d)\n", nameOf(list[i]), (int)list[i]->referenceCount);
            debugPrintIndent(-1);
        }
    }
    // The live entries with references, sorted by name ignoring case, into
    // out (Capacity entries); their number.
    int referenced(Entry** out) const
    {
        int n = 0;
        for (int i = 0; i < used; i++)
            if (list[i]->referenceCount > 0)
                out[n++] = list[i];
        for (int i = 1; i < n; i++)
            for (int j = i; j > 0 && __zevi_stricmp(nameOf(out[j - 1]), nameOf(out[j])) > 0; j--) {
                Entry* t = out[j];
                out[j] = out[j - 1];
                out[j - 1] = t;
            }
        return n;
    }

    Entry* list[Capacity] = {};
    int used = 0;
    bool initted = false;
};
