// Builds the sample disc: a directory tree that stands for the game's disc,
// made from the sources in disc-src/.
//
//     discbuild SOURCE-DIR DISC-DIR
//
// Every file of the source tree is copied into the disc tree under the same
// relative name.

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

static bool makeDirectory(const char* path)
{
    return mkdir(path, 0777) == 0 || errno == EEXIST;
}

static bool copyFile(const char* from, const char* to)
{
    FILE* in = fopen(from, "rb");
    if (!in) {
        fprintf(stderr, "discbuild: can't read %s\n", from);
        return false;
    }
    FILE* out = fopen(to, "wb");
    if (!out) {
        fprintf(stderr, "discbuild: can't write %s\n", to);
        fclose(in);
        return false;
    }
    char buffer[65536];
    size_t n;
    bool ok = true;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (fwrite(buffer, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    fclose(in);
    if (fclose(out) != 0)
        ok = false;
    return ok;
}

static bool copyTree(const char* from, const char* to)
{
    if (!makeDirectory(to)) {
        fprintf(stderr, "discbuild: can't create %s\n", to);
        return false;
    }
    DIR* dir = opendir(from);
    if (!dir) {
        fprintf(stderr, "discbuild: can't open %s\n", from);
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char source[4096], target[4096];
        snprintf(source, sizeof source, "%s/%s", from, entry->d_name);
        snprintf(target, sizeof target, "%s/%s", to, entry->d_name);
        struct stat st;
        if (stat(source, &st) != 0)
            continue;
        ok = (S_ISDIR(st.st_mode) ? copyTree(source, target) : copyFile(source, target)) && ok;
    }
    closedir(dir);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: discbuild SOURCE-DIR DISC-DIR\n");
        return 2;
    }
    return copyTree(argv[1], argv[2]) ? 0 : 1;
}
