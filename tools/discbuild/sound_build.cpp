#include "discbuild/sound_build.h"

#include <string.h>
#include <strings.h>

#include <set>
#include <sstream>

#include "discbuild/text_source.h"
#include "sound/sound_writer.h"

bool buildSoundDefinition(const std::string& text, std::string& bytes, std::string& error)
{
    std::vector<SSoundCueSource> cues;
    std::set<std::string> names;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        SSoundCueSource cue;
        if (!(words >> cue.name) || cue.name.compare(0, 2, "//") == 0)
            continue;
        std::string channel;
        char* end = nullptr;
        if (!(words >> channel) || (cue.channel = (int)strtol(channel.c_str(), &end, 10), *end != 0)) {
            error = "line " + std::to_string(number) + ": a cue is a name and a channel, then its samples";
            return false;
        }
        std::string key = cue.name;
        for (char& c : key)
            c = (char)tolower((unsigned char)c);
        if (!names.insert(key).second) {
            error = "line " + std::to_string(number) + ": the cue '" + cue.name + "' is named twice";
            return false;
        }
        std::string sample;
        while (words >> sample)
            cue.samples.push_back(sample);
        cues.push_back(cue);
    }
    bytes = writeSoundDefinition(cues);
    return true;
}

bool buildSoundSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    return convertTextSource(sourcePath, buildSoundDefinition, "can't read the file", ".sounds", ".snb", discName,
                             bytes, error);
}
