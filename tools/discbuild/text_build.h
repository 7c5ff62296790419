// The disc builder's text converters: message tables and text databases
// from their human-writable sources.
//
// Source form (".tsv", UTF-8, one item a line):
//
//     # a comment: a line whose first character is '#'
//                                           (blank lines are ignored)
//     @font kanji.fnt                       message tables: the double-byte font
//     @double-byte 1                        message tables: the double-byte flag
//     @include GUI                          text databases: read GUI here
//     KEY<TAB>TEXT                          a record: key or tag, one tab, text
//
// In KEY and TEXT a backslash escapes: \t a tab, \n a line feed, \\ a
// backslash; any other backslash is an error. Everything after the first tab
// is the text, taken as written (outer spaces included).
//
// A message table is written in ISO 8859-1, as the console shows it: a
// character beyond U+00FF is refused. A text database stays UTF-8. Whatever
// the writers cannot carry (see core/text/newmsg.h and core/text/textdb.h)
// is refused with the source line.
//
// Sample sources sit in disc-src/text/<language code>/: "msglist.tsv" becomes
// the message table "world/<code>/msglist.txt" and every other "<name>.tsv"
// the text database "world/<code>/<name>.txt". The plain copy of disc-src
// should leave the "text" folder out.
#pragma once

#include "core/text/woxstring.h"

// One message table: sourcePath and discPath are host paths; the disc file's
// directories are created as needed.
bool buildMessageTable(const char* sourcePath, const char* discPath, String& reason);
// One text database.
bool buildTextDatabase(const char* sourcePath, const char* discPath, String& reason);
// Every source under sourceDir/text/<code>/ into discDir/world/<code>/.
// True when there is nothing to convert.
bool buildTextSources(const char* sourceDir, const char* discDir, String& reason);
