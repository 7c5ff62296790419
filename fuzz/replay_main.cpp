// The entry of a fuzz target built without libFuzzer: it runs the target once
// on each input named on the command line, as libFuzzer runs a crash file,
// so that the ordinary builds compile every target and the tests replay a
// starting corpus through it (a crash or abort ends the run there):
//
//     pod_fuzz FILE-OR-DIRECTORY...
//
// A directory stands for each regular file in it, in name order. The status
// is 0 once every input has run; 1 when an input cannot be read, 2 when
// there is none.
//
// Everything here allocates with malloc: the targets set the engine heaps
// up and leave holes in them for their inputs, which the driver's own blocks
// would fill. Each input is a block of exactly its size, so that a read past
// its end is an AddressSanitizer finding, as under libFuzzer.

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: not every target has one-time set-up.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

int gReplayed;

bool replayFile(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "can't open %s\n", path);
        return false;
    }
    size_t capacity = 4096, size = 0;
    uint8_t* data = (uint8_t*)malloc(capacity);
    for (size_t n; data && (n = fread(data + size, 1, capacity - size, f)) > 0;) {
        size += n;
        if (size == capacity)
            data = (uint8_t*)realloc(data, capacity *= 2);
    }
    bool failed = !data || ferror(f);
    fclose(f);
    if (failed) {
        fprintf(stderr, "can't read %s\n", path);
        free(data);
        return false;
    }
    // Exactly the input's bytes, however the file was read.
    uint8_t* input = (uint8_t*)malloc(size ? size : 1);
    memcpy(input, data, size);
    free(data);
    fprintf(stderr, "Running: %s (%zu bytes)\n", path, size);
    LLVMFuzzerTestOneInput(input, size);
    free(input);
    gReplayed++;
    return true;
}

bool replay(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0) {
        fprintf(stderr, "can't find %s\n", path);
        return false;
    }
    if (!S_ISDIR(info.st_mode))
        return replayFile(path);
    struct dirent** entries;
    int count = scandir(path, &entries, nullptr, alphasort);
    if (count < 0) {
        fprintf(stderr, "can't list %s\n", path);
        return false;
    }
    bool ok = true;
    for (int i = 0; i < count; i++) {
        size_t length = strlen(path) + strlen(entries[i]->d_name) + 2;
        char* file = (char*)malloc(length);
        snprintf(file, length, "%s/%s", path, entries[i]->d_name);
        if (ok && stat(file, &info) == 0 && S_ISREG(info.st_mode))
            ok = replayFile(file);
        free(file);
        free(entries[i]);
    }
    free(entries);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (int i = 1; i < argc; i++) {
        if (!replay(argv[i]))
            return 1;
    }
    if (gReplayed == 0) {
        fprintf(stderr, "usage: %s FILE-OR-DIRECTORY... (no input to replay)\n", argv[0]);
        return 2;
    }
    fprintf(stderr, "%d inputs replayed\n", gReplayed);
    return 0;
}
