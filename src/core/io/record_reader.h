// Reads the fields of one binary file for a loader. The first failure is
// kept in error and every read after it gives zeros, so that a record is
// read to its end without a check at each field; the loader looks at
// failed() before it sizes or indexes anything by what it read. Messages
// begin with the loader's own function (where) and name the file.
#pragma once

#include "core/io/woxstream.h"
#include "console/types.h"

class String;

struct SRecordReader {
    SRecordReader(CInStream& in, const char* name, String& error, const char* where)
        : in(in), name(name), error(error), where(where)
    {
    }

    CInStream& in;
    const char* name;
    String& error;
    const char* where;
    // What running out of data is called, in place of "<where> - '<name>'
    // ends early", for a loader whose own message puts it otherwise.
    const char* endsEarly = nullptr;

    bool failed() const;
    // Keeps the first reason only.
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // n bytes, or zeros once the file ends or a read has failed.
    void bytes(void* out, int n);
    s32 word();
    // Two bytes, low byte first.
    u16 half();
    f32 real();
    // A fixed text field; the text ends at its first NUL.
    void field(char* out, int size);
    // A count of records for a table of limit entries; 0 once failed.
    int count(int limit, const char* what);
};
