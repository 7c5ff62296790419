// The dialogs the game shows when the console memory cannot take or give its
// save. The platform's message dialog draws them.

#include <stdio.h>

#include "console/vi.h"
#include "platform/controller.h"
#include "platform/gcsave.h"
#include "platform/wiidialog.h"
#include "platform/wiimu.h"

namespace {

[[noreturn]] void goToDataManagement()
{
    // The black setting is only latched by VIFlush and takes effect at the next retrace, so the
    // wait must come before leaving or the last frame could stay visible.
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    OSReturnToDataManager();
}

} // namespace

int showStorageErrorDialog(int code, int bytes, bool loading)
{
    const char* message = getStorageDeviceErrorMessageString(code, bytes);
    const char* first;
    const char* second;
    getStorageDialogChoices(loading, &first, &second);
    debounceAllControls();
    int choice = runStorageDialog(message, first, second);
    if (choice == 1)
        goToDataManagement();
    return choice;
}

int askAboutDamagedSave()
{
    const char* question;
    const char* startOver;
    getDamagedSaveTexts(&question, &startOver);
    const char* keep;
    const char* dataManagement;
    // The pair's second choice moves to index 2 below, because the start-over answer goes between
    // them.
    getStorageDialogChoices(false, &keep, &dataManagement);
    char text[1024];
    // The message is built in the shared errMsg, so it is joined with the question in a local
    // buffer; snprintf cuts an overlong text.
    snprintf(text, sizeof text, "%s %s", getStorageDeviceErrorMessageString(kStorageCorruptData, kSaveFileDataSize),
             question);
    debounceAllControls();
    const int choice = wiiRunDialog(text, keep, startOver, dataManagement, -1, 0);
    if (choice == 2)
        goToDataManagement();
    // Any answer but 1 counts as keep, the choice that leaves the file untouched.
    return choice == 1 ? eDamagedSaveStartOver : eDamagedSaveKeep;
}
