/*
 * Parses a line-based mesh text into flat arrays and hands them to the render packet writer.
 * Parsing keeps the source line of the entries it may have to complain about, because counts,
 * vertex numbers and the fraction can be judged only after the last line. Those checks run before
 * the writer is called, so it gets arrays that agree in length and triangles that stay in range. A
 * value the writer refuses is traced back to the line that gave it.
 */
#include "packet_build.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/text/woxstring.h"
#include "host_file.h"
#include "source_lines.h"
#include "render/resources/renderpacket_writer.h"

namespace {

// Gives the calls here one short name for the shared line-numbered message.
std::string lineError(int line, const char* what)
{
    return sourceLineError(line, what);
}

// The whole word must be a number: "1.5x" stops at x and is refused, and so is an empty word.
// strtod also reads "inf" and "nan", which isfinite turns away. The 3.0e38 limit lies under the
// largest f32, about 3.4e38, so the cast can't overflow.
bool parseFloat(const std::string& word, f32& value)
{
    char* end = nullptr;
    errno = 0;
    const double d = strtod(word.c_str(), &end);
    if (end == word.c_str() || *end || errno || !isfinite(d) || fabs(d) > 3.0e38)
        return false;
    value = (f32)d;
    return true;
}

// Accepts a whole decimal word from lo to hi, both included. value is written even on failure, so
// callers use it only after true.
bool parseInt(const std::string& word, long lo, long hi, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = strtol(word.c_str(), &end, 10);
    return end != word.c_str() && !*end && !errno && value >= lo && value <= hi;
}

// 255 marks floating point, well clear of the fixed-point range 0 to 15.
bool parseFraction(const std::string& word, u8& frac)
{
    if (word == "float") {
        frac = 255;
        return true;
    }
    long v;
    if (!parseInt(word, 0, 15, v))
        return false;
    frac = (u8)v;
    return true;
}

// Floats from words[1..count] appended to out.
bool parseFloats(const std::vector<std::string>& words, size_t count, std::vector<f32>& out)
{
    // The first word is the key, so "v 1 2 3" has four words for a count of 3.
    if (words.size() != count + 1)
        return false;
    for (size_t i = 1; i <= count; i++) {
        f32 v;
        if (!parseFloat(words[i], v))
            return false;
        // Values before a bad word stay in out; the caller gives up the whole conversion then, so
        // they are never used.
        out.push_back(v);
    }
    return true;
}

// One kind of vertex data, flattened. Entry i of lines belongs to vertex i, whose values start at
// i times the kind's width, so both must grow together.
struct SKind {
    std::vector<f32> values;
    std::vector<int> lines;   // the source line of each entry
    // Names a line for a wrong count; 0 when the kind is missing, where no such error is raised.
    int firstLine() const { return lines.empty() ? 0 : lines[0]; }
};

}   // namespace

// Writes packet only through the writer at the end, so a text that fails to parse leaves it as it
// was. Items may come in any order, except that entries of one kind follow the vertex order.
bool convertMeshText(const std::string& text, std::vector<u8>& packet, std::string& error)
{
    SPacketLayout layout;
    SKind positionKind, normals, basis, texCoords;
    std::vector<f32>& positions = positionKind.values;
    std::vector<u32> colours, triangles;
    int colourLine = 0;
    std::vector<int> faceLines;
    bool fractionGiven = false;
    int fractionLine = 0;

    std::vector<std::string> words;
    CSourceLines lines(text);
    while (lines.next(words)) {
        const int lineNumber = lines.lineNumber();
        const std::string& key = words[0];
        if (key == "v") {
            if (!parseFloats(words, 3, positions)) {
                error = lineError(lineNumber, "a position is \"v X Y Z\" with three numbers");
                return false;
            }
            positionKind.lines.push_back(lineNumber);
        } else if (key == "n" || key == "t" || key == "bt") {
            // The three kinds differ only in width and message, so they share one path.
            SKind& kind = key == "n" ? normals : key == "t" ? texCoords : basis;
            const size_t count = key == "n" ? 3 : key == "t" ? 2 : 6;
            if (!parseFloats(words, count, kind.values)) {
                error = lineError(lineNumber, key == "n"   ? "a normal is \"n X Y Z\" with three numbers"
                                              : key == "t" ? "a texture coordinate is \"t S T\" with two numbers"
                                                           : "a basis is \"bt BX BY BZ TX TY TZ\" with six numbers");
                return false;
            }
            kind.lines.push_back(lineNumber);
        } else if (key == "c") {
            char* endp = nullptr;
            // With a wrong word count strtoul is not called and endp stays null; the test below
            // then stops at the count before it reaches *endp. Signs are refused separately
            // because strtoul accepts them. "FF8000FF" gives 0xFF8000FF, red in the top byte and
            // alpha in the lowest.
            const unsigned long c = words.size() == 2 ? strtoul(words[1].c_str(), &endp, 16) : 0;
            if (words.size() != 2 || words[1].size() != 8 || *endp || words[1][0] == '-' || words[1][0] == '+') {
                error = lineError(lineNumber, "a colour is \"c RRGGBBAA\" with eight hex digits");
                return false;
            }
            colours.push_back((u32)c);
            if (!colourLine)
                colourLine = lineNumber;
        } else if (key == "f") {
            long a, b, c;
            if (words.size() != 4 || !parseInt(words[1], 1, 1000000, a) || !parseInt(words[2], 1, 1000000, b) ||
                !parseInt(words[3], 1, 1000000, c)) {
                error = lineError(lineNumber, "a triangle is \"f A B C\" with three vertex numbers from 1");
                return false;
            }
            // The text counts from 1 and the packet from 0, so "f 1 2 3" stores 0 1 2. Whether
            // those vertices exist is tested after the loop, since a face may come before its
            // positions.
            triangles.insert(triangles.end(), {(u32)a - 1, (u32)b - 1, (u32)c - 1});
            faceLines.push_back(lineNumber);
        } else if (key == "format") {
            long f;
            // Format 6 lies inside the parsed range and has to be excluded by hand.
            if (words.size() != 2 || !parseInt(words[1], 1, 7, f) || f == 6) {
                error = lineError(lineNumber, "the format is 1-5 or 7");
                return false;
            }
            layout.format = (u8)f;
        } else if (key == "index") {
            if (words.size() == 2 && words[1] == "direct")
                layout.indexSize = 0;
            else if (words.size() == 2 && words[1] == "8")
                layout.indexSize = 1;
            else if (words.size() == 2 && words[1] == "16")
                layout.indexSize = 2;
            else {
                error = lineError(lineNumber, "the index is \"direct\", \"8\" or \"16\"");
                return false;
            }
        } else if (key == "fraction") {
            if (words.size() != 3 || !parseFraction(words[1], layout.posFrac) ||
                !parseFraction(words[2], layout.tex0Frac)) {
                error = lineError(lineNumber, "the fraction is two of 0-15 or \"float\"");
                return false;
            }
            // Remembered rather than judged here, because the format line may still follow.
            fractionGiven = true;
            fractionLine = lineNumber;
        } else {
            error = lineError(lineNumber, "unknown line");
            return false;
        }
    }

    const int vertices = (int)(positions.size() / 3);
    if (fractionGiven && layout.format != 7) {
        error = lineError(fractionLine, "the fraction is given only with format 7");
        return false;
    }
    // One row for each optional kind. Dividing by the width turns floats into entries: 18 normal
    // floats are 6 normals, and with 8 positions the message is "6 normals for 8 vertices".
    struct SCheck {
        size_t count;
        int line;
        const char* name;
    } checks[] = {
        {normals.values.size() / 3, normals.firstLine(), "normals"},
        {basis.values.size() / 6, basis.firstLine(), "bases"},
        {texCoords.values.size() / 2, texCoords.firstLine(), "texture coordinates"},
        {colours.size(), colourLine, "colours"},
    };
    // A count of zero means the kind was left out, which is allowed.
    for (const SCheck& c : checks)
        if (c.count && c.count != (size_t)vertices) {
            char what[120];
            snprintf(what, sizeof what, "%zu %s for %d vertices", c.count, c.name, vertices);
            error = lineError(c.line, what);
            return false;
        }
    // The corners are flat, three to a face, so t / 3 finds the line: corner 7 belongs to face 2.
    // The message adds 1 to return to the text's numbering.
    for (size_t t = 0; t < triangles.size(); t++)
        if (triangles[t] >= (u32)vertices) {
            char what[120];
            snprintf(what, sizeof what, "vertex %u of %d vertices", triangles[t] + 1, vertices);
            error = lineError(faceLines[t / 3], what);
            return false;
        }

    // The writer takes binormals and tangents as separate arrays. For vertex 1 the basis floats 6
    // to 8 go to the binormals and 9 to 11 to the tangents.
    std::vector<f32> binormals, tangents;
    for (size_t i = 0; i + 6 <= basis.values.size(); i += 6) {
        binormals.insert(binormals.end(), basis.values.begin() + i, basis.values.begin() + i + 3);
        tangents.insert(tangents.end(), basis.values.begin() + i + 3, basis.values.begin() + i + 6);
    }
    SPacketMesh mesh;
    // A null pointer tells the writer that the kind is absent. The mesh only borrows these arrays,
    // so they must stay unchanged until the writer returns.
    mesh.positions = positions.empty() ? nullptr : positions.data();
    mesh.normals = normals.values.empty() ? nullptr : normals.values.data();
    mesh.binormals = binormals.empty() ? nullptr : binormals.data();
    mesh.tangents = tangents.empty() ? nullptr : tangents.data();
    mesh.colours = colours.empty() ? nullptr : colours.data();
    mesh.texCoords = texCoords.values.empty() ? nullptr : texCoords.values.data();
    mesh.vertexCount = vertices;
    mesh.triangles = triangles.empty() ? nullptr : triangles.data();
    mesh.triangleCount = (int)(triangles.size() / 3);
    DynamicString reason;
    SPacketValueFault fault;
    // A fault with a vertex of 0 or more points at one value; otherwise the reason concerns the
    // mesh as a whole and is passed on without a line.
    if (!writeRenderPacket(mesh, layout, packet, reason, &fault)) {
        error = (const char*)reason;
        if (fault.vertex >= 0) {
            // The line that gave the value; the writer's "Vertex N: " counts
            // from 0 and is left out.
            const SKind* kinds[] = {&positionKind, &normals, &basis, &basis, &texCoords};
            const SKind& kind = *kinds[fault.attribute];
            // Skips the two characters of ": "; if the reason has no such prefix it is used whole.
            const char* detail = strstr(reason, ": ");
            error = lineError(kind.lines[(size_t)fault.vertex], detail ? detail + 2 : (const char*)reason);
        }
        return false;
    }
    return true;
}

bool buildRenderPacketSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                             std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the mesh source";
        return false;
    }
    std::vector<u8> packet;
    if (!convertMeshText(text, packet, error))
        return false;
    bytes.assign((const char*)packet.data(), packet.size());
    // Cuts five characters without looking at them, so discName must end in ".mesh":
    // "props/crate.mesh" becomes "props/crate.rpk".
    discName = discName.substr(0, discName.size() - strlen(".mesh")) + ".rpk";
    return true;
}
