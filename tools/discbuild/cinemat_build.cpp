/*
 * Turns a cinematic text into the bytes of a ".cinemat" file. convertCinematText first reads the
 * lines, gathering the settings, the elements and their keys, then checks the whole, and last has
 * sample() work out a pose per element and frame for writeCinematFile. The key lists run parallel
 * to file.elements, and the name map gives the index into both. buildCinematSource wraps this for
 * the disc builder.
 */
#include "cinemat_build.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <sstream>

#include "animation/skeleton.h"
#include "gamebase/cinemat_writer.h"
#include "text_source.h"

namespace {

const float kDegree = 3.14159265f / 180.0f;
const float kDefaultLens = 28.0f / 18.0f;
const int kMaxFrames = 100000;

// A key as sample() needs it: time in seconds, angles already in radians, and a lens even when the
// source line gave none.
struct SKey {
    float time;
    SCinematFilePose pose;
    float lens;
};

float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// The element's pose and lens at the time, between its keys (sorted by time).
void sample(const std::vector<SKey>& keys, float time, SCinematFilePose* pose, float* lens)
{
    size_t i = 0;
    // Stops at the last key not after the time, or at the first key if the time precedes it: with
    // keys at 0, 1 and 3, time 2 gives the key at 1.
    while (i + 1 < keys.size() && keys[i + 1].time <= time)
        i++;
    const SKey& a = keys[i];
    if (i + 1 >= keys.size() || time <= a.time) {
        *pose = a.pose;
        *lens = a.lens;
        return;
    }
    const SKey& b = keys[i + 1];
    // Keys at 1 and 3 and a time of 1.5 give t = 0.25. The divisor is above zero because the
    // reader refuses keys that don't rise in time.
    const float t = (time - a.time) / (b.time - a.time);
    pose->position = a.pose.position + (b.pose.position - a.pose.position) * t;
    // Angles don't wrap: keys at 350 and 370 degrees turn by 20, while 350 and 10 turn back by
    // 340.
    pose->angles = CEulerAngles(lerp(a.pose.angles.pitch, b.pose.angles.pitch, t),
                                lerp(a.pose.angles.heading, b.pose.angles.heading, t),
                                lerp(a.pose.angles.bank, b.pose.angles.bank, t));
    *lens = lerp(a.lens, b.lens, t);
}

bool finite(float f)
{
    return isfinite(f) && fabsf(f) < 1.0e30f;
}

} // namespace

bool isCinematSource(const char* name)
{
    const size_t n = strlen(name);
    return n > 7 && strcasecmp(name + n - 7, ".cinsrc") == 0;
}

bool convertCinematText(const std::string& text, std::vector<u8>& out, std::string& error)
{
    SCinematFile file;
    long frames = -1;
    std::map<std::string, size_t> index;   // element names, as written
    std::vector<std::vector<SKey>> keys;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const char* what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        number++;
        // getline leaves the '\r' of a CRLF ending, and a blank line would then not count as blank
        // below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        char word[16], name[64], bone[64], extra[16];
        float f[8];
        long n;
        if (sscanf(line.c_str(), "%15s", word) != 1)
            return fail("expected an item");
        if (strcmp(word, "version") == 0) {
            // The skipped keyword is not counted, so one value gives 1 and a stray word after it
            // 2, which is refused; the other items use extra the same way.
            if (sscanf(line.c_str(), "%*s %ld %15s", &n, extra) != 1 || n < 8 || n > 10)
                return fail("the version is 8, 9 or 10");
            file.version = (u32)n;
        } else if (strcmp(word, "fps") == 0) {
            if (sscanf(line.c_str(), "%*s %f %15s", &f[0], extra) != 1 || !(f[0] > 0.0f) || !finite(f[0]))
                return fail("the frame rate is a number above 0");
            file.framesPerSecond = f[0];
        } else if (strcmp(word, "frames") == 0) {
            if (sscanf(line.c_str(), "%*s %ld %15s", &n, extra) != 1 || n < 1 || n > kMaxFrames)
                return fail("the frame count is 1 to 100000");
            frames = n;
        } else if (strcmp(word, "room") == 0) {
            if (sscanf(line.c_str(), "%*s %ld %15s", &n, extra) != 1 || n < 0 || n > 511)
                return fail("a room is 0 to 511");
            // One bit per room, low bit first: room 11 is bit 3 of byte 1.
            file.roomMask[n / 8] |= (u8)(1 << (n % 8));
        } else if (strcmp(word, "camera") == 0 || strcmp(word, "element") == 0) {
            if (sscanf(line.c_str(), "%*s %63s %15s", name, extra) != 1 || strlen(name) > 62)
                return fail("an element has a name of at most 62 characters");
            if (index.count(name))
                return fail("the element is named twice");
            // Taken before the element is added, so it is the new element's index; elements and
            // keys must grow together to stay in step.
            index[name] = file.elements.size();
            file.elements.emplace_back();
            file.elements.back().name = name;
            file.elements.back().camera = strcmp(word, "camera") == 0;
            keys.emplace_back();
        } else if (strcmp(word, "bone") == 0) {
            if (sscanf(line.c_str(), "%*s %63s %63s %15s", name, bone, extra) != 2)
                return fail("expected bone ELEMENT BONE");
            if (!index.count(name))
                return fail("no such element");
            SCinematFileElement& e = file.elements[index[name]];
            // Indexes count up from 0 within each element, in the order of its bone lines.
            e.boneIndices.push_back((s32)e.boneNameHashes.size());
            e.boneNameHashes.push_back(computeBoneNameHash(bone));
        } else if (strcmp(word, "key") == 0) {
            char lensWord[16] = "";
            const int got = sscanf(line.c_str(), "%*s %63s %f %f %f %f %f %f %f %15s %f %15s", name, &f[0], &f[1],
                                   &f[2], &f[3], &f[4], &f[5], &f[6], lensWord, &f[7], extra);
            // A name and seven numbers make 8, the word "lens" and its value 10. A lone ninth word
            // or anything after the lens gives 9 or 11 and is refused.
            if (got != 8 && !(got == 10 && strcmp(lensWord, "lens") == 0))
                return fail("expected key ELEMENT TIME X Y Z PITCH HEADING BANK [lens L]");
            for (int i = 0; i < (got == 10 ? 8 : 7); i++)
                if (!finite(f[i]))
                    return fail("a number is out of range");
            if (f[0] < 0.0f)
                return fail("a key's time is not negative");
            if (!index.count(name))
                return fail("no such element");
            std::vector<SKey>& list = keys[index[name]];
            if (!list.empty() && f[0] <= list.back().time)
                return fail("keys follow each other in time");
            SKey key;
            key.time = f[0];
            key.pose.position = CVector(f[1], f[2], f[3]);
            key.pose.angles = CEulerAngles(f[4] * kDegree, f[5] * kDegree, f[6] * kDegree);
            // A key without a lens keeps that of the element's key before it.
            key.lens = got == 10 ? f[7] : (list.empty() ? kDefaultLens : list.back().lens);
            // The lens times 2048 has to stay within 65535; 32 would give 65536.
            if (!(key.lens >= 0.0f) || key.lens * 2048.0f > 65535.0f)
                return fail("the lens is 0 to 31.99");
            list.push_back(key);
        } else {
            return fail("unknown item");
        }
    }
    if (file.elements.empty()) {
        error = "a cinematic records at least one element";
        return false;
    }
    float last = 0.0f;
    for (size_t e = 0; e < keys.size(); e++) {
        if (keys[e].empty()) {
            error = "the element " + file.elements[e].name + " has no key";
            return false;
        }
        last = fmaxf(last, keys[e].back().time);
    }
    // The extra frame lets the last key be reached: a key at 2 seconds and 30 fps gives 61 frames,
    // and frame 60 falls on it.
    if (frames < 0)
        frames = (long)lroundf(last * file.framesPerSecond) + 1;
    if (frames > kMaxFrames) {
        error = "more than 100000 frames";
        return false;
    }
    // Checked before the frames are allocated.
    if (cinematFrameSize(file) > 12800) {
        error = "a frame of more than 12800 bytes";
        return false;
    }
    file.frames.resize(frames);
    for (long k = 0; k < frames; k++) {
        SCinematFileFrame& frame = file.frames[k];
        memcpy(frame.roomMask, file.roomMask, sizeof frame.roomMask);
        frame.poses.resize(file.elements.size());
        for (size_t e = 0; e < file.elements.size(); e++) {
            float lens;
            sample(keys[e], k / file.framesPerSecond, &frame.poses[e], &lens);
            // With several cameras, the last one in the source sets the frame's lens.
            if (file.elements[e].camera)
                frame.lens = lens;
        }
    }
    out = writeCinematFile(file);
    return true;
}

// The cinematic as the disc builder's bytes.
static bool convertCinematBytes(const std::string& text, std::string& bytes, std::string& error)
{
    std::vector<u8> file;
    if (!convertCinematText(text, file, error))
        return false;
    bytes.assign(file.begin(), file.end());
    return true;
}

bool buildCinematSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                        std::string& error)
{
    return convertTextSource(sourcePath, convertCinematBytes, "can't read the source", ".cinsrc", ".cinemat",
                             discName, bytes, error);
}
