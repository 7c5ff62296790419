#include "film_build.h"

#include <dirent.h>
#include <math.h>
#include <png.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/thp_writer.h"
#include "host_file.h"

namespace {

struct SFilmSource {
    u32 width = 160;
    u32 height = 120;
    float rate = 30.0f;
    u32 frames = 30;
    int quality = 85;
    float tone = 0.0f;
    std::string pictures;
};

bool fail(char* error, int errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

bool fail(char* error, int errorSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(error, errorSize, format, args);
    va_end(args);
    return false;
}

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool readSource(const char* path, SFilmSource& source, char* error, int errorSize)
{
    FILE* f = fopen(path, "r");
    if (!f)
        return fail(error, errorSize, "can't read %s", path);
    char line[512];
    int number = 0;
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        number++;
        std::string text = trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            ok = fail(error, errorSize, "%s:%d: expected NAME = VALUE", path, number);
            break;
        }
        std::string key = trim(text.substr(0, equals));
        std::string value = trim(text.substr(equals + 1));
        char* end = nullptr;
        double v = strtod(value.c_str(), &end);
        bool numeric = !value.empty() && end && *end == 0 && isfinite(v);
        if (key == "pictures")
            source.pictures = value;
        else if (!numeric)
            ok = fail(error, errorSize, "%s:%d: %s needs a number", path, number, key.c_str());
        else if (key == "width" && v >= 1 && v <= (int)kTHPMaxDimension)
            source.width = (u32)v;
        else if (key == "height" && v >= 1 && v <= (int)kTHPMaxDimension)
            source.height = (u32)v;
        else if (key == "rate" && v >= 1 && v <= 120)
            source.rate = (float)v;
        else if (key == "frames" && v >= 1 && v <= 100000)
            source.frames = (u32)v;
        else if (key == "quality" && v >= 1 && v <= 100)
            source.quality = (int)v;
        else if (key == "tone" && v >= 0 && v < (int)kTHPAudioRate / 2)
            source.tone = (float)v;
        else
            ok = fail(error, errorSize, "%s:%d: bad %s", path, number, key.c_str());
    }
    fclose(f);
    return ok;
}

// A colour wheel turning once over the film, with a bar sweeping across.
void drawPattern(const SFilmSource& source, u32 frame, std::vector<u8>& rgb)
{
    rgb.resize((size_t)source.width * source.height * 3);
    const float turn = (float)frame / (float)source.frames;
    const u32 bar = (u32)(turn * source.width);
    for (u32 y = 0; y < source.height; y++) {
        for (u32 x = 0; x < source.width; x++) {
            u8* p = &rgb[((size_t)y * source.width + x) * 3];
            float u = (float)x / source.width, v = (float)y / source.height;
            p[0] = (u8)(127.5f + 127.5f * sinf(6.2831853f * (u + turn)));
            p[1] = (u8)(127.5f + 127.5f * sinf(6.2831853f * (v + turn) + 2.0944f));
            p[2] = (u8)(127.5f + 127.5f * sinf(6.2831853f * (u + v + turn) + 4.1888f));
            if (x >= bar && x < bar + source.width / 16 + 1)
                p[0] = p[1] = p[2] = 255;
        }
    }
}

bool listPictures(const std::string& folder, std::vector<std::string>& names, char* error, int errorSize)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return fail(error, errorSize, "can't open the picture folder %s", folder.c_str());
    while (dirent* e = readdir(dir)) {
        size_t n = strlen(e->d_name);
        if (n > 4 && strcasecmp(e->d_name + n - 4, ".png") == 0)
            names.push_back(folder + "/" + e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    if (names.empty())
        return fail(error, errorSize, "no PNG pictures in %s", folder.c_str());
    return true;
}

bool readPicture(const std::string& path, const SFilmSource& source, std::vector<u8>& rgb, char* error,
                 int errorSize)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return fail(error, errorSize, "%s: %s", path.c_str(), image.message);
    if (image.width != source.width || image.height != source.height) {
        png_image_free(&image);
        return fail(error, errorSize, "%s is %ux%u, the film %ux%u", path.c_str(), image.width, image.height,
                    source.width, source.height);
    }
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(error, errorSize, "%s: %s", path.c_str(), image.message);
    }
    return true;
}

std::string folderOf(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? std::string(path, slash - path) : std::string(".");
}

} // namespace

bool isFilmSource(const char* name)
{
    size_t n = strlen(name);
    return n > 5 && strcasecmp(name + n - 5, ".film") == 0;
}

bool buildFilm(const char* sourcePath, const char* filmPath, char* error, int errorSize)
{
    SFilmSource source;
    if (!readSource(sourcePath, source, error, errorSize))
        return false;
    std::vector<std::string> pictures;
    if (!source.pictures.empty()) {
        if (source.pictures.find("..") != std::string::npos || source.pictures[0] == '/')
            return fail(error, errorSize, "%s: the picture folder must lie beside the source", sourcePath);
        if (!listPictures(folderOf(sourcePath) + "/" + source.pictures, pictures, error, errorSize))
            return false;
        source.frames = (u32)pictures.size();
    }
    const u32 tracks = source.tone > 0 ? 1 : 0;
    CTHPFilmWriter writer;
    if (!writer.begin(source.width, source.height, source.rate, tracks, 2, error, errorSize))
        return false;
    std::vector<u8> rgb;
    std::vector<s16> sound;
    u64 sampleTime = 0;
    for (u32 f = 0; f < source.frames; f++) {
        if (pictures.empty())
            drawPattern(source, f, rgb);
        else if (!readPicture(pictures[f], source, rgb, error, errorSize))
            return false;
        // Each frame carries the sound up to its end, so the total never drifts.
        u64 end = (u64)(f + 1) * kTHPAudioRate * 1000 / (u64)(source.rate * 1000 + 0.5);
        u32 samples = tracks ? (u32)(end - sampleTime) : 0;
        sound.resize((size_t)samples * 2);
        for (u32 s = 0; s < samples; s++) {
            double t = (double)(sampleTime + s) / (int)kTHPAudioRate;
            s16 v = (s16)(8000.0 * sin(6.283185307179586 * source.tone * t));
            sound[2 * s] = sound[2 * s + 1] = v;
        }
        sampleTime += samples;
        if (!writer.addFrame(rgb.data(), source.quality, tracks ? sound.data() : nullptr, samples, error,
                             errorSize))
            return false;
    }
    std::vector<u8> film;
    writer.finish(film);
    if (!writeHostFile(filmPath, film.data(), film.size()))
        return fail(error, errorSize, "can't write %s", filmPath);
    return true;
}
