// Helpers shared by the tests of every subsystem from the core's on (those
// that need only the host: support/host_support.h).
#pragma once

#include <functional>
#include <string>

#include "core/io/woxstream.h"
#include "support/host_support.h"

// An output stream that keeps what is written, for comparing with the
// expected text.
class CCaptureOutStream : public COutStream {
public:
    int putChar(unsigned char c) override
    {
        text += (char)c;
        return 0;
    }
    int write(const void* buf, int n) override
    {
        text.append((const char*)buf, n);
        return n;
    }
    std::string text;
};

// How many times the named profile tag was entered while work ran (the
// profiler records meanwhile and is reset after).
int profileTagEntriesWhile(const char* name, const std::function<void()>& work);

// Everything a stream reads until it answers no more, one getChar at a time.
inline std::string readEveryChar(CInStream& in)
{
    std::string s;
    for (int c = in.getChar(); c >= 0; c = in.getChar())
        s += (char)c;
    return s;
}
