// The machine a benchmark ran on, printed above its ratios: a ratio measured
// on one host says little on another unless the reader knows what the host
// was and how busy. The line names the CPU model, the CPUs this process may
// use of those the machine has, the load average, and how many copies of
// this benchmark program ran at that moment (a busy neighbour of the same
// kind shares the caches a memory-bound walk depends on), and which copies of
// its hot loops the engine runs here.
#pragma once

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

// Whether /proc/cpuinfo lists `flag` among the processor's flags.
inline bool hostHasCpuFlag(const std::string& flags, const char* flag)
{
    return (" " + flags + " ").find(std::string(" ") + flag + " ") != std::string::npos;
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
           (hostHasCpuFlag(hostCpuInfo("flags"), "avx512f") ? "AVX-512" : "no AVX-512") + ")";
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

// The x86-64-v3 features the host's /proc/cpuinfo does not list, by their
// names there, each after a space ("" when it lists them all; every one of
// them when the file cannot be read). The engine takes the copies of its hot
// loops built for x86-64-v3 (AVX2 and FMA lanes) only on a host that has them
// all: a virtual machine that hides one of them runs the baseline copies,
// on which the game's frame takes about twice the processor time.
inline std::string hostMissingX86V3Flags()
{
    static const char* const kFlags[] = { "avx",   "avx2", "bmi1",    "bmi2",   "f16c",   "fma",    "abm",  "movbe",
                                          "xsave", "cx16", "lahf_lm", "popcnt", "sse4_1", "sse4_2", "ssse3" };
    const std::string flags = hostCpuInfo("flags");
    std::string missing;
    for (const char* flag : kFlags)
        if (!hostHasCpuFlag(flags, flag))
            missing += std::string(" ") + flag;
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
