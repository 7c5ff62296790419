// Helpers shared by the tests of every subsystem.
#pragma once

#include <functional>
#include <string>

#include "core/io/woxstream.h"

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

// Runs fn and answers what it wrote to the report output (standard error),
// which is where the debug output ends.
template <typename F>
std::string captureReport(F fn);

// Points the program's output directory at a fresh temporary directory for
// the lifetime of the object.
class CScopedOutputDir {
public:
    CScopedOutputDir();
    ~CScopedOutputDir();
    const std::string& path() const { return dir; }
    std::string file(const char* name) const { return dir + "/" + name; }

private:
    std::string dir;
    std::string saved;
};

// Reads a whole host file; empty when it cannot be read.
// A fresh directory "/tmp/<prefix>-XXXXXX". It is removed, with everything
// in it, by removeScratchDirectory or at the latest when the process ends,
// also through the console's exit (death tests end there without running
// destructors). A death test's child names its directories after its
// parent ("/tmp/<prefix>-of<pid>-XXXXXX"), which removes them as it ends,
// so a child that ends with _exit or a signal leaves nothing behind.
std::string makeScratchDirectory(const char* prefix);
void removeScratchDirectory(const std::string& dir);

std::string readHostFile(const std::string& path);
bool hostFileExists(const std::string& path);

#include <gtest/gtest.h>

template <typename F>
std::string captureReport(F fn)
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

// Everything a stream reads until it answers no more, one getChar at a time.
inline std::string readEveryChar(CInStream& in)
{
    std::string s;
    for (int c = in.getChar(); c >= 0; c = in.getChar())
        s += (char)c;
    return s;
}
