// Helpers shared by the tests of every subsystem that need only the host
// the console runs on: scratch directories, host files, captured reports.
#pragma once

#include <string>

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

// A fresh directory "/tmp/<prefix>-XXXXXX". It is removed, with everything
// in it, by removeScratchDirectory or at the latest when the process ends,
// also through the console's exit (death tests end there without running
// destructors). A death test's child names its directories after its
// parent ("/tmp/<prefix>-of<pid>-XXXXXX"), which removes them as it ends,
// so a child that ends with _exit or a signal leaves nothing behind.
std::string makeScratchDirectory(const char* prefix);
void removeScratchDirectory(const std::string& dir);

// Reads a whole host file; empty when it cannot be read.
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
