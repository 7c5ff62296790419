// The first reason of a load that reads on past damage: loaders that keep
// reading to the end of a record after a fault report only the first fault,
// the one that explains the others.
#pragma once

#include <stdarg.h>

// Formats the reason into a buffer of size bytes unless it already holds
// one; an empty text becomes "damaged", so that a kept reason is never "".
void keepFirstReason(char* reason, int size, const char* format, va_list args);
