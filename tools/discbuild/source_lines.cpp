/*
 * Splits source text into lines and words, passing over blank lines and those that start with '#',
 * and puts a line number in front of an error's text.
 */
#include "source_lines.h"

bool CSourceLines::next(std::vector<std::string>& words)
{
    words.clear();
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const size_t start = pos;
        pos = end + 1;
        // Skipped lines count too, so an error names the line an editor shows.
        number++;
        // Only the first column counts: an indented '#' is an ordinary word.
        if (text[start] == '#')
            continue;
        size_t i = start;
        while (i < end) {
            while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
                i++;
            const size_t from = i;
            while (i < end && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                i++;
            if (i > from)
                words.push_back(text.substr(from, i - from));
        }
        if (!words.empty())
            return true;
    }
    return false;
}

std::string sourceLineError(int line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}
