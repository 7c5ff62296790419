// The dialog the game shows when the console memory cannot take or give its
// save. The platform's message dialog draws it (runStorageDialog).

#include "console/vi.h"
#include "platform/controller.h"
#include "platform/wiimu.h"

int showStorageErrorDialog(int code, int bytes, bool loading)
{
    const char* message = getStorageDeviceErrorMessageString(code, bytes);
    const char* first;
    const char* second;
    getStorageDialogChoices(loading, &first, &second);
    debounceAllControls();
    int choice = runStorageDialog(message, first, second);
    if (choice == 1) {
        VISetBlack(TRUE);
        VIFlush();
        VIWaitForRetrace();
        OSReturnToDataManager();
    }
    return choice;
}
