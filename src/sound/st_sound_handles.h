// Handles: the only way the rest of the system names sounds. HSample names
// one record of the sample cache's table (st_sample_cache.h) and keeps it
// referenced while it points at it; the index is valid while 0 <= index <
// 256, whether or not the record holds a sample.
#pragma once

#include "console/types.h"

class CSample;

class HSample {
public:
    enum { kInvalidHandle = -1 };

    HSample() : index(kInvalidHandle) {}
    HSample(int i) : index(i) { addReference(); }
    HSample(const HSample& other) : index(other.index) { addReference(); }
    ~HSample()
    {
        removeReference();
        index = kInvalidHandle;
    }

    // The same index changes nothing; another moves the one reference.
    HSample& operator=(int i);
    HSample& operator=(const HSample& other) { return *this = other.index; }
    bool operator==(const HSample& other) const { return index == other.index; }
    bool operator!=(const HSample& other) const { return index != other.index; }
    explicit operator bool() const { return isValid(index); }

    // Drops the reference and empties the handle.
    void release();
    CSample* dereference() const;
    int getIndex() const { return index; }
    const char* getName() const;          // null when invalid
    float getLengthInSeconds() const;     // -1.0 when invalid

    static bool isValid(int i);

private:
    void addReference() const;
    void removeReference() const;

    s32 index;
};
