// Languages and platforms, and the message table: the translation of fixed
// message keys (the English texts themselves, the platform's begin "WII:")
// into the current language.
//
// The message file "world\<language code>\msglist.txt", ISO 8859-1:
//
//     any text                 (skipped)
//     0                        the version; must be 0
//     any text                 (skipped)
//     0                        the double-byte flag
//     any text                 (skipped)
//     "font name"              the double-byte font
//     "key", "text"            records to the end, at most 1024
//
// Key and text are quoted; a backslash escapes t n ' \ "; every character is
// at least 32 (no line ends inside); at most 1023 characters each. The comma
// follows the key's closing quote directly.
#pragma once

#include "core/text/woxstring.h"

class CInStream;
class COutStream;

enum ELanguage : int {
    eLanguageEnglish = 0,
    eLanguageFrench = 1,
    eLanguageItalian = 2,
    eLanguageSpanish = 3,
    eLanguageGerman = 4,
    eLanguageJapanese = 5,
    eLanguagePortuguese = 6,
    eLanguageDutch = 7,
    eLanguageKorean = 8,
    eLanguageCzech = 9,
    eLanguageHungarian = 10,
    eLanguagePolish = 11,
    eLanguageRussian = 12,
    eLanguageCount = 13,
};

enum EPlatform : int {
    ePlatformW32 = 1,
    ePlatformMAC = 2,
    ePlatformPS2 = 3,
    ePlatformXBX = 4,
    ePlatformGCB = 5,
    ePlatformXB2 = 6,
    ePlatformPSP = 7,
    ePlatformEDT = 8,
    ePlatformPS3 = 9,
    ePlatformWII = 10,
    ePlatformUNX = 11,
};

// The platform this program runs as.
const EPlatform kCurrentPlatform = ePlatformWII;

enum {
    kMaxMessages = 1024,
    kMaxMessageLength = 1023,   // characters of a key or a text
};

// "en", "fr", ...; "??" for any other value.
const char* getLanguageCode(ELanguage language);
// "WII" and its siblings, and the long names; any other value is fatal
// ("Unknown platform").
const char* getPlatformCode(EPlatform platform);
const char* getPlatformName(EPlatform platform);

// The console's language code as an engine language code (English for any
// language the engine does not have).
int mapConsoleLanguage(int consoleLanguage);
// The console's language as an engine language code, read once.
int getInitialLanguage();

// The text and audio languages start as the console's language.
void setCurrentLanguage(ELanguage language);
ELanguage getCurrentLanguage();
void setCurrentAudioLanguage(ELanguage language);
ELanguage getCurrentAudioLanguage();

// Loads the message file at path (a disc name). False when the file is
// missing, empty or does not open, each reported in the debug output; a
// malformed file is fatal with the message readMessageTable gives. A second
// call adds to the table.
bool initMessage(const char* path);
// Loads "world\<code>\msglist.txt" of the current language, or the English
// one when the language has none. False when neither loads (reported: the
// messages then show their keys).
bool initMessageForCurrentLanguage();
// Reads length bytes of a message file from the stream into the table. A
// malformed file leaves the table as it was and answers false with the
// reason ("Error reading message file on line %d", ...); path names the file
// in messages.
bool readMessageTable(CInStream& in, int length, const char* path, String& err);
// Forgets every loaded message.
void killMessageTable();

// The text of the key (letter case counts), or the key itself.
const char* messageLookup(const char* key);
int getMessageCount();

extern int doubleByteFlag;        // stored, not used
extern char doubleByteFont[256];  // stored, not used

// Writes a message file; false with a reason for a record the format cannot
// carry (a control character other than tab and line feed, more than 1023
// characters, more than 1024 records) or a font name holding a quote.
bool writeMessageTable(COutStream& out, const char* const* keys, const char* const* texts, int count,
                       int doubleByte, const char* font, String& err);
