/*
 * Splits a text into lines and passes each KEY = VALUE pair, trimmed, to the caller's function,
 * stopping at the first line that fails.
 */
#include "discbuild/settings_build.h"

std::string trimmedText(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool readSettingsText(const std::string& text, const SettingApplier& apply, std::string& error)
{
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmedText(text.substr(start, end - start));
        start = end + 1;
        lineNumber++;
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so a value may hold more of them: "a = b=c" gives "a" and
        // "b=c".
        const size_t equals = line.find('=');
        // This reason stands for a missing '=', and for a refusal where apply sets none.
        std::string reason = "expected KEY = VALUE";
        if (equals == std::string::npos ||
            !apply(trimmedText(line.substr(0, equals)), trimmedText(line.substr(equals + 1)), reason)) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
    }
    return true;
}
