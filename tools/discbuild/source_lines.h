// The line reader of the disc builder's readable sources: one item a line,
// its words separated by blanks and tabs, lines whose first character is
// '#' and blank lines skipped.
#pragma once

#include <string>
#include <vector>

class CSourceLines {
public:
    explicit CSourceLines(const std::string& text) : text(text), pos(0), number(0) {}
    // The words of the next line that holds any; false at the end.
    bool next(std::vector<std::string>& words);
    // The number of the line next gave, from 1.
    int lineNumber() const { return number; }

private:
    const std::string& text;
    size_t pos;
    int number;
};

// "line N: what".
std::string sourceLineError(int line, const std::string& what);
