#include "platform/gcdvd.h"

#include <new>

#include "console/os.h"
#include "console/sc.h"
#include "core/core_hooks.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "platform/gcflags.h"
#include "platform/gcmessage.h"
#include "platform/gcrun.h"
#include "platform/romfont.h"
#include "platform/screendraw.h"
#include "platform/sound_control.h"
#include "platform/system.h"
#include "platform/wiicont.h"
#include "platform/wiimu.h"

const char* const kDiscTitle = "ruvu";

namespace {

// Texts are message keys in ISO 8859-1, shown without their first four
// characters.
struct SDiscTexts {
    const char* insertDisc;
    const char* cannotRead;
    const char* fatal;
};

const SDiscTexts kEnglish = {
    "WII:Please insert the %s Disc.",
    "WII:The Disc could not be read.\nPlease refer to the Wii Operations Manual for details.",
    "WII:An error has occurred.\n\nPress the Eject Button, remove the Disc,\nand turn off the power to the "
    "console.\nPlease read the Wii Operations Manual\nfor further instructions.",
};
const SDiscTexts kFrench = {
    "WII:Veuillez ins\xE9rer le disque %s.",
    "WII:Impossible de lire le disque.\nVeuillez vous r\xE9" "f\xE9rer au mode d'emploi Wii pour plus de "
    "d\xE9tails.",
    "WII:Une erreur est survenue.\n\nAppuyez sur le bouton EJECT,\nretirez le disque et \xE9teignez la "
    "console.\nVeuillez vous r\xE9" "f\xE9rer au mode d'emploi Wii\npour plus de d\xE9tails.",
};
const SDiscTexts kSpanish = {
    "WII:Inserta el disco de %s.",
    "WII:No se puede leer el disco.\nConsulta el manual de instrucciones de la consola Wii para obtener m\xE1s "
    "informaci\xF3n.",
    "WII:Se ha producido un error.\n\nPulsa el Bot\xF3n EJECT, extrae el disco\ny apaga la consola. Consulta el "
    "manual\nde instrucciones de la consola Wii\npara obtener m\xE1s informaci\xF3n.",
};
const SDiscTexts kGerman = {
    "WII:Bitte schiebe die %s-Disc ein.",
    "WII:Diese Disc kann nicht gelesen werden.\nBitte lies die Wii-Bedienungsanleitung, um weitere "
    "Informationen zu erhalten.",
    "WII:Ein Fehler ist aufgetreten.\n\nDr\xFC" "cke den Ausgabeknopf, entnimm die Disc\nund schalte die "
    "Wii-Konsole aus.\nBitte lies die Wii-Bedienungsanleitung,\num weitere Informationen zu erhalten.",
};
const SDiscTexts kItalian = {
    "WII:Inserisci il disco di %s.",
    "WII:Impossibile leggere il disco.\nPer maggiori informazioni, consulta il manuale di istruzioni della "
    "console Wii.",
    "WII:Si \xE8 verificato un errore.\n\nPremi il pulsante EJECT,\nestrai il disco e spegni la console.\nPer "
    "maggiori informazioni, consulta\nil manuale di istruzioni\ndella console Wii.",
};
const SDiscTexts kDutch = {
    "WII:Voer de disk van %s in.",
    "WII:De disk kan niet worden gelezen.\nLees de Wii-handleiding voor meer informatie.",
    "WII:Er is een fout opgetreden.\n\nDruk op de EJECT-knop, verwijder de disk\nen zet het Wii-systeem uit. "
    "Lees de Wii-handleiding voor meer informatie.",
};

const SDiscTexts& textsOfLanguage()
{
    switch (SCGetLanguage()) {
    case SC_LANG_FRENCH:  return kFrench;
    case SC_LANG_SPANISH: return kSpanish;
    case SC_LANG_GERMAN:  return kGerman;
    case SC_LANG_ITALIAN: return kItalian;
    case SC_LANG_DUTCH:   return kDutch;
    default:              return kEnglish;
    }
}

bool isProblem(int status)
{
    return status != kDVDStateFatalError && status != kDVDStateEnd && status != kDVDStateBusy;
}

// The statuses that show a screen.
bool hasScreen(int status)
{
    return status == kDVDStateRetry || status == kDVDStateWrongDisc || status == kDVDStateNoDisc ||
           status == kDVDStateFatalError;
}

} // namespace

const char* discErrorTextKey(EDiscErrorText which)
{
    const SDiscTexts& t = textsOfLanguage();
    switch (which) {
    case eDiscErrorInsertDisc: return t.insertDisc;
    case eDiscErrorCannotRead: return t.cannotRead;
    default:                   return t.fatal;
    }
}

void discErrorText(EDiscErrorText which, char* out, int size)
{
    substituteText(out, size, systemMessage(discErrorTextKey(which)), "%s", kDiscTitle);
}

int wiiDVDRetry(const char* text, int status)
{
    waitForHomeButtonThreadIdle();
    checkTheDamnResetButton2();
    gScreenDraw.reset();
    CROMFont& font = *gROMFont;
    font.scale = 1.0f;
    font.shadowColour = 0;
    font.colour = 0xFFFFFFFF;

    CStrList lines;
    wrapText(text, lines, 0.844f * gScreenDraw.width());
    if (lines.n() == 0)
        GTFO("Empty message passed to wiiDVDRetry");
    CMessage* messages = new (std::nothrow) CMessage[lines.n()];
    if (!messages)
        GTFO("Out of memory!");
    for (int i = 0; i < lines.n(); i++)
        messages[i].setText(lines[i]);

    int drive = status;
    do {
        waitForHomeButtonThreadIdle();
        checkTheDamnResetButton2();
        if (drive == kDVDStateFatalError)
            checkDVDStatusCode(kDVDStateFatalError);
        gScreenDraw.clear();
        float leading = font.lineHeight();
        float top = (gScreenDraw.height() - leading * (lines.n() + 3)) / 2.0f;
        font.colour = 0xFFFFFFFF;
        font.alphaFactor = 1.0f;
        for (int i = 0; i < lines.n(); i++)
            font.drawStringC(0.5f * gScreenDraw.width(), top + leading * i, messages[i].text);
        pollControls(false);
        gScreenDraw.flip();
        drive = DVDGetDriveStatus();
        enableWiiHomeButtonThreaded = true;
        sleepThread(0.01);
    } while (drive == status || drive == kDVDStateBusy);

    delete[] messages;
    gFilmDiscErrors->discIsBack();
    return drive;
}

bool checkDVDStatusCode(int status)
{
    bool loadingScreen = wiiHBMThreadloadingScreen;
    bool answer = false;
    bool pausedHere = false;
    bool wasPaused = false;
    for (;;) {
        if (isProblem(status)) {
            wiiHBMThreadloadingScreen = false;
            inDiscError = true;
            waitForHomeButtonThreadIdle();
        }
        if (hasScreen(status)) {
            bool before = pauseSoundEngine(true, false);
            if (!pausedHere) {
                pausedHere = true;
                wasPaused = before;
            }
        }
        checkTheDamnResetButton2();
        char text[512];
        if (status == kDVDStateWrongDisc) {
            answer = true;
            status = kDVDStateNoDisc;
        }
        if (status == kDVDStateNoDisc) {
            discErrorText(eDiscErrorInsertDisc, text, sizeof text);
            status = wiiDVDRetry(text, status);
        } else if (status == kDVDStateRetry) {
            discErrorText(eDiscErrorCannotRead, text, sizeof text);
            status = wiiDVDRetry(text, status);
        } else if (status == kDVDStateFatalError) {
            debugPrintf("yes, we're hitting the fatal error!\n\n");
            discErrorText(eDiscErrorFatal, text, sizeof text);
            reportError(text);
        } else {
            break;
        }
    }
    if (pausedHere && !wasPaused)
        pauseSoundEngine(false, false);
    if (inDiscError) {
        sleepThread(0.3);
        inDiscError = false;
    }
    wiiHBMThreadloadingScreen = loadingScreen;
    return answer;
}

void checkDriveBetweenFrames()
{
    // Each screen stays until its problem clears; one that follows gets its
    // own screen.
    for (int status = DVDGetDriveStatus(); hasScreen(status); status = DVDGetDriveStatus())
        checkDVDStatusCode(status);
}

namespace {

// The read errorCheckDVDRead waits for keeps its byte count here, through
// the command block's user word; the drive's callback only stores it.
struct SCheckedRead {
    s32 count;
    bool done;
};

void checkedReadDone(s32 result, DVDFileInfo* file)
{
    SCheckedRead* read = (SCheckedRead*)file->block.userData;
    read->count = result;
    read->done = true;
}

// Statuses after which the command will not go on: nothing to wait for.
bool isFinalFailure(int status)
{
    return status == kDVDStateMotorStopped || status == kDVDStateIgnored || status == kDVDStateCanceled;
}

} // namespace

int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int size, int offset)
{
    SCheckedRead read = { 0, false };
    size &= ~31;
    if (size < 0 || !file)
        return -1;
    // The drive's own trouble first: each screen stays until it clears, and
    // a problem that follows it gets its own screen. Other states are handed
    // over once and the read goes ahead. (The handler's answer says whether
    // to read again, not what the drive does now, so the drive is asked.)
    int status = DVDGetDriveStatus();
    while (status != kDVDStateEnd && status != kDVDStatePausing) {
        checkDVDStatusCode(status);
        status = DVDGetDriveStatus();
        if (!hasScreen(status))
            break;
    }

    void* savedUserData = file->block.userData;
    file->block.userData = &read;
    if (!DVDReadAsyncPrio(file, buffer, size, offset, checkedReadDone, 2)) {
        file->block.userData = savedUserData;
        return -1;
    }
    bool failed = false;
    for (status = DVDGetCommandBlockStatus(&file->block); status != kDVDStateEnd;
         status = DVDGetCommandBlockStatus(&file->block)) {
        if (status == kDVDStateBusy || status == kDVDStateWaiting) {
            OSYieldThread();
            continue;
        }
        if (status == kDVDStateWrongDisc || status == kDVDStateNoDisc || status == kDVDStateCanceled) {
            DVDDumpWaitingQueue();
            failed = true;
        }
        if (checkDVDStatusCode(status))
            failed = true;
        // Once the read has failed its transfer no longer matters (the
        // caller reads again), and a command that ended otherwise will
        // never finish: waiting on would hang.
        if (failed || isFinalFailure(status)) {
            failed = true;
            break;
        }
    }
    // Stops the command if it is still going and waits until the drive is
    // done with the block: its callback has stored the count (it runs just
    // after the block shows the end) and nothing writes to read afterwards.
    DVDCancel(&file->block);
    file->block.userData = savedUserData;
    if (!read.done || read.count != size)
        failed = true;
    return failed ? -1 : read.count;
}
