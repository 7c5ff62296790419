/*
 * Reads the text of a sound definition into an SSoundDefinitionSource and has writeSoundDefinition
 * turn that into bytes. The text is first cut into numbered word lists, which CParser walks with
 * one shared index that its methods move on. Table lines fill their lists directly, while a cue is
 * either a single line or a block whose sounds may nest, read by recursion. A method that refuses
 * its input leaves a reason and returns false, and parse() adds a line number. Checks across the
 * whole definition run after the last line.
 */
#include "discbuild/sound_build.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <sstream>
#include <vector>

#include "discbuild/text_source.h"
#include "sound/sound_writer.h"

namespace {

// number is the line in the source text, counted from 1 with skipped lines included. words holds
// at least one word, as statements() drops lines without any; that is why the parser reads
// words[0] without a test.
struct SLine {
    int number;
    std::vector<std::string> words;
};

// The statements, one a line, comments and blank lines left out.
std::vector<SLine> statements(const std::string& text)
{
    std::vector<SLine> out;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        const size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream words(line);
        SLine s = { number, {} };
        std::string w;
        while (words >> w)
            s.words.push_back(w);
        if (!s.words.empty())
            out.push_back(s);
    }
    return out;
}

// True when the whole word is a number, so "0.5s" fails. value is written either way, so it counts
// on true alone.
bool number(const std::string& w, float* value)
{
    char* end = nullptr;
    *value = strtof(w.c_str(), &end);
    return !w.empty() && *end == 0;
}

bool whole(const std::string& w, int* value)
{
    char* end = nullptr;
    const long v = strtol(w.c_str(), &end, 10);
    *value = (int)v;
    return !w.empty() && *end == 0 && v >= -0x7FFFFFFFL && v <= 0x7FFFFFFFL;
}

bool yesNo(const std::string& w, bool* value)
{
    if (w == "yes" || w == "no") {
        *value = w == "yes";
        return true;
    }
    return false;
}

// Recursive descent over the statements. parse() sorts them into tables and cues, and cueBlock()
// hands sounds to node() and other lines to field(). table() and field() leave at alone and their
// callers step on; cueLine(), cueBlock(), node() and sample() themselves move past what they
// accept.
class CParser {
public:
    explicit CParser(const std::string& text) : lines(statements(text)) {}

    bool parse(SSoundDefinitionSource& d, std::string& error)
    {
        std::set<std::string> names;
        while (at < lines.size()) {
            const SLine& l = lines[at];
            const std::string& key = l.words[0];
            // These words are tested first, so a cue with such a name must use the block form, as
            // in: cue reverb {.
            if (key == "channel" || key == "priority" || key == "priority-ramp" || key == "reverb" ||
                key == "snapshot") {
                if (!table(d, l))
                    return fail(error);
                at++;
                continue;
            }
            SSoundCueSource cue;
            if (!(key == "cue" ? cueBlock(cue) : cueLine(cue, l)))
                return fail(error);
            std::string lower = cue.name;
            for (char& c : lower)
                c = (char)tolower((unsigned char)c);
            // Names are compared in lower case, so "Boom" and "boom" clash, while the cue keeps
            // its own spelling.
            if (!names.insert(lower).second) {
                reason = "the cue '" + cue.name + "' is named twice";
                return fail(error);
            }
            d.cues.push_back(cue);
        }
        // This waits until every cue is in, so that a snapshot may name a cue defined further
        // down. Case does not matter here either.
        for (const SMixSnapshotSource& s : d.snapshots)
            for (const auto& entry : s.cueVolumes)
                if (!names.count(lowered(entry.first))) {
                    error = "the snapshot '" + s.name + "' names the cue '" + entry.first + "', which is not defined";
                    return false;
                }
        if (d.channels.size() > 16 || d.priorities.size() > 8 || d.presets.size() > 51 || d.snapshots.size() > 50) {
            error = "a definition holds at most 16 channels, 8 priorities, 51 reverb presets and 50 snapshots";
            return false;
        }
        return true;
    }

private:
    // The cast matters: tolower() is undefined for most negative values, which bytes above 127
    // become where char is signed.
    static std::string lowered(std::string s)
    {
        for (char& c : s)
            c = (char)tolower((unsigned char)c);
        return s;
    }

    bool fail(std::string& error)
    {
        // When a block runs out of text, at is past the last statement, so that statement's line
        // is named instead; the 0 is for a text without statements.
        const int line = at < lines.size() ? lines[at].number : (lines.empty() ? 0 : lines.back().number);
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    }

    bool say(const char* what)
    {
        reason = what;
        return false;
    }

    // parse() calls this for the five table words alone, so the last branch takes what is left as
    // a snapshot.
    bool table(SSoundDefinitionSource& d, const SLine& l)
    {
        const std::vector<std::string>& w = l.words;
        if (w[0] == "channel") {
            SSoundChannelSource c;
            if (w.size() != 4 || !number(w[2], &c.mixVolume) || !number(w[3], &c.defaultUserVolume))
                return say("a channel is NAME MIX-VOLUME DEFAULT-USER-VOLUME");
            c.name = w[1];
            d.channels.push_back(c);
        } else if (w[0] == "priority-ramp") {
            if (w.size() != 2 || !number(w[1], &d.priorityRampTime))
                return say("priority-ramp takes the seconds a unit of volume change takes");
        } else if (w[0] == "priority") {
            SSoundPrioritySource p;
            if (w.size() != 3 || !number(w[2], &p.duckAmount))
                return say("a priority is NAME DUCK-AMOUNT");
            p.name = w[1];
            d.priorities.push_back(p);
        } else if (w[0] == "reverb") {
            SReverbPresetSource r;
            SI3DL2ReverbParameters& p = r.parameters;
            float f[11];
            // 13 words are the key, the name and 11 numbers. The loop's ok test keeps a shorter
            // line from being indexed past its end and stops at the first bad number.
            bool ok = w.size() == 13;
            for (int i = 0; ok && i < 11; i++)
                ok = number(w[2 + i], &f[i]);
            if (!ok)
                return say("a reverb preset is its name and its 11 parameters");
            r.name = w[1];
            p.room = (s32)f[0];
            p.roomHF = (s32)f[1];
            p.decayTime = f[2];
            p.decayHFRatio = f[3];
            p.reflections = (s32)f[4];
            p.reflectionsDelay = f[5];
            p.reverb = (s32)f[6];
            p.reverbDelay = f[7];
            p.diffusion = f[8];
            p.density = f[9];
            p.hfReference = f[10];
            d.presets.push_back(r);
        } else {
            SMixSnapshotSource s;
            // The key and the name make two words and each pair adds two, so the count is even:
            // "snapshot quiet music 0.5" has 4. A snapshot without pairs is accepted.
            if (w.size() < 2 || w.size() % 2 != 0)
                return say("a snapshot is its name and pairs of CUE VOLUME");
            s.name = w[1];
            for (size_t i = 2; i < w.size(); i += 2) {
                float v;
                if (!number(w[i + 1], &v))
                    return say("a snapshot's volume is a number");
                s.cueVolumes.push_back({ w[i], v });
            }
            d.snapshots.push_back(s);
        }
        return true;
    }

    // The one-line form: "boom 2 a b" is the cue boom on channel 2 with the samples a and b. The
    // sample list may be empty.
    bool cueLine(SSoundCueSource& cue, const SLine& l)
    {
        at++;
        if (l.words.size() < 2 || !whole(l.words[1], &cue.channel))
            return say("a cue is a name and a channel, then its samples");
        cue.name = l.words[0];
        cue.samples.assign(l.words.begin() + 2, l.words.end());
        return true;
    }

    // Enters with at on the opening line and, on success, leaves it after the closing one. Fields
    // and sounds may come in any order, and a field left out keeps the default of SSoundCueSource.
    bool cueBlock(SSoundCueSource& cue)
    {
        const std::vector<std::string>& head = lines[at].words;
        if (head.size() != 3 || head[2] != "{")
            return say("a cue block opens with: cue NAME {");
        cue.name = head[1];
        for (at++; at < lines.size(); at++) {
            const std::vector<std::string>& w = lines[at].words;
            if (w[0] == "}") {
                if (w.size() != 1)
                    return say("a \"}\" stands alone");
                at++;
                return true;
            }
            if (w[0] == "random" || w[0] == "sequence" || w[0] == "sample") {
                SSoundNodeSource n;
                if (!node(n))
                    return false;
                cue.sounds.push_back(n);
                // node() already stands after the sound and the loop's at++ would skip a line, so
                // this takes one step back.
                at--;
                continue;
            }
            if (!field(cue, w))
                return false;
        }
        return say("the cue's block does not end");
    }

    bool field(SSoundCueSource& c, const std::vector<std::string>& w)
    {
        const std::string& k = w[0];
        const size_t n = w.size();
        // Each branch tests the word count before it reads w[1] or w[2], as a field may stand
        // without values. volume and pitch take an optional second number, the variation, which
        // stays as it was when missing.
        bool ok = false;
        if (k == "channel")
            ok = n == 2 && whole(w[1], &c.channel);
        else if (k == "priority")
            ok = n == 2 && whole(w[1], &c.priority);
        else if (k == "max-instances")
            ok = n == 2 && whole(w[1], &c.maxInstances) && c.maxInstances >= 0;
        else if (k == "3d")
            ok = n == 2 && yesNo(w[1], &c.is3D);
        else if (k == "volume")
            ok = (n == 2 || n == 3) && number(w[1], &c.volume) && (n == 2 || number(w[2], &c.volumeVariation));
        else if (k == "pitch")
            ok = (n == 2 || n == 3) && number(w[1], &c.pitch) && (n == 2 || number(w[2], &c.pitchVariation));
        else if (k == "fade-in")
            ok = n == 2 && number(w[1], &c.fadeInTime);
        else if (k == "fade-out")
            ok = n == 2 && number(w[1], &c.fadeOutTime);
        else if (k == "reverb")
            ok = n == 2 && number(w[1], &c.reverbFactor);
        else if (k == "stop-when-voices-end")
            ok = n == 2 && yesNo(w[1], &c.stopWhenVoicesEnd);
        else if (k == "distance")
            ok = n == 3 && number(w[1], &c.minDistance) && number(w[2], &c.maxDistance);
        else if (k == "doppler")
            ok = n == 2 && number(w[1], &c.dopplerFactor);
        else
            return say("a cue's field is one of channel, priority, max-instances, 3d, volume, pitch, fade-in, "
                       "fade-out, reverb, stop-when-voices-end, distance, doppler, or a sound");
        return ok ? true : say("the field's values do not read");
    }

    // One sound at the current line (a sample line, or a block and what it
    // holds); the position ends after it.
    bool node(SSoundNodeSource& n)
    {
        const std::vector<std::string>& w = lines[at].words;
        if (w[0] == "sample")
            return sample(n, w);
        // The kinds are 1 for a sample, 2 for a sequence and 3 for a random choice. Both callers
        // have checked w[0], so anything but random is a sequence here.
        n.kind = w[0] == "random" ? 3 : 2;
        size_t i = 1;
        if (n.kind == 3 && w.size() >= 3 && w[1] == "crossfade") {
            n.crossfade = true;
            if (!number(w[2], &n.crossfadeTime))
                return say("crossfade takes its seconds");
            i = 3;
        }
        // i is where the "{" must stand, as the last word: 1 for "random {", 3 for "random
        // crossfade 0.5 {". A sequence keeps i at 1, so a crossfade on it is refused.
        if (w.size() != i + 1 || w[i] != "{")
            return say("a random choice or a sequence opens a block: random [crossfade SECONDS] { or sequence {");
        // The loop head has no step, since node(child) moves at past the child, however deep it
        // nests. An empty block is accepted.
        for (at++; at < lines.size();) {
            const std::vector<std::string>& inner = lines[at].words;
            if (inner[0] == "}") {
                if (inner.size() != 1)
                    return say("a \"}\" stands alone");
                at++;
                return true;
            }
            if (inner[0] != "random" && inner[0] != "sequence" && inner[0] != "sample")
                return say("a block of sounds holds sample, random and sequence");
            SSoundNodeSource child;
            if (!node(child))
                return false;
            n.children.push_back(child);
        }
        return say("the block of sounds does not end");
    }

    bool sample(SSoundNodeSource& n, const std::vector<std::string>& w)
    {
        n.kind = 1;
        if (w.size() < 2)
            return say("a sample names its sample");
        n.sample = w[1];
        for (size_t i = 2; i < w.size(); i++) {
            if (w[i] == "static" || w[i] == "stream" || w[i] == "demand")
                n.cacheControl = w[i] == "static" ? 0 : w[i] == "stream" ? 1 : 2;
            else if (w[i] == "loop")
                n.loop = true;
            else if (w[i] == "marker" && i + 2 < w.size() && whole(w[i + 1], &markerPosition)) {
                // For "marker 4410 hit" the condition has made sure that both words exist and has
                // read 4410; the step below then skips them.
                n.markers.push_back({ markerPosition, w[i + 2] == "-" ? "" : w[i + 2] });
                i += 2;
            } else {
                return say("a sample takes static, stream or demand, loop, and marker POSITION NAME (- for none)");
            }
        }
        at++;
        return true;
    }

    std::vector<SLine> lines;
    // Index into lines of the statement being read, not a line number of the text.
    size_t at = 0;
    std::string reason;
    int markerPosition = 0;
};

} // namespace

// bytes is written once the whole text has parsed; on false it stays as it was and error holds the
// reason.
bool buildSoundDefinition(const std::string& text, std::string& bytes, std::string& error)
{
    SSoundDefinitionSource d;
    CParser parser(text);
    if (!parser.parse(d, error))
        return false;
    bytes = writeSoundDefinition(d);
    return true;
}

bool buildSoundSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    return convertTextSource(sourcePath, buildSoundDefinition, "can't read the file", ".sounds", ".snb", discName,
                             bytes, error);
}
