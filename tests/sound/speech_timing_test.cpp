// The lines of the hall visit as heard against the lines as shown: the ctest
// "ruvu_says_the_hall_visits_lines" plays the visit's first 1900 frames,
// writing its sound and its output, whose "DIALOGUE:" lines give the frame
// each line's text first shows in, the time base then and the cue that
// voices it. This test, run with the two in RUVU_SPEECH_WAV and
// RUVU_SPEECH_LOG, finds each voice in the sound and checks that it starts
// in the frame of its text or the next (a voice waits a frame for its
// recording to come off the disc) and, unless the next line cuts it, lasts
// as long as its recording. Every line shown is voiced, by a recording of
// its own text (the recording script's row of the cue against the text
// database's row of the tag).
//
// The music under the lines is made of notes below 2 kHz; speech has most
// of its loudness above. A second difference of the sound (a high-pass of
// 12 dB an octave) leaves the music some 20 to 30 on a 5 ms window's RMS and
// speech well over 40.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/types.h"

namespace {

const double kOutputRate = 48000.0;
const double kFrameSeconds = 2.0 * 1001.0 / 60000.0;   // two NTSC retraces
const int kWindow = 240;                              // 5 ms at 48 kHz
const double kSpeechLevel = 40.0;
// A line's recording as each side of the mix plays it: the dialogue bus's
// volume (0.9, which the voice back end plays at -0.4 dB) of a centred
// voice (0.71 of it on each side).
const double kLineGain = 0.955 * 0.7071;

struct SLine {
    int frame;
    double seconds;
    std::string tag;
    std::string cue;   // empty when not voiced
    double cueSeconds;
};

std::string readFile(const char* path)
{
    std::string bytes;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return bytes;
    char block[65536];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
        bytes.append(block, n);
    fclose(f);
    return bytes;
}

// The "DIALOGUE:" lines of a run's output.
std::vector<SLine> linesSaid(const std::string& output)
{
    std::vector<SLine> lines;
    size_t at = 0;
    while ((at = output.find("DIALOGUE: frame ", at)) != std::string::npos) {
        const size_t end = output.find('\n', at);
        const std::string text = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at += 16;
        SLine line;
        char tag[128], cue[128];
        if (sscanf(text.c_str(), "DIALOGUE: frame %d at %lf s: '%127[^']' voiced by '%127[^']' for %lf s", &line.frame,
                   &line.seconds, tag, cue, &line.cueSeconds) == 5) {
            line.tag = tag;
            line.cue = cue;
        } else if (sscanf(text.c_str(), "DIALOGUE: frame %d at %lf s: '%127[^']' not voiced", &line.frame,
                          &line.seconds, tag) == 3) {
            line.tag = tag;
            line.cueSeconds = 0.0;
        } else {
            ADD_FAILURE() << "an unreadable line: " << text;
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

// The 5 ms windows' RMS of the second difference of a 48 kHz mono sound,
// fed a sample at a time (a run's sound is too long to hold at once: the
// tests' memory is the engine's heaps).
class CSpeechEnvelope {
public:
    void add(double sample)
    {
        const double high = sample - 2.0 * previous + before;
        before = previous;
        previous = sample;
        sum += high * high;
        if (++count == kWindow) {
            windows.push_back(sqrt(sum / kWindow));
            sum = 0.0;
            count = 0;
        }
    }
    std::vector<double> windows;

private:
    double previous = 0.0, before = 0.0, sum = 0.0;
    int count = 0;
};

// The envelope of the run's sound, its two channels averaged (its header is
// the game's own, 44 bytes).
std::vector<double> runEnvelope(const char* path)
{
    CSpeechEnvelope envelope;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return envelope.windows;
    envelope.windows.reserve(16000);
    std::vector<s16> block(2 * 4096);
    if (fseek(f, 44, SEEK_SET) == 0)
        for (size_t n; (n = fread(block.data(), 4, 4096, f)) > 0;)
            for (size_t i = 0; i < n; i++)
                envelope.add(0.5 * (block[2 * i] + block[2 * i + 1]));
    fclose(f);
    return envelope.windows;
}

// The envelope of a recording (16-bit mono WAV with chunks) at the gain and
// brought to 48 kHz by linear interpolation, as the console plays it; empty
// when it cannot be read.
std::vector<double> recordingEnvelope(const std::string& path, double gain)
{
    CSpeechEnvelope envelope;
    const std::string bytes = readFile(path.c_str());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0)
        return envelope.windows;
    u32 rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        u32 size;
        memcpy(&size, bytes.data() + at + 4, 4);
        if (size > bytes.size() - at - 8)
            break;
        if (bytes.compare(at, 4, "fmt ") == 0 && size >= 8)
            memcpy(&rate, bytes.data() + at + 12, 4);
        if (bytes.compare(at, 4, "data") == 0 && rate) {
            std::vector<s16> samples(size / 2);
            memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
            const size_t n = (size_t)(samples.size() * kOutputRate / rate);
            for (size_t i = 0; i < n; i++) {
                const double x = i * rate / kOutputRate;
                const size_t k = (size_t)x;
                const double next = k + 1 < samples.size() ? samples[k + 1] : 0.0;
                envelope.add(gain * (samples[k] + (next - samples[k]) * (x - k)));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return envelope.windows;
}

// Speech from window k on: it and the three after it loud on average.
bool speechAt(const std::vector<double>& envelope, size_t k)
{
    if (k + 4 > envelope.size() || envelope[k] < kSpeechLevel)
        return false;
    return (envelope[k] + envelope[k + 1] + envelope[k + 2] + envelope[k + 3]) / 4 >= kSpeechLevel;
}

// The first window of speech from window `from` on; the envelope's size when
// none.
size_t speechOnset(const std::vector<double>& envelope, size_t from)
{
    size_t k = from;
    while (k < envelope.size() && !speechAt(envelope, k))
        k++;
    return k;
}

// The end of the last loud window in [from, to), in windows; from when none.
size_t speechEnd(const std::vector<double>& envelope, size_t from, size_t to)
{
    size_t end = from;
    for (size_t k = from; k < to && k < envelope.size(); k++)
        if (envelope[k] >= kSpeechLevel)
            end = k + 1;
    return end;
}

std::string sourceTree()
{
    std::string dir = __FILE__;
    dir = dir.substr(0, dir.rfind('/'));   // tests/sound
    dir = dir.substr(0, dir.rfind('/'));   // tests
    return dir.substr(0, dir.rfind('/'));
}

std::string recordingPath(const std::string& cue)
{
    return sourceTree() + "/disc-src/pods/WIIENSND.POD/sound/en/" + cue + ".wav";
}

// Cell `column` (from 0) of each row of a tab-separated file whose first
// cell is the key ('#' starts a comment line).
std::vector<std::string> columnFor(const std::string& path, const std::string& key, int column)
{
    std::vector<std::string> found;
    const std::string bytes = readFile(path.c_str());
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        std::string row = bytes.substr(at, end - at);
        at = end + 1;
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        if (row.empty() || row[0] == '#')
            continue;
        std::vector<std::string> cells;
        for (size_t from = 0;;) {
            const size_t tab = row.find('\t', from);
            cells.push_back(row.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        if (cells[0] == key && (int)cells.size() > column)
            found.push_back(cells[column]);
    }
    return found;
}

// The English texts a tag shows in the disc's text databases the visit loads.
std::vector<std::string> textsOf(const std::string& tag)
{
    std::vector<std::string> texts;
    for (const char* database : { "Floor_1_Entrance", "Floor_1_Hall", "global" }) {
        const std::vector<std::string> found =
            columnFor(sourceTree() + "/disc-src/text/en/" + database + ".tsv", tag, 1);
        texts.insert(texts.end(), found.begin(), found.end());
    }
    return texts;
}

// The English text a cue's recording speaks (its row of the recording
// script); empty when the script has no such row.
std::string spokenBy(const std::string& cue)
{
    const std::vector<std::string> rows = columnFor(sourceTree() + "/tools/sample_voices.tsv", cue, 2);
    return rows.empty() ? std::string() : rows[0];
}

// The recording a dialogue cue plays: the sample its line in the disc's
// cue list names (one line "NAME 1 en\SAMPLE"), without the language's
// folder; empty when the list has no such line.
std::string recordingOf(const std::string& cue)
{
    const std::string bytes = readFile((sourceTree() + "/disc-src/loose/sound/ruvu.sounds").c_str());
    const std::string line = "\n" + cue + " 1 en\\";
    const size_t at = bytes.find(line);
    if (at == std::string::npos)
        return "";
    const size_t from = at + line.size();
    return bytes.substr(from, bytes.find('\n', from) - from);
}

// Every line of every floor's hall, with every guide, plays a recording of
// its own text: the upper floors once spoke the first floor's lines (the
// tree pose) under texts of other poses. A door's question is heard under
// its own cue and under the room's name; characters' lines have no guide.
TEST(HallLines, EachFloorsLinesAreRecordedWithTheirOwnText)
{
    int checked = 0;
    for (const char* hall : { "Floor_1_Hall", "Floor_2_Hall", "Floor_3_Hall", "Floor_4_Hall" }) {
        const std::string bytes = readFile((sourceTree() + "/disc-src/text/en/" + hall + ".tsv").c_str());
        ASSERT_FALSE(bytes.empty()) << hall;
        for (size_t at = 0; at < bytes.size();) {
            size_t end = bytes.find('\n', at);
            if (end == std::string::npos)
                end = bytes.size();
            const std::string row = bytes.substr(at, end - at);
            at = end + 1;
            const size_t tab = row.find('\t');
            // Comments, and the doors' names in the guide's list, which are not said.
            if (row.empty() || row[0] == '#' || tab == std::string::npos || row.compare(0, 5, "Room_") == 0)
                continue;
            const std::string tag = row.substr(0, tab), text = row.substr(tab + 1);
            std::vector<std::string> cues;
            const bool character = tag.find("NPC") != std::string::npos;
            for (const char* guide : { "A", "B", "C", "D" }) {
                cues.push_back(character ? tag : tag + guide);
                if (tag.compare(0, 5, "Doom_") == 0)
                    cues.push_back("R" + tag.substr(1) + guide);
            }
            for (const std::string& cue : cues) {
                const std::string recording = recordingOf(cue);
                EXPECT_FALSE(recording.empty()) << hall << ": no cue " << cue;
                EXPECT_EQ(spokenBy(recording), text) << hall << ": " << cue << " plays " << recording;
                checked++;
            }
        }
    }
    EXPECT_GE(checked, 4 * 4 * 4);
}

TEST(SpeechTiming, DISABLED_EachLineIsHeardWithItsTextForItsCuesLength)
{
    const std::vector<SLine> lines = linesSaid(readFile(getenv("RUVU_SPEECH_LOG")));
    const std::vector<double> envelope = runEnvelope(getenv("RUVU_SPEECH_WAV"));
    ASSERT_FALSE(envelope.empty()) << "RUVU_SPEECH_WAV names the run's sound";
    const double window = kWindow / kOutputRate;
    const double heard = envelope.size() * window;

    int voiced = 0;
    double voiceEnds = 0.0;   // where the last voice's recording ends
    for (size_t i = 0; i < lines.size(); i++) {
        const SLine& line = lines[i];
        // Every line the visit shows has a voice, and its recording speaks
        // that line's text.
        EXPECT_FALSE(line.cue.empty()) << "'" << line.tag << "' shows at frame " << line.frame << " with no voice";
        if (line.cue.empty())
            continue;
        voiced++;
        SCOPED_TRACE("'" + line.tag + "' voiced by '" + line.cue + "' at frame " + std::to_string(line.frame));
        const std::vector<std::string> texts = textsOf(line.tag);
        ASSERT_FALSE(texts.empty()) << "no text for the tag";
        EXPECT_TRUE(std::find(texts.begin(), texts.end(), spokenBy(line.cue)) != texts.end())
            << "the recording speaks '" << spokenBy(line.cue) << "', the line shows '" << texts[0] << "'";
        // The recording as played: where its speech starts and ends.
        const std::vector<double> recording = recordingEnvelope(recordingPath(line.cue), kLineGain);
        const size_t recordingOnset = speechOnset(recording, 0);
        ASSERT_LT(recordingOnset, recording.size()) << recordingPath(line.cue) << " holds no speech";
        const double lead = recordingOnset * window;
        const double end = speechEnd(recording, 0, recording.size()) * window;
        EXPECT_LE(end, line.cueSeconds + window) << "a recording longer than its cue";
        // The next line's text cuts this one's voice.
        const double until = i + 1 < lines.size() ? lines[i + 1].seconds : heard;
        ASSERT_LT(line.seconds + kFrameSeconds, until) << "the run ends before the line";

        // Its voice: the first speech from a frame before its text on, or
        // from its text where the voice before it was cut there (it stops
        // in the frame of the new text).
        const double from = voiceEnds > line.seconds - kFrameSeconds ? line.seconds : line.seconds - kFrameSeconds;
        const size_t k = speechOnset(envelope, (size_t)(from / window));
        const double onset = k * window;
        ASSERT_LT(onset, until) << "no voice before the next line";
        // The frame in which the recording started, counted from the text's.
        const double start = onset - lead;
        const double lag = start - line.seconds;
        const int frames = (int)floor(lag / kFrameSeconds);
        EXPECT_GE(frames, -1) << "the voice starts " << -lag * 1000.0 << " ms before its text";
        EXPECT_LE(frames, 1) << "the voice starts " << lag * 1000.0 << " ms after its text";
        voiceEnds = start + end;

        // Heard out unless the next line cuts it: loud until the
        // recording's speech ends, within three frames (a hall's reverb
        // draws the last sound out).
        if (start + line.cueSeconds >= until)
            continue;
        const double lastLoud =
            speechEnd(envelope, k, (size_t)((start + line.cueSeconds + kFrameSeconds) / window)) * window;
        EXPECT_NEAR(lastLoud - start, end, 3 * kFrameSeconds) << "the voice ends at " << lastLoud << " s";
    }
    // The entrance's host, the guide's greeting, question and answer, the
    // hall's painting and its door.
    EXPECT_GE(voiced, 12) << lines.size() << " lines shown";
}

} // namespace
