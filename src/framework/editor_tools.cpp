/*
 * Formats printf-style error messages and prints them on the debug output, through one helper
 * shared by a member function and a free function.
 */
#include "framework/editor_tools.h"

#include <stdarg.h>
#include <stdio.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"

static CEditorTools gEditorTools;
CEditorTools* gEd = &gEditorTools;
ITextFont* gEdFont;

static void printError(const char* format, va_list args)
{
    char message[2048];
    vsnprintf(message, sizeof message, format, args);
    debugPrintf("**ERROR**: %s\n", message);
}

void CEditorTools::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printError(format, args);
    va_end(args);
}

void editorToolsError(const char* format, ...)
{
    // With gEd null the message is dropped before the argument list is started.
    if (!gEd)
        return;
    va_list args;
    va_start(args, format);
    printError(format, args);
    va_end(args);
}
