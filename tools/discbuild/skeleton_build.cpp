#include "discbuild/skeleton_build.h"

#include <stdio.h>
#include <string.h>

#include <sstream>

#include "animation/skeleton_writer.h"
#include "discbuild/text_source.h"

bool convertSkeletonText(const std::string& text, std::string& bytes, std::string& error)
{
    SSkeletonSource source;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        char word[32], a[128], b[128];
        char extra;
        const std::string where = "line " + std::to_string(number) + ": ";
        float fps;
        int frames;
        if (sscanf(line.c_str(), "%31s", word) != 1) {
            error = where + "expected an item";
            return false;
        }
        if (!strcmp(word, "bone")) {
            if (sscanf(line.c_str(), "%*s %127s %127s %c", a, b, &extra) != 2) {
                error = where + "expected bone NAME PARENT";
                return false;
            }
            int parent = -1;
            if (strcmp(b, "-") != 0) {
                for (size_t i = 0; i < source.bones.size(); i++)
                    if (source.bones[i].name == b)
                        parent = (int)i;
                if (parent < 0) {
                    error = where + "the parent '" + b + "' is not an earlier bone";
                    return false;
                }
            }
            source.bones.push_back({ a, parent });
        } else if (!strcmp(word, "animation")) {
            if (sscanf(line.c_str(), "%*s %127s %d %f %c", a, &frames, &fps, &extra) != 3 || frames < 1 ||
                !(fps > 0.0f)) {
                error = where + "expected animation NAME FRAMES FPS (at least one frame, a positive rate)";
                return false;
            }
            source.animations.push_back({ a, "", fps, frames, {} });
        } else if (!strcmp(word, "sound")) {
            if (sscanf(line.c_str(), "%*s %d %127s %c", &frames, a, &extra) != 2 || source.animations.empty()) {
                error = where + "expected sound FRAME CUE after an animation";
                return false;
            }
            source.animations.back().sounds.push_back({ frames, a });
        } else {
            error = where + "unknown item '" + word + "'";
            return false;
        }
    }
    return writeSkeletonFile(source, bytes, error);
}

bool buildSkeletonSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                         std::string& error)
{
    return convertTextSource(sourcePath, convertSkeletonText, "can't read the skeleton source", ".skeleton", ".skb",
                             discName, bytes, error);
}
