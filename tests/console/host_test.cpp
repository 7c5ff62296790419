/*
 * Checks how the host makes output paths, checks its directories at start-up, parses the command
 * line, hands over a power press and sizes its drawing pool. Several tests run the rows of a table
 * through one call and compare the result, the exit status and the text it reports. The options
 * record, the console memory choice, the power callback and the affinity mask belong to the whole
 * process. Tests that write to them set them back at the end, because the tests after them run in
 * the same process.
 */
#include "console/host.h"

#include <dirent.h>
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/gx_state.h"
#include "console/nand.h"
#include "console/os.h"
#include "console/sc.h"
#include "support/host_support.h"

namespace {

// A backslash counts as a separator, so automation\log.txt comes out as automation/log.txt, and
// \root.txt is refused just as /etc/passwd is. Doubled separators collapse to one, while a name
// with a "." or ".." part is refused rather than resolved.
TEST(HostOutputPath, NamesStayInsideTheOutputDirectory)
{
    CScopedOutputDir dir;
    struct Case { const char* name; bool ok; const char* relative; };
    const Case cases[] = {
        { "profile.tpf", true, "profile.tpf" },
        { "automation\\log.txt", true, "automation/log.txt" },
        { "a//b/c.txt", true, "a/b/c.txt" },
        { "../escape.txt", false, nullptr },
        { "a\\..\\..\\escape.txt", false, nullptr },
        { "/etc/passwd", false, nullptr },
        { "\\root.txt", false, nullptr },
        { "./x", false, nullptr },
        { "", false, nullptr },
        { "dir/", false, nullptr },
    };
    for (const Case& c : cases) {
        char path[1024];
        bool ok = hostOutputPath(c.name, path, sizeof path);
        EXPECT_EQ(c.ok, ok) << c.name;
        EXPECT_EQ(c.ok, hostOutputNameAllowed(c.name)) << c.name;
        // The path is compared only when both the row and the call say yes: a refused row has a
        // null relative, which must not be added to a string.
        if (ok && c.ok) {
            EXPECT_EQ(dir.path() + "/" + c.relative, path) << c.name;
        }
    }
    // Nothing here writes a file, so the automation folder can only come from hostOutputPath,
    // which makes the folders a name passes through.
    EXPECT_TRUE(hostFileExists(dir.path() + "/automation"));
}

TEST(HostDirectories, TheDiscAndTheOutputDirectoryAreCheckedAtStartUp)
{
    std::string scratch = makeScratchDirectory("ruvu-dirs");
    ASSERT_FALSE(scratch.empty());
    mkdir((scratch + "/empty").c_str(), 0777);
    mkdir((scratch + "/disc").c_str(), 0777);
    mkdir((scratch + "/folder").c_str(), 0777);
    // Files without contents are enough, as the last row passes with a COMMON.POD of no bytes.
    // plain has two uses: as a disc that is not a directory, and as the parent of an output
    // directory, where making plain/out fails with ENOTDIR.
    for (const char* file : { "/disc/COMMON.POD", "/plain", "/folder/notes.txt" }) {
        FILE* f = fopen((scratch + file).c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    struct Case { const char* disc; const char* out; bool ok; std::string message; };
    const Case cases[] = {
        { "/missing", "/out", false, "the disc directory '" + scratch + "/missing' does not exist." },
        { "/empty", "/out", false, "is empty: it holds no disc." },
        { "/plain", "/out", false, "is not a directory." },
        { "/folder", "/out", false, "holds no archive (.POD file): it is not a disc." },
        { "/disc", "/plain/out", false, "can't make the output directory '" + scratch + "/plain/out': " +
                                            strerror(ENOTDIR) },
        { "/disc", "/made/inside/out", true, "" },
    };
    SHostOptions saved = hostOptions();
    for (const Case& c : cases) {
        snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s%s", scratch.c_str(), c.disc);
        snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s%s", scratch.c_str(), c.out);
        // Starting from true, a refusing row can pass only if the check ran inside the capture and
        // returned false.
        bool ok = true;
        std::string report = captureReport([&] { ok = hostCheckDirectories(); });
        EXPECT_EQ(c.ok, ok) << c.disc << " " << c.out;
        EXPECT_NE(std::string::npos, report.find(c.message)) << report;
        // Rows that keep "/out" and fail do so on the disc, and their report must also name
        // discbuild. The "/plain/out" row fails on the output directory, so nothing is asked of it
        // here.
        if (!c.ok && strcmp(c.out, "/out") == 0) {
            EXPECT_NE(std::string::npos, report.find("discbuild")) << "says what a disc directory holds";
        }
    }
    // The output directory was made, and the probe is gone from it.
    DIR* made = opendir((scratch + "/made/inside/out").c_str());
    ASSERT_TRUE(made);
    int entries = 0;
    while (dirent* e = readdir(made))
        entries += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    closedir(made);
    EXPECT_EQ(0, entries);
    hostOptions() = saved;
    removeScratchDirectory(scratch);
}

TEST(HostDirectories, TheConsoleMemoryNamedApartIsCheckedAsTheOutputIs)
{
    std::string scratch = makeScratchDirectory("ruvu-nand");
    ASSERT_FALSE(scratch.empty());
    mkdir((scratch + "/disc").c_str(), 0777);
    mkdir((scratch + "/locked").c_str(), 0555);
    for (const char* file : { "/disc/COMMON.POD", "/plain" }) {
        FILE* f = fopen((scratch + file).c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    struct Case { const char* nand; bool ok; std::string message; };
    // plain/nand can't be made because its parent is a file. plain itself exists, so its fault
    // shows only when the check tries to write in it. Both give ENOTDIR, and the first words of
    // the message tell the two steps apart.
    const Case cases[] = {
        { "/plain/nand", false, "can't make the console memory directory '" + scratch + "/plain/nand': " +
                                    strerror(ENOTDIR) },
        { "/plain", false, "can't write in the console memory directory '" + scratch + "/plain': " +
                               strerror(ENOTDIR) },
        { "/made/nand", true, "" },
    };
    SHostOptions saved = hostOptions();
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s/disc", scratch.c_str());
    snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s/out", scratch.c_str());
    for (const Case& c : cases) {
        ASSERT_TRUE(nandHostOption((scratch + c.nand).c_str()));
        bool ok = true;
        std::string report = captureReport([&] { ok = hostCheckDirectories(); });
        EXPECT_EQ(c.ok, ok) << c.nand;
        EXPECT_NE(std::string::npos, report.find(c.message)) << report;
    }
    EXPECT_TRUE(hostFileExists(scratch + "/made/nand"));
    // The game's home in it is made at once, before any frame runs.
    struct stat home;
    EXPECT_EQ(0, stat((scratch + "/made/nand/title/ruvu/data").c_str(), &home));
    EXPECT_TRUE(S_ISDIR(home.st_mode));
    // Where the host lets no one write (root may write anyway).
    if (geteuid() != 0) {
        ASSERT_TRUE(nandHostOption((scratch + "/locked").c_str()));
        bool ok = true;
        std::string report = captureReport([&] { ok = hostCheckDirectories(); });
        EXPECT_FALSE(ok);
        EXPECT_NE(std::string::npos, report.find("can't write in the console memory directory '" + scratch + "/locked'"))
            << report;
    }
    nandHostReset();
    hostOptions() = saved;
    // Deleting anything inside locked needs write permission on it, so that comes back before the
    // scratch tree is removed.
    chmod((scratch + "/locked").c_str(), 0755);
    removeScratchDirectory(scratch);
}

TEST(HostOutputPath, TooLongIsRefused)
{
    CScopedOutputDir dir;
    char path[32];
    // The name alone would fit: 27 characters and the terminator take 28 of the 32 bytes. The
    // output directory and a slash go in front, so any directory longer than 3 characters
    // overflows, and the call must then refuse instead of giving a path cut short.
    EXPECT_FALSE(hostOutputPath("a-rather-long-file-name.txt", path, sizeof path));
}

TEST(HostOptions, ParseTheConsoleSettings)
{
    SHostOptions saved = hostOptions();
    // Both ways to give a value are used, as the next argument and after an equals sign. --out=o1
    // is one entry and --progressive takes no value, which makes 13 entries in all.
    const char* argv[] = { "ruvu", "--disc", "d1", "--out=o1", "--frames", "12", "--language", "fr",
                           "--sound", "mono", "--progressive", "--clock", "real" };
    int status = -1;
    ASSERT_TRUE(hostParseOptions(13, (char**)argv, &status));
    EXPECT_STREQ("d1", hostOptions().discRoot);
    EXPECT_STREQ("o1", hostOptions().outputDir);
    EXPECT_EQ(12, hostOptions().frameLimit);
    EXPECT_EQ(SC_LANG_FRENCH, SCGetLanguage());
    EXPECT_EQ(SC_SOUND_MODE_MONO, SCGetSoundMode());
    EXPECT_EQ(1, SCGetProgressiveMode());
    EXPECT_EQ(kHostClockReal, hostOptions().clock);
    hostOptions() = saved;
}

TEST(HostOptions, BadCommandLinesEndWithTheUsageStatus)
{
    const char* cases[][3] = {
        { "ruvu", "--frames", "many" },
        { "ruvu", "--sound", "loud" },
        { "ruvu", "--unknown", "" },
        { "ruvu", "--clock", "fast" },
        { "ruvu", "--wav", "../sound.wav" },
        { "ruvu", "--threads", "65" },
        { "ruvu", "--threads", "-1" },
    };
    SHostOptions saved = hostOptions();
    for (auto& c : cases) {
        int status = -1;
        int argc = c[2][0] ? 3 : 2;
        // The capture keeps the parser's complaint out of the test log. Only one capture of stderr
        // can run at a time, so each pass must collect its own before the next begins.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(hostParseOptions(argc, (char**)c, &status)) << c[1];
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(kHostExitUsage, status) << c[1];
    }
    // An empty directory name would be the root directory (or nothing).
    const char* empty[][3] = {
        { "ruvu", "--out", "" }, { "ruvu", "--out=", nullptr }, { "ruvu", "--disc", "" }, { "ruvu", "--nand", "" },
    };
    for (auto& c : empty) {
        int status = -1;
        testing::internal::CaptureStderr();
        // The row with "--out=" carries its value inside the option itself, so its third entry is
        // null and only two arguments are passed.
        EXPECT_FALSE(hostParseOptions(c[2] ? 3 : 2, (char**)c, &status)) << c[1];
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kHostExitUsage, status) << c[1];
        EXPECT_NE(std::string::npos, said.find("bad value ''")) << said;
    }
    const char* missing[] = { "ruvu", "--disc" };
    int status = -1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hostParseOptions(2, (char**)missing, &status));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(kHostExitUsage, status);
    // A file the run writes outside the output directory is refused with
    // the reason and what to do instead.
    const char* outside[][3] = {
        { "ruvu", "--wav", "/tmp/sound.wav" }, { "ruvu", "--wav-remotes", "../remotes.wav" },
    };
    for (auto& c : outside) {
        status = -1;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(hostParseOptions(3, (char**)c, &status)) << c[2];
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kHostExitUsage, status) << c[2];
        // For the first row the text looked for begins "bad value '/tmp/sound.wav' for --wav", so
        // the message must name both the value and the option.
        EXPECT_NE(std::string::npos, said.find(std::string("bad value '") + c[2] + "' for " + c[1] +
                                               ": the file is written in the output directory (--out DIR)"))
            << said;
    }
    hostOptions() = saved;
}

// The callbacks below are lambdas that capture nothing, so the count is kept outside the test,
// where they can reach it.
int gPowerCalls;

TEST(PowerButton, APressBeforeTheCallbackIsKeptForIt)
{
    // With a callback installed the press would be delivered at once, so none may be there when
    // the button is pressed.
    OSPowerCallback saved = OSSetPowerCallback(nullptr);
    gPowerCalls = 0;
    hostPressPowerButton();
    EXPECT_EQ(0, gPowerCalls);
    OSSetPowerCallback([] { gPowerCalls++; });
    EXPECT_EQ(1, gPowerCalls) << "delivered when the callback is installed";
    OSSetPowerCallback([] { gPowerCalls++; });
    EXPECT_EQ(1, gPowerCalls) << "delivered once";
    hostPressPowerButton();
    EXPECT_EQ(2, gPowerCalls) << "a press with the callback installed goes to it at once";
    OSSetPowerCallback(saved);
}

// The drawing threads come from the CPUs the process may use, as taskset
// sets them, or from the option.
TEST(HostThreads, ThePoolIsAsLargeAsTheAffinityMaskOrTheOption)
{
    cpu_set_t all;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
    // The first one and the first two CPUs the process may use.
    cpu_set_t one, two;
    CPU_ZERO(&one);
    CPU_ZERO(&two);
    int taken = 0;
    // If the process may use CPUs 2, 5 and 7, one becomes {2}, two becomes {2, 5} and taken ends
    // at 2. With a single CPU both sets are the same and taken is 1, which is why the second row
    // expects taken and not 2.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; cpu++) {
        if (!CPU_ISSET(cpu, &all))
            continue;
        if (taken == 0)
            CPU_SET(cpu, &one);
        CPU_SET(cpu, &two);
        taken++;
    }
    struct Case {
        const cpu_set_t* mask;
        const char* option;   // null: not given
        int threads;
    };
    // Without the option the pool follows the mask. A count of 3 wins over a mask of at most two
    // CPUs, and "0" hands the choice back to the mask.
    const Case cases[] = {
        { &one, nullptr, 1 },
        { &two, nullptr, taken },
        { &two, "3", 3 },
        { &one, "0", 1 },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, sched_setaffinity(0, sizeof *c.mask, c.mask));
        gxSetRasterThreads(0);
        if (c.option) {
            const char* argv[] = { "ruvu", "--threads", c.option };
            int status = -1;
            ASSERT_TRUE(hostParseOptions(3, (char**)argv, &status)) << c.option;
        }
        // The option changes the pool and not this count, which still follows the mask in the row
        // that asks for 3 threads.
        EXPECT_EQ(CPU_COUNT(c.mask), hostUsableCpus()) << c.option;
        EXPECT_EQ(c.threads, gxRasterThreads()) << (c.option ? c.option : "no option");
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
    gxSetRasterThreads(0);
    // Sized by the mask, the pool stops at 16: 8 usable CPUs give 8 threads, 64 give 16.
    EXPECT_EQ(CPU_COUNT(&all) < 16 ? CPU_COUNT(&all) : 16, gxRasterThreads());
}

TEST(HostOptions, HelpListsTheOptions)
{
    const char* argv[] = { "ruvu", "--help" };
    int status = -1;
    testing::internal::CaptureStdout();
    // Asking for help also returns false, since the run must not go on, but the status is
    // kHostExitQuit and not the usage one. The text goes to standard output, where a bad command
    // line reports on stderr.
    EXPECT_FALSE(hostParseOptions(2, (char**)argv, &status));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kHostExitQuit, status);
    for (const char* option : { "--disc", "--out", "--frames", "--clock", "--language", "--sound", "--progressive",
                                "--threads" })
        EXPECT_NE(std::string::npos, out.find(option)) << option;
}

} // namespace
