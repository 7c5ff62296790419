// The readable settings texts of the disc builder's converters (texture
// settings, material sources): one "KEY = VALUE" a line, blank lines and
// lines starting with '#' skipped, white space around keys and values
// dropped.
#pragma once

#include <functional>
#include <string>

// Sets one setting; false with the reason.
typedef std::function<bool(const std::string& key, const std::string& value, std::string& reason)> SettingApplier;

// Hands every setting to apply in order; false at the first that is
// malformed or refused, with "line N: " and the reason.
bool readSettingsText(const std::string& text, const SettingApplier& apply, std::string& error);

// The text without the blanks, tabs and carriage returns around it.
std::string trimmedText(const std::string& text);
