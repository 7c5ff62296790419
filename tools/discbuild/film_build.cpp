/*
 * Turns a text film source into a THP film file, written in one go after the last frame is
 * encoded. The settings are read first and decide where the frames come from: a folder of PNG
 * pictures, a composition of moving layers over a background, or a generated pattern when neither
 * is given. Each of these fills the same RGB buffer, which goes to the film writer frame by frame
 * with the stretch of sound that belongs to it. Layers are loaded before the first frame is drawn,
 * and their keys are checked during reading because the drawing code relies on them. Failures put
 * a message in the caller's error buffer and return false up the whole chain.
 */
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

// Where a layer stands at a moment: its centre in film pixels, its size
// factor, its opacity and its clockwise turn in degrees.
struct SLayerKey {
    // Seconds from the film's start, compared with frame / rate when a frame is drawn.
    float time = 0.0f;
    float x = 0.0f, y = 0.0f;
    float scale = 1.0f;
    float opacity = 1.0f;
    float turn = 0.0f;
};

// A layer's path and keys are filled while the source is read; its size and pixels come later from
// readLayer.
struct SLayer {
    std::string path;            // beside the source
    u32 width = 0, height = 0;
    std::vector<float> rgba;     // premultiplied by alpha, 0..1
    // Never empty once readSource has succeeded, and in time order; layerAt relies on both.
    std::vector<SLayerKey> keys;
};

// A note's start and length are in seconds; loudness runs from 0 to 1 and scales the note's
// amplitude in soundAt.
struct SNote {
    float time, hz, seconds, loudness;
};

// The defaults make a complete film, so a source without settings gives 30 frames of the pattern
// at 30 a second, silent.
struct SFilmSource {
    u32 width = 160;
    u32 height = 120;
    float rate = 30.0f;
    u32 frames = 30;
    int quality = 85;
    float tone = 0.0f;
    // Empty means no picture folder was asked for.
    std::string pictures;
    // A composed film: a background, layers of artwork and a fade.
    bool composed = false;
    // Background colours at the top and bottom edges, 0 to 1 for each of red, green and blue.
    float top[3] = { 0, 0, 0 }, bottom[3] = { 0, 0, 0 };
    std::vector<SLayer> layers;
    float fadeIn = 0.0f, fadeOut = 0.0f;
    // Notes may overlap and come in any order, as soundAt goes through the whole list for each
    // sample.
    std::vector<SNote> notes;
};

// The format attribute lets the compiler check the arguments against the format string, counting
// from 1: the format is the third parameter.
bool fail(char* error, int errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The result is always false, so a caller can report and give up in one statement, or assign it to
// its own ok flag. A message longer than the buffer is cut short by vsnprintf.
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
    // Text of blanks alone has no first character to keep and becomes an empty string, which
    // readSource then skips as an empty line.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The whitespace-separated numbers of value, at most max of them; -1 when
// one is not a finite number or there are more.
int readNumbers(const std::string& value, float* out, int max)
{
    const char* p = value.c_str();
    int n = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        // An empty value ends here at once with a count of 0, which is not an error in itself;
        // callers compare the count with what they need.
        if (!*p)
            return n;
        char* end = nullptr;
        double v = strtod(p, &end);
        // The count is tested after a number has been parsed, so exactly max numbers pass and one
        // more fails. A number must end at a blank or the end of the text: "1,2" stops at the
        // comma and gives -1.
        if (end == p || n == max || !isfinite(v) || (*end && *end != ' ' && *end != '\t'))
            return -1;
        out[n++] = (float)v;
        p = end;
    }
}

// The test is written as "not inside" so that a NaN, which fails every comparison, counts as out
// of range.
bool inRange(const float* v, int n, float lo, float hi)
{
    for (int i = 0; i < n; i++)
        if (!(v[i] >= lo && v[i] <= hi))
            return false;
    return true;
}

// A name of a file or folder beside the source: no way up, not absolute.
bool staysBeside(const std::string& name)
{
    // The two dots are looked for anywhere in the name, so a name such as a..b.png is refused too.
    return !name.empty() && name.find("..") == std::string::npos && name[0] != '/';
}

// The settings of a composed film (the background, layers and their keys,
// the fade, the notes); false with the reason when the line is one of them
// and is wrong. handled says whether the key was one of them.
bool readCompositionLine(const std::string& key, const std::string& value, SFilmSource& source, bool& handled,
                         std::string& reason)
{
    float v[6];
    handled = true;
    if (key == "layer") {
        if (!staysBeside(value)) {
            reason = "a layer's picture must lie beside the source";
            return false;
        }
        // Layers are drawn in the order they are added here, later ones over earlier ones, and the
        // key lines that follow belong to the newest.
        source.layers.push_back(SLayer());
        source.layers.back().path = value;
        source.composed = true;
        return true;
    }
    // This also runs for settings that aren't lists of numbers, where it may give -1. Each branch
    // below tests the count before it reads v, so unfilled entries are never used.
    const int n = readNumbers(value, v, 6);
    if (key == "background") {
        if ((n != 3 && n != 6) || !inRange(v, n, 0, 255)) {
            reason = "background is three or six numbers from 0 to 255";
            return false;
        }
        for (int i = 0; i < 3; i++) {
            source.top[i] = v[i] / 255.0f;
            // With three numbers the bottom takes the same colour as the top, giving a flat
            // background; with six, the last three are the bottom colour.
            source.bottom[i] = v[n == 6 ? i + 3 : i] / 255.0f;
        }
        source.composed = true;
    } else if (key == "key") {
        if (source.layers.empty()) {
            reason = "a key comes after its layer";
            return false;
        }
        if (n != 5 && n != 6) {
            reason = "a key is T X Y SCALE OPACITY [TURN]";
            return false;
        }
        std::vector<SLayerKey>& keys = source.layers.back().keys;
        // Equal times are allowed and make a jump: with keys at 0, 2 and 2, the layer eases
        // towards the second until just before 2 and stands at the third from 2 on.
        if (v[0] < 0 || (!keys.empty() && v[0] < keys.back().time)) {
            reason = "a layer's keys come in time order, from 0";
            return false;
        }
        // The scale must not be 0 because drawComposed divides by it.
        if (!(v[3] > 0 && v[3] <= 100) || !inRange(v + 4, 1, 0, 1)) {
            reason = "a key's scale is above 0 (at most 100) and its opacity from 0 to 1";
            return false;
        }
        SLayerKey k;
        k.time = v[0];
        k.x = v[1];
        k.y = v[2];
        k.scale = v[3];
        k.opacity = v[4];
        k.turn = n == 6 ? v[5] : 0.0f;
        keys.push_back(k);
    } else if (key == "fade") {
        if (n != 2 || !inRange(v, 2, 0, 60)) {
            reason = "fade is two numbers of seconds";
            return false;
        }
        source.fadeIn = v[0];
        source.fadeOut = v[1];
    } else if (key == "note") {
        // The pitch stays below half the audio rate, the highest a sampled sound can hold, and the
        // length must be above 0 because soundAt divides by it.
        if ((n != 3 && n != 4) || v[0] < 0 || !(v[1] > 0 && v[1] < (float)kTHPAudioRate / 2) ||
            !(v[2] > 0 && v[2] <= 60) || (n == 4 && !inRange(v + 3, 1, 0, 1))) {
            reason = "a note is T HZ SECONDS [LOUDNESS 0..1]";
            return false;
        }
        source.notes.push_back({ v[0], v[1], v[2], n == 4 ? v[3] : 0.5f });
    } else {
        // Not an error: the caller goes on to try the key as a plain setting.
        handled = false;
    }
    return true;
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
        // Only the first equals sign splits the line, so a value may contain more of them.
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            ok = fail(error, errorSize, "%s:%d: expected NAME = VALUE", path, number);
            break;
        }
        std::string key = trim(text.substr(0, equals));
        std::string value = trim(text.substr(equals + 1));
        bool handled = false;
        std::string reason;
        if (!readCompositionLine(key, value, source, handled, reason)) {
            ok = fail(error, errorSize, "%s:%d: %s", path, number, reason.c_str());
            break;
        }
        if (handled)
            continue;
        char* end = nullptr;
        double v = strtod(value.c_str(), &end);
        // The whole value must be one number; anything left after it, such as a unit, makes it not
        // numeric.
        bool numeric = !value.empty() && end && *end == 0 && isfinite(v);
        // The folder name is taken before the test for a number, as it is the one setting here
        // that is text. In the chain after it, an unknown name and a value out of range both end
        // at the same "bad" message. Fractions are cut off for the whole-number settings, so a
        // width of 160.9 becomes 160.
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
    // This can only be checked once the whole source is read, since a layer's keys come on later
    // lines. Without it layerAt would take the front of an empty list.
    for (size_t i = 0; ok && i < source.layers.size(); i++)
        if (source.layers[i].keys.empty())
            ok = fail(error, errorSize, "%s: the layer %s has no key", path, source.layers[i].path.c_str());
    return ok;
}

// A colour wheel turning once over the film, with a bar sweeping across.
void drawPattern(const SFilmSource& source, u32 frame, std::vector<u8>& rgb)
{
    rgb.resize((size_t)source.width * source.height * 3);
    // Runs from 0 to just under 1, so the frame after the last would equal the first and the
    // pattern loops without a repeated frame.
    const float turn = (float)frame / (float)source.frames;
    const u32 bar = (u32)(turn * source.width);
    for (u32 y = 0; y < source.height; y++) {
        for (u32 x = 0; x < source.width; x++) {
            u8* p = &rgb[((size_t)y * source.width + x) * 3];
            float u = (float)x / source.width, v = (float)y / source.height;
            // The three channels are sine waves a third of a turn apart (2.0944 radians), and
            // 127.5 plus or minus 127.5 keeps them within 0 to 255.
            p[0] = (u8)(127.5f + 127.5f * sinf(6.2831853f * (u + turn)));
            p[1] = (u8)(127.5f + 127.5f * sinf(6.2831853f * (v + turn) + 2.0944f));
            p[2] = (u8)(127.5f + 127.5f * sinf(6.2831853f * (u + v + turn) + 4.1888f));
            // The bar is a sixteenth of the width plus one pixel, so that narrow films still show
            // it. At width 160 and frame 15 of 30 it covers columns 80 to 90.
            if (x >= bar && x < bar + source.width / 16 + 1)
                p[0] = p[1] = p[2] = 255;
        }
    }
}

// The layer's place at time t: held before the first key and after the
// last, eased between two.
SLayerKey layerAt(const SLayer& layer, float t)
{
    const std::vector<SLayerKey>& keys = layer.keys;
    if (t <= keys.front().time)
        return keys.front();
    // Looks for the first key later than t. The key before it is then at or before t, so the two
    // times differ and the division below can't be by zero.
    for (size_t i = 1; i < keys.size(); i++) {
        const SLayerKey& a = keys[i - 1];
        const SLayerKey& b = keys[i];
        if (t >= b.time)
            continue;
        float u = (t - a.time) / (b.time - a.time);
        // Smooth easing that starts and stops at zero speed: a quarter of the way in time gives
        // 0.156 of the way in place, and half gives half.
        u = u * u * (3.0f - 2.0f * u);
        SLayerKey k;
        k.time = t;
        k.x = a.x + (b.x - a.x) * u;
        k.y = a.y + (b.y - a.y) * u;
        k.scale = a.scale + (b.scale - a.scale) * u;
        k.opacity = a.opacity + (b.opacity - a.opacity) * u;
        // Turns are blended as plain numbers, not by the shortest way round: from 350 to 10 the
        // layer goes back through 180, and from 0 to 720 it turns twice.
        k.turn = a.turn + (b.turn - a.turn) * u;
        return k;
    }
    return keys.back();
}

// The layer's premultiplied colour at picture point (u, v), filtered
// between its four nearest texels; clear outside the picture.
void sampleLayer(const SLayer& layer, float u, float v, float out[4])
{
    // Texel centres lie at half positions, so u = 0.5 gives texel 0 alone. At u = 0 half the
    // weight falls on the missing texel -1, which softens the picture's edge.
    const float fx = u - 0.5f, fy = v - 0.5f;
    const int x0 = (int)floorf(fx), y0 = (int)floorf(fy);
    const float ax = fx - x0, ay = fy - y0;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    for (int j = 0; j < 2; j++) {
        const int y = y0 + j;
        if (y < 0 || y >= (int)layer.height)
            continue;
        for (int i = 0; i < 2; i++) {
            const int x = x0 + i;
            if (x < 0 || x >= (int)layer.width)
                continue;
            const float w = (i ? ax : 1.0f - ax) * (j ? ay : 1.0f - ay);
            const float* t = &layer.rgba[((size_t)y * layer.width + x) * 4];
            // The colours are already multiplied by alpha, so clear texels add no colour of their
            // own to the average.
            for (int c = 0; c < 4; c++)
                out[c] += t[c] * w;
        }
    }
}

// One frame of a composed film: the background, each layer over it, the fade.
void drawComposed(const SFilmSource& source, u32 frame, std::vector<u8>& rgb)
{
    const u32 w = source.width, h = source.height;
    // Kept in floats until the fade is applied, so that stacked layers don't gather rounding
    // errors.
    std::vector<float> picture((size_t)w * h * 3);
    for (u32 y = 0; y < h; y++) {
        const float t = (y + 0.5f) / h;
        for (u32 x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                picture[((size_t)y * w + x) * 3 + c] = source.top[c] + (source.bottom[c] - source.top[c]) * t;
    }
    const float time = frame / source.rate;
    for (const SLayer& layer : source.layers) {
        const SLayerKey k = layerAt(layer, time);
        if (k.opacity <= 0.0f)
            continue;
        // Film pixel to picture point: back from the centre, unturned, unscaled.
        const float turn = k.turn * 3.14159265f / 180.0f;
        const float cs = cosf(turn), sn = sinf(turn);
        // Half the picture's diagonal, scaled, which covers the layer at any turn. A 64 by 48
        // picture at scale 1 has a reach of 40.
        const float reach = 0.5f * k.scale * sqrtf((float)layer.width * layer.width + (float)layer.height * layer.height);
        // Limits the work to the part of that square inside the film. A layer wholly outside
        // leaves an empty range, and the loops do nothing.
        const int x0 = std::max(0, (int)floorf(k.x - reach)), x1 = std::min((int)w, (int)ceilf(k.x + reach) + 1);
        const int y0 = std::max(0, (int)floorf(k.y - reach)), y1 = std::min((int)h, (int)ceilf(k.y + reach) + 1);
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                const float dx = x + 0.5f - k.x, dy = y + 0.5f - k.y;
                // Undoes the turn, then the scale, then moves the origin from the picture's centre
                // to its corner. With y downwards, at a turn of 90 a pixel 10 below the centre
                // reads the picture 10 to the right of its centre, which is a clockwise turn.
                const float u = (dx * cs + dy * sn) / k.scale + layer.width * 0.5f;
                const float v = (-dx * sn + dy * cs) / k.scale + layer.height * 0.5f;
                float texel[4];
                sampleLayer(layer, u, v, texel);
                if (texel[3] <= 0.0f)
                    continue;
                float* p = &picture[((size_t)y * w + x) * 3];
                // The texel is not multiplied by its alpha again. White at alpha 0.5 is stored as
                // 0.5; with a layer opacity of 0.5 it adds 0.25 and leaves 0.75 of what lay
                // beneath.
                for (int c = 0; c < 3; c++)
                    p[c] = texel[c] * k.opacity + p[c] * (1.0f - texel[3] * k.opacity);
            }
        }
    }
    // The fade: up from black over fadeIn, down to black by the film's end.
    const float length = source.frames / source.rate;
    float light = 1.0f;
    if (source.fadeIn > 0.0f)
        light = std::min(light, time / source.fadeIn);
    // One frame's time is taken off the length so that the last frame itself, not the one after
    // it, is fully black. When both fades apply at once, the darker wins.
    if (source.fadeOut > 0.0f)
        light = std::min(light, (length - 1.0f / source.rate - time) / source.fadeOut);
    // Before the fade-out begins, and after the fade-in ends, the quotients exceed 1 and are cut
    // here.
    light = std::max(0.0f, std::min(1.0f, light));
    rgb.resize((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (u8)std::max(0.0f, std::min(255.0f, picture[i] * light * 255.0f + 0.5f));
}

// Reads a layer's picture as premultiplied RGBA.
bool readLayer(const std::string& folder, SLayer& layer, char* error, int errorSize)
{
    const std::string path = folder + "/" + layer.path;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return fail(error, errorSize, "%s: %s", path.c_str(), image.message);
    // Checked from the header, before memory for the pixels is taken. The picture was opened by
    // then, so libpng's state has to be freed on this way out.
    if (image.width > kTHPMaxDimension || image.height > kTHPMaxDimension) {
        png_image_free(&image);
        return fail(error, errorSize, "%s is larger than a film", path.c_str());
    }
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<u8> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(error, errorSize, "%s: %s", path.c_str(), image.message);
    }
    layer.width = image.width;
    layer.height = image.height;
    layer.rgba.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const float a = bytes[i + 3] / 255.0f;
        for (int c = 0; c < 3; c++)
            layer.rgba[i + c] = bytes[i + c] / 255.0f * a;
        layer.rgba[i + 3] = a;
    }
    return true;
}

// The film's sound at sample s: the tone and every note sounding then.
s16 soundAt(const SFilmSource& source, u64 s)
{
    // Time is counted from the film's start, not the frame's, so waves carry on without a click
    // from one frame's sound to the next.
    const double t = (double)s / (int)kTHPAudioRate;
    const double twoPi = 6.283185307179586;
    double v = source.tone > 0 ? 8000.0 * sin(twoPi * source.tone * t) : 0.0;
    for (const SNote& n : source.notes) {
        const double age = t - n.time;
        if (age < 0.0 || age >= n.seconds)
            continue;
        // A quick strike, then an exponential fall that reaches nothing at
        // the note's end; the octave above fades sooner, as a bell's does.
        const double strike = std::min(1.0, age / 0.004);
        const double fall = exp(-4.0 * age / n.seconds) * (1.0 - age / n.seconds);
        const double partial = 0.35 * exp(-6.0 * age / n.seconds) * sin(twoPi * 2.0 * n.hz * age);
        v += 14000.0 * n.loudness * strike * fall * (sin(twoPi * n.hz * age) + partial);
    }
    // Overlapping notes can add up beyond 16 bits; they are clipped here, as converting such a
    // value directly would not give a usable sample.
    return (s16)std::max(-32768.0, std::min(32767.0, v));
}

bool listPictures(const std::string& folder, std::vector<std::string>& names, char* error, int errorSize)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return fail(error, errorSize, "can't open the picture folder %s", folder.c_str());
    while (dirent* e = readdir(dir)) {
        size_t n = strlen(e->d_name);
        // The ending is matched in either case, and a file named just ".png" is left out.
        if (n > 4 && strcasecmp(e->d_name + n - 4, ".png") == 0)
            names.push_back(folder + "/" + e->d_name);
    }
    closedir(dir);
    // readdir gives no particular order. Sorting is by character, so 10.png comes before 2.png and
    // numbered pictures need leading zeros.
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
    // Pictures are not scaled: each must have exactly the size set in the source.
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
    // A path without a slash means the current folder. For a file directly under the root the
    // result is empty, which still works as callers add the slash.
    return slash ? std::string(path, slash - path) : std::string(".");
}

} // namespace

bool isFilmSource(const char* name)
{
    size_t n = strlen(name);
    return n > 5 && strcasecmp(name + n - 5, ".film") == 0;
}

// The film is held in memory until it is finished, so a failure before then leaves the file at
// filmPath untouched.
bool buildFilm(const char* sourcePath, const char* filmPath, char* error, int errorSize)
{
    SFilmSource source;
    if (!readSource(sourcePath, source, error, errorSize))
        return false;
    std::vector<std::string> pictures;
    if (!source.pictures.empty()) {
        if (!staysBeside(source.pictures))
            return fail(error, errorSize, "%s: the picture folder must lie beside the source", sourcePath);
        if (source.composed)
            return fail(error, errorSize, "%s: a film is either pictures or composed", sourcePath);
        if (!listPictures(folderOf(sourcePath) + "/" + source.pictures, pictures, error, errorSize))
            return false;
        // The number of pictures replaces whatever frames setting the source gave.
        source.frames = (u32)pictures.size();
    }
    for (SLayer& layer : source.layers)
        if (!readLayer(folderOf(sourcePath), layer, error, errorSize))
            return false;
    // One sound track if there is a tone or any note, otherwise none; without one, no samples are
    // made and addFrame gets a null pointer.
    const u32 tracks = source.tone > 0 || !source.notes.empty() ? 1 : 0;
    CTHPFilmWriter writer;
    if (!writer.begin(source.width, source.height, source.rate, tracks, 2, error, errorSize))
        return false;
    std::vector<u8> rgb;
    std::vector<s16> sound;
    u64 sampleTime = 0;
    for (u32 f = 0; f < source.frames; f++) {
        if (source.composed)
            drawComposed(source, f, rgb);
        else if (pictures.empty())
            drawPattern(source, f, rgb);
        else if (!readPicture(pictures[f], source, rgb, error, errorSize))
            return false;
        // Each frame carries the sound up to its end, so the total never drifts.
        u64 end = (u64)(f + 1) * kTHPAudioRate * 1000 / (u64)(source.rate * 1000 + 0.5);
        // The end is worked out from the film's start each time, so rounding doesn't add up. With
        // an audio rate of 32000 and 30 frames a second, the ends are 1066, 2133 and 3200, giving
        // frames of 1066, 1067 and 1067 samples.
        u32 samples = tracks ? (u32)(end - sampleTime) : 0;
        sound.resize((size_t)samples * 2);
        // Samples are interleaved pairs, and both channels get the same value.
        for (u32 s = 0; s < samples; s++)
            sound[2 * s] = sound[2 * s + 1] = soundAt(source, sampleTime + s);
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
