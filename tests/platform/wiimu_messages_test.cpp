// The platform's texts go through the message table of the console's
// language: a translated key shows its translation, a key the table lacks
// shows itself, and the first four characters ("WII:") are never shown.

#include <gtest/gtest.h>

#include <string>

#include "console/host.h"
#include "console/sc.h"
#include "core/io/woxstream_memory.h"
#include "core/text/newmsg.h"
#include "platform/wiimu.h"

namespace {

class PlatformMessages : public testing::Test {
protected:
    void SetUp() override
    {
        killMessageTable();
        savedLanguage = hostOptions().language;
    }
    void TearDown() override
    {
        killMessageTable();
        hostOptions().language = savedLanguage;
    }

    void loadTable(const char* const* keys, const char* const* texts, int count)
    {
        COutStreamMemory out;
        DynamicString err;
        ASSERT_TRUE(writeMessageTable(out, keys, texts, count, 0, "", err));
        CInStreamMemory in(out.getBuffer(), out.getSize());
        ASSERT_TRUE(readMessageTable(in, out.getSize(), "msglist.txt", err)) << (const char*)err;
    }

    int savedLanguage;
};

TEST_F(PlatformMessages, ComeFromTheMessageTable)
{
    const char* keys[] = { "WII:Unknown error", "WII:Continue without saving" };
    const char* texts[] = { "WII:Erreur inconnue", "WII:Weiter ohne Speichern %s" };
    loadTable(keys, texts, 2);
    EXPECT_STREQ(systemMessage("WII:Unknown error"), "Erreur inconnue");
    EXPECT_STREQ(getStorageDeviceErrorMessageString(kStorageFailed, 0), "Erreur inconnue");
    EXPECT_STREQ(systemMessage("WII:Not in the table"), "Not in the table");

    // Texts are data: a "%s" in a translation is shown as it stands.
    hostOptions().language = SC_LANG_ENGLISH;
    const char* first;
    const char* second;
    getStorageDialogChoices(false, &first, &second);
    EXPECT_STREQ(first, "Weiter ohne Speichern %s");
    EXPECT_STREQ(second, "Go to the Data Management Screen");
}

} // namespace
