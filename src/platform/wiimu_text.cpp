// The localised texts of the console save files. Each text is a key of the
// message table, in ISO 8859-1 like the table's keys, and is shown without
// its first four characters. Texts are data: they are copied and filled in,
// never used as a printf format.

#include <stdio.h>
#include <string.h>

#include "console/sc.h"
#include "core/core_hooks.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "platform/gcflags.h"
#include "platform/system.h"
#include "platform/wiimu.h"

// This buffer is shared by the damaged-memory screen and getStorageDeviceErrorMessageString, so a
// returned message holds only until the next call that fills it. Texts longer than 383 characters
// are cut by substituteText.
char errMsg[384];

namespace {

// Texts by language: English (and any language without its own), French,
// Spanish, German, Italian.
struct SLocalised {
    // The order must match the numbers textLanguage answers, because localised uses them as the
    // index without a check.
    const char* text[5];
};

// The default case folds every other language into 0, so the result is always a valid index into
// SLocalised::text.
int textLanguage()
{
    switch (SCGetLanguage()) {
    case SC_LANG_FRENCH:  return 1;
    case SC_LANG_SPANISH: return 2;
    case SC_LANG_GERMAN:  return 3;
    case SC_LANG_ITALIAN: return 4;
    default:              return 0;
    }
}

// No copy is made. The pointer leads into the text messageLookup answered or into the literal key
// itself, so the caller does not own it.
const char* localised(const SLocalised& t)
{
    return systemMessage(t.text[textLanguage()]);
}

// Some literals are split right after an escape, as in "\xE9" "e". A hex escape takes in every hex
// digit that follows it, so without the split a next letter from a to f would become part of the
// character code.
const SLocalised kDamaged = { {
    "WII:The Wii system memory has been damaged. Refer to the Wii Operations Manual for further instructions.",
    "WII:La m\xE9moire de la console Wii a \xE9t\xE9 endommag\xE9" "e. Veuillez vous r\xE9" "f\xE9rer au Mode "
    "d'emploi de la Wii pour plus de d\xE9tails.",
    "WII:La memoria de la consola Wii est\xE1 da\xF1" "ada. Consulta el manual de operaciones de la consola Wii "
    "para obtener m\xE1s informaci\xF3n.",
    "WII:Der Speicher der Wii-Konsole ist besch\xE4" "digt. Bitte lies die Wii-Bedienungsanleitung, um weitere "
    "Informationen zu erhalten.",
    "WII:La memoria della console Wii \xE8 danneggiata. Per maggiori informazioni, consulta il manuale di "
    "istruzioni della console Wii.",
} };

// Both corruption codes, for data and for file, lead to this text. It has no placeholder and is
// copied with an empty token.
const SLocalised kCorrupted = { {
    "WII:The ruvu save file cannot be used because its data is corrupted.",
    "WII:Le fichier de sauvegarde de ruvu ne peut pas \xEAtre utilis\xE9 car ses donn\xE9" "es sont endommag\xE9" "es.",
    "WII:El archivo de guardado de ruvu no se puede utilizar porque sus datos est\xE1n da\xF1" "ados.",
    "WII:Die Speicherdatei von ruvu kann nicht verwendet werden, da ihre Daten besch\xE4" "digt sind.",
    "WII:Il file di salvataggio di ruvu non pu\xF2 essere utilizzato perch\xE9 i suoi dati sono danneggiati.",
} };

// "%s" stands for the block count.
const SLocalised kNoSpace = { {
    "WII:There is not enough available space in the Wii system memory. Create %s of free space by either moving "
    "data to an SD Card or deleting data on the Data Management Screen.",
    "WII:Il n'y a pas assez d'espace libre dans la m\xE9moire de la console Wii. Lib\xE9rez %s en transf\xE9rant "
    "des donn\xE9" "es vers une carte SD ou en les effa\xE7" "ant depuis l'\xE9" "cran de gestion des donn\xE9" "es.",
    "WII:No hay suficiente espacio libre en la memoria de la consola Wii. Bloques libres necesarios: %s. "
    "Transfiere datos a una tarjeta SD o borra los que no necesites en la pantalla de gesti\xF3n de datos.",
    "WII:Nicht gen\xFCgend freier Platz im Speicher der Wii-Konsole vorhanden. Bitte rufe den "
    "Datenverwaltungsbildschirm auf, um Daten auf eine SD Card zu verschieben oder zu l\xF6schen "
    "(erforderliche Bl\xF6" "cke: %s).",
    "WII:Non c'\xE8 abbastanza spazio libero nella memoria della console Wii. Blocchi liberi necessari: %s. Per "
    "creare spazio, vai allo schermo Gestione dati e cancella alcuni dati o trasferiscili in una scheda SD.",
} };

// Unlike kNoSpace this has no placeholder, so the byte count handed to
// getStorageDeviceErrorMessageString plays no part in it.
const SLocalised kNoEntries = { {
    "WII:There is not enough available space in the Wii System Memory. Either move data to an SD Card or delete "
    "data on the Data Management Screen.",
    "WII:Il n'y a pas assez d'espace libre dans la m\xE9moire de la console Wii. Transf\xE9rez des donn\xE9" "es "
    "sur une carte SD ou effacez des donn\xE9" "es inutiles depuis l'\xE9" "cran de gestion des donn\xE9" "es.",
    "WII:No hay suficiente espacio libre en la memoria de la consola Wii. Transfiere datos a una tarjeta SD o "
    "borra los que no necesites en la pantalla de gesti\xF3n de datos.",
    "WII:Nicht gen\xFCgend freier Platz im Speicher der Wii-Konsole vorhanden. Bitte rufe den "
    "Datenverwaltungsbildschirm auf, um Daten auf eine SD Card zu verschieben oder zu l\xF6schen.",
    "WII:Non c'\xE8 abbastanza spazio libero nella memoria della console Wii. Per creare spazio, vai allo schermo "
    "Gestione dati e cancella alcuni dati o trasferiscili in una scheda SD.",
} };

// "%d" stands for the count.
const SLocalised kOneBlock = { { "WII:1 block", "WII:1 bloc", "WII:1", "WII:1", "WII:1" } };
// Spanish, German and Italian hold the bare number because their kNoSpace sentences already name
// the blocks. Only English and French need the noun here, and with it a separate singular.
const SLocalised kBlocks = { { "WII:%d blocks", "WII:%d blocs", "WII:%d", "WII:%d", "WII:%d" } };

const SLocalised kContinueSaving = { {
    "WII:Continue without saving", "WII:Continuer sans sauvegarder", "WII:Continuar sin guardar",
    "WII:Ohne Speichern fortfahren", "WII:Prosegui senza salvare",
} };
const SLocalised kContinueLoading = { {
    "WII:Continue without saving/loading", "WII:Continuer sans sauvegarder/charger",
    "WII:Continuar sin guardar/cargar", "WII:Ohne Speichern/Laden fortfahren",
    "WII:Prosegui senza salvare/caricare",
} };
const SLocalised kDataManagement = { {
    "WII:Go to the Data Management Screen", "WII:Acc\xE9" "der \xE0 l'\xE9" "cran de gestion des donn\xE9" "es",
    "WII:Ir a la pantalla de gesti\xF3n de datos", "WII:Zum Datenverwaltungsbildschirm",
    "WII:Vai allo schermo Gestione dati",
} };

// The question about a save that cannot be read: what the two answers do,
// and the answer that makes a new save.
const SLocalised kDamagedSaveQuestion = { {
    "WII:Start over with a new save file (a copy of this one is kept), or continue without saving and leave it "
    "as it is.",
    "WII:Recommencez avec un nouveau fichier de sauvegarde (une copie de celui-ci est conserv\xE9" "e), ou "
    "continuez sans sauvegarder et laissez-le tel quel.",
    "WII:Empieza de nuevo con un archivo de guardado nuevo (se conserva una copia de este) o contin\xFA" "a sin "
    "guardar y d\xE9jalo como est\xE1.",
    "WII:Beginne mit einer neuen Speicherdatei (eine Kopie dieser wird aufbewahrt) oder fahre ohne Speichern "
    "fort und lass sie, wie sie ist.",
    "WII:Ricomincia con un nuovo file di salvataggio (ne viene conservata una copia) oppure prosegui senza "
    "salvare e lascialo com'\xE8.",
} };
const SLocalised kStartOver = { {
    "WII:Start over", "WII:Recommencer", "WII:Empezar de nuevo", "WII:Neu beginnen", "WII:Ricomincia",
} };

} // namespace

// A key missing from the table serves as its own text, so "WII:1 block" still shows as "1 block".
// A text found in the table loses its first four characters in the same way.
const char* systemMessage(const char* key)
{
    const char* text = messageLookup(key);
    if (!text)
        text = key;
    // The test on *text stops at the terminator, so a text shorter than four characters gives an
    // empty string instead of a pointer past its end.
    for (int i = 0; i < 4 && *text; i++)
        text++;
    return text;
}

// Replaces the first occurrence of the token only, and copies the text unchanged when the token is
// absent. The answer is false when something was cut off. The output must not overlap the inputs,
// since the pieces are copied with memcpy.
bool substituteText(char* out, int size, const char* text, const char* token, const char* value)
{
    // With no room even for the terminator, out is left untouched.
    if (size < 1)
        return false;
    // strstr finds an empty token at the very start, which would put the value in front of the
    // text. Testing for it first makes an empty token mean a plain copy.
    const char* at = *token ? strstr(text, token) : nullptr;
    int n = 0;
    bool whole = true;
    auto append = [&](const char* s, size_t length) {
        // One byte is kept back for the terminator, so n never passes size - 1 and the room cannot
        // turn negative. With size 8, "%d blocks" and the value "12", two characters go in, five
        // of the remaining seven fit, and the result is "12 bloc" with whole false.
        size_t room = (size_t)(size - 1 - n);
        if (length > room) {
            length = room;
            whole = false;
        }
        memcpy(out + n, s, length);
        n += (int)length;
    };
    if (at) {
        append(text, at - text);
        append(value, strlen(value));
        // The tail is copied as it stands, so a second token in the text, or one inside the value,
        // is not replaced.
        append(at + strlen(token), strlen(at + strlen(token)));
    } else {
        append(text, strlen(text));
    }
    out[n] = 0;
    return whole;
}

void getStorageDeviceSizeString(int device, int bytes, char* text, int length)
{
    // Rounds up to whole blocks of 131072 bytes: 131072 gives 1 and 131073 gives 2, while zero or
    // a negative size gives 0. The sum is made in 64 bits because adding 131071 to a large int
    // would overflow.
    int blocks = (int)(((s64)(bytes > 0 ? bytes : 0) + 131071) / 131072);
    char number[16];
    snprintf(number, sizeof number, "%d", blocks);
    // Only exactly 1 takes the singular, so English shows 0 as "0 blocks".
    substituteText(text, length, localised(blocks == 1 ? kOneBlock : kBlocks), "%d", number);
}

// The damaged-memory screen: the fatal screen with the localised text.
[[noreturn]] static void showDamagedMemoryScreen()
{
    inFatalError = true;
    waitForHomeButtonThreadIdle();
    substituteText(errMsg, sizeof errMsg, localised(kDamaged), "", "");
    // The function is declared noreturn, so this call must not come back. The switch cases that
    // show this screen have no return or break after it.
    reportError(errMsg);
}

// Turns a NAND result into a storage code. Zero and every positive result count as success.
// Negative ones are first sought in the printed table, then in the switch, so a code added to both
// would never reach the switch.
int checkNandErrors(int result)
{
    if (result >= 0)
        return kStorageOk;
    // Failures the console has no message for are still failures.
    static const struct { int result; const char* text; } kPrinted[] = {
        { NAND_RESULT_ACCESS, "No permission/access privileges\n" },
        { NAND_RESULT_ALLOC_FAILED, "NAND library out of memory\n" },
        { NAND_RESULT_EXISTS, "File or directory already exists\n" },
        { NAND_RESULT_INVALID, "Invalid NAND function parameter\n" },
        { NAND_RESULT_MAX_HANDLES, "Too many file handles open\n" },
        { NAND_RESULT_NOT_FOUND, "File or directory doesn't exist\n" },
        { NAND_RESULT_NOT_EMPTY, "File is not empty\n" },
        { NAND_RESULT_OPENED, "File descriptor is open\n" },
        { NAND_RESULT_UNKNOWN, "Unknown NAND error\n" },
        { NAND_RESULT_FATAL, "Something went haywire in NAND.\n" },
    };
    for (const auto& p : kPrinted) {
        if (p.result == result) {
            debugPrint(p.text);
            // kStorageFailed has no case in getStorageDeviceErrorMessageString, so these failures
            // show there as the unknown error; the detail goes only to the debug print.
            return kStorageFailed;
        }
    }
    switch (result) {
    case NAND_RESULT_BAD_DATA:       return kStorageCorruptFile;
    case NAND_RESULT_DAMAGED:        showDamagedMemoryScreen();
    case NAND_RESULT_ECC:            return kStorageCorruptData;
    case NAND_RESULT_NO_SPACE:       return kStorageNoSpace;
    case NAND_RESULT_MAX_FILES:      return kStorageNoEntries;
    // An authentication failure is reported as corrupt data, like an ECC error, so the player sees
    // the corrupted-save text for both.
    case NAND_RESULT_AUTHENTICATION: return kStorageCorruptData;
    default:
        // A negative result in neither list is fatal, so a new NAND code has to be added to the
        // table or the switch before it can occur.
        GTFO("Unknown NAND error code %d\n", result);
    }
}

// The answer is always errMsg, so a caller that needs the text after another storage message must
// copy it. The byte count matters only for the two no-space codes.
const char* getStorageDeviceErrorMessageString(int code, int bytes)
{
    switch (code) {
    case kStorageCorruptData:
    case kStorageCorruptFile:
        substituteText(errMsg, sizeof errMsg, localised(kCorrupted), "", "");
        break;
    case kStorageSaveNoSpace:
    case kStorageNoSpace: {
        char blocks[64];
        // The count is worded first and then placed in the sentence as a whole: 262144 bytes
        // become "2 blocks", and the English text reads "Create 2 blocks of free space".
        getStorageDeviceSizeString(kStorageDeviceConsole, bytes, blocks, sizeof blocks);
        substituteText(errMsg, sizeof errMsg, localised(kNoSpace), "%s", blocks);
        break;
    }
    case kStorageSaveNoEntries:
    case kStorageNoEntries:
        substituteText(errMsg, sizeof errMsg, localised(kNoEntries), "", "");
        break;
    case kStorageDamaged:
        showDamagedMemoryScreen();
    default:
        // This key is passed straight to systemMessage, so every language looks up the same one.
        substituteText(errMsg, sizeof errMsg, systemMessage("WII:Unknown error"), "", "");
        break;
    }
    return errMsg;
}

// The labels are pointers to texts outside errMsg, so they stay intact beside a message built
// there.
void getStorageDialogChoices(bool loading, const char** first, const char** second)
{
    *first = localised(loading ? kContinueLoading : kContinueSaving);
    *second = localised(kDataManagement);
}

void getDamagedSaveTexts(const char** question, const char** startOver)
{
    *question = localised(kDamagedSaveQuestion);
    *startOver = localised(kStartOver);
}
