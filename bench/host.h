// The machine a benchmark ran on, printed above its ratios: a ratio measured
// on one host says little on another unless the reader knows what the host
// was and how busy. The line names the CPU model, the CPUs this process may
// use of those the machine has, the load average, and how many copies of
// this benchmark program ran at that moment (a busy neighbour of the same
// kind shares the caches a memory-bound walk depends on), and which copies of
// its hot loops the engine runs here.
#pragma once

#include <cpuid.h>
#include <dirent.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "console/host_cpu.h"

// The value of the first line of /proc/cpuinfo whose field is `field`
// exactly ("model" is not "model name"), trimmed; "" when there is none.
inline std::string hostCpuInfo(const char* field)
{
    std::string value;
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (!f)
        return value;
    // A "flags" line can be longer than any fixed buffer: each is read whole.
    char* line = nullptr;
    size_t size = 0;
    while (getline(&line, &size, f) > 0) {
        const char* colon = strchr(line, ':');
        if (!colon)
            continue;
        size_t keyEnd = (size_t)(colon - line);
        while (keyEnd > 0 && (line[keyEnd - 1] == ' ' || line[keyEnd - 1] == '\t'))
            keyEnd--;
        if (keyEnd != strlen(field) || strncmp(line, field, keyEnd) != 0)
            continue;
        value = colon + 1;
        break;
    }
    free(line);
    fclose(f);
    while (!value.empty() && (value[0] == ' ' || value[0] == '\t'))
        value.erase(0, 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

// Whether the processor reports the feature at `bit` of register `reg` (0 EAX,
// 1 EBX, 2 ECX, 3 EDX) of CPUID leaf `leaf`, sub-leaf 0. The processor is
// asked rather than /proc/cpuinfo, whose flags are the kernel's account and
// can leave out a feature the processor has (a kernel seen here lists no
// "abm" on a processor whose LZCNT the engine's own check finds).
inline bool hostCpuidHas(unsigned leaf, int reg, int bit)
{
    unsigned r[4] = { 0, 0, 0, 0 };
    if (!__get_cpuid_count(leaf, 0, &r[0], &r[1], &r[2], &r[3]))
        return false;
    return (r[reg] >> bit) & 1u;
}

// The processor's "model name" (a virtual machine's can be as bare as "AMD
// EPYC"), with its family and model numbers, which tell its generation, and
// whether it has AVX-512, which an outside reference may take where the
// engine does not: "AMD EPYC (family 25, model 1, no AVX-512)".
inline std::string hostCpuModel()
{
    std::string model = hostCpuInfo("model name");
    if (model.empty())
        model = "unknown CPU";
    const std::string family = hostCpuInfo("cpu family"), number = hostCpuInfo("model");
    if (family.empty() && number.empty())
        return model;
    return model + " (family " + family + ", model " + number + ", " +
           (hostCpuidHas(7, 1, 16) ? "AVX-512" : "no AVX-512") + ")";
}

// Running processes whose name is this program's (this one included).
inline int hostCopiesOfThisProgram()
{
    char self[64] = "";
    FILE* f = fopen("/proc/self/comm", "r");
    if (!f)
        return 1;
    if (!fgets(self, sizeof self, f))
        self[0] = '\0';
    fclose(f);
    DIR* proc = opendir("/proc");
    if (!proc)
        return 1;
    int copies = 0;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char path[300], name[64] = "";
        snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
        FILE* comm = fopen(path, "r");
        if (!comm)
            continue;
        if (fgets(name, sizeof name, comm) && strcmp(name, self) == 0)
            copies++;
        fclose(comm);
    }
    closedir(proc);
    return copies > 0 ? copies : 1;
}

// The x86-64-v3 features the processor does not report, each after a space
// ("" when it reports them all). The engine takes the copies of its hot
// loops built for x86-64-v3 (AVX2 and FMA lanes) only on a host that has them
// all: a virtual machine that hides one of them runs the baseline copies,
// on which the game's frame takes about twice the processor time.
inline std::string hostMissingX86V3Flags()
{
    struct SFeature {
        const char* name;
        unsigned leaf;
        int reg, bit;
    };
    static const SFeature kFeatures[] = {
        { "avx", 1, 2, 28 },   { "avx2", 7, 1, 5 },     { "bmi1", 7, 1, 3 },    { "bmi2", 7, 1, 8 },
        { "f16c", 1, 2, 29 },  { "fma", 1, 2, 12 },     { "movbe", 1, 2, 22 },  { "xsave", 1, 2, 26 },
        { "cx16", 1, 2, 13 },  { "popcnt", 1, 2, 23 },  { "sse4_1", 1, 2, 19 }, { "sse4_2", 1, 2, 20 },
        { "ssse3", 1, 2, 9 },  { "lzcnt", 0x80000001u, 2, 5 },                  { "lahf_lm", 0x80000001u, 2, 0 },
    };
    std::string missing;
    for (const SFeature& f : kFeatures)
        if (!hostCpuidHas(f.leaf, f.reg, f.bit))
            missing += std::string(" ") + f.name;
    return missing;
}

// Which copies of its hot loops the engine runs on this host, in words.
inline std::string hostEngineCopies()
{
    if (hostRunsX86V3())
        return "the engine's x86-64-v3 copies";
    const std::string missing = hostMissingX86V3Flags();
    return "the engine's baseline copies (" + (missing.empty() ? std::string("x86-64-v3 not reported") :
                                                 "no" + missing) + ")";
}

// One line: "host: MODEL, N of M CPUs usable, load L1 L5 L15, K copies
// running, the engine's x86-64-v3 copies".
inline std::string hostLine()
{
    cpu_set_t set;
    int usable = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        usable = CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    double load[3] = { 0, 0, 0 };
    if (getloadavg(load, 3) != 3)
        load[0] = load[1] = load[2] = -1;
    const int copies = hostCopiesOfThisProgram();
    char line[768];
    snprintf(line, sizeof line, "host: %s, %d of %ld CPUs usable, load %.2f %.2f %.2f, %d cop%s of this benchmark running, %s\n",
             hostCpuModel().c_str(), usable, online, load[0], load[1], load[2], copies, copies == 1 ? "y" : "ies",
             hostEngineCopies().c_str());
    return line;
}
