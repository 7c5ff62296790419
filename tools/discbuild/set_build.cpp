/*
 * Turns the readable text of a set into the bytes of a set file, pulling in the models, pictures,
 * materials, sky and walkable mesh that belong to it. Work runs in two passes: the text is first
 * read into plain structures that hold names, and then those names are resolved into indices of
 * one SSetFileSource, so a doorway or breaker may name a room written further down. Rooms have to
 * be complete before lights, doorways, visibility and breakers are worked out, since these store
 * positions in the room list. A failing step returns false with its reason in the shared error
 * string, which travels up unchanged or with a prefix. The closing functions handle sky, glTF and
 * PNG sources that may already be part of a set, and for those hand back an empty disc name and no
 * bytes.
 */
#include "discbuild/set_build.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <math.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "collision/portbvt_writer.h"
#include "console/png_file.h"
#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "discbuild/material_build.h"
#include "discbuild/model_build.h"
#include "discbuild/navmesh_build.h"
#include "discbuild/sky_build.h"
#include "discbuild/texture_build.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "platform/gx/texture_formats.h"
#include "render/resources/material.h"
#include "render/resources/model_writer.h"
#include "render/resources/texture_cache.h"
#include "render/resources/texture_writer.h"
#include "world/portal_set_writer.h"
#include "world/skybox_writer.h"

namespace {

// How far a room's volume reaches beyond its model's box: a floor, a wall
// or a ceiling lies on the model's box.
const float kRoomMargin = 0.05f;

// Answers true for a regular file, or a link that leads to one; a folder of the same name does not
// count, as the callers go on to read the path.
bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first "<pod>/<folder>/<file>" under root.
std::string findInPods(const std::string& root, const std::string& folder, const std::string& file)
{
    // A root that can't be opened gives the same empty result as a file that no pod has, so
    // callers report both as a missing file.
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return std::string();
    std::vector<std::string> pods;
    // Skipping names that start with a dot leaves out "." and ".." as well as hidden entries.
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            pods.push_back(e->d_name);
    closedir(dir);
    // readdir promises no order, so the names are sorted to let the same pod win on every machine
    // when two pods hold the same file. The order is by byte value: "Zoo" comes before "base".
    std::sort(pods.begin(), pods.end());
    for (const std::string& pod : pods) {
        // The names were not tested for being folders; a plain file in the root just leads to a
        // path that does not exist and is passed over.
        const std::string path = root + "/" + pod + "/" + folder + "/" + file;
        if (fileExists(path))
            return path;
    }
    return std::string();
}

// "<pod>/models/<name>.gltf" of the first pod under root that has it.
std::string findModel(const std::string& root, const std::string& name)
{
    return findInPods(root, "models", name + ".gltf");
}

// A "<probe>" block as written. The values here stand for entries that the block leaves out, but
// the two picture names have no usable default: probePicture refuses an empty name.
struct SProbeText {
    CVector position{ 0, 0, 0 };
    CVector orientation{ 0, 0, 0 };   // pitch, heading, bank
    CVector vector{ 0, -1, 0 };
    std::string cube, environment;    // pictures "<name>.png" beside the set
};

// A "ground" line: a ground type's code for the room's collision parts
// (part empty) or for the one part named.
struct SGroundText {
    std::string part, code;
};

// A "<room>" block as written. Nothing in it is checked against the room's model yet; that waits
// until parseSetText has loaded the model.
struct SRoomText {
    std::string name, model;
    // Any negative value means that the room shows no sky; parseSetText turns it into the room's
    // sky flag and a layer of 0.
    int skyLayer = -1;
    std::vector<SLightSource> lights;
    std::vector<SGroundText> grounds;
    std::vector<std::string> streamedTextures;
    std::vector<SProbeText> probes;
};

// A "<breaker>" block and its "<part>" blocks, as written.
struct SBreakerPartText {
    int type = 6, level = 0;
    std::string render, collision;   // room part names; one '*' each at most
};

// Event, sound and effect names stay empty when the block lacks them. The room and part names are
// resolved in buildBreaker, once the rooms are known.
struct SBreakerText {
    std::string name, room, hurtEvent, brokenEvent, breakSound, chunkSound, effect;
    float hitPoints = 100.0f, threshold = 0.0f, weight = 50.0f;
    std::vector<SBreakerPartText> parts;
};

// The two room names and the outline of an opening. parseSetText turns the names into indices and
// insists on 3 to 11 points.
struct SDoorwayText {
    std::string rooms[2];
    std::vector<CVector> points;
};

// Reads the blocks of a set's text by recursive descent over one reader: each method consumes one
// block and fills the structure it is given. The error string belongs to the caller and has to be
// empty when parsing starts, because an empty string is how block() tells that the reader, and not
// a handler, has the reason for a failure.
struct SSetParser {
    CReader& reader;
    std::string& error;
    // The reader's own reason for its last failure. It reaches the caller only through fail(), so
    // a handler that merely returns false leaves its reason here.
    DynamicString why;

    // Copies the reader's reason into error and returns false, so that a caller can write "return
    // fail()".
    bool fail()
    {
        error = (const char*)why;
        return false;
    }

    // Walks a block's properties, handing each tag to take; nested blocks
    // go to nested.
    template <class Take, class Nested>
    bool block(const char* name, Take take, Nested nested)
    {
        // The name is that of the tag the caller has just peeked at, so the opening of the block
        // is read here and not by the caller.
        if (!reader.beginBlock(name, why))
            return fail();
        DynamicString tag;
        for (;;) {
            const int next = reader.peek(tag, why);
            if (next == eRWTagBlockEnd)
                break;
            // The text ran out inside a block. At the top level the same code is the normal end,
            // which is why parseSetText treats it differently.
            if (next == eRWTagNone) {
                error = std::string("The block <") + name + "> ends early";
                return false;
            }
            if (next < 0)
                return fail();
            bool ok;
            // The handlers read the entry themselves, since it has only been peeked at; one that
            // returned true without reading would meet the same tag again on the next round.
            if (next == eRWTagBlockStart)
                ok = nested((const char*)tag);
            else
                ok = take((const char*)tag);
            // A handler fails in two ways: with its own message in error, for example for an
            // unknown entry, or with the reader's reason in why. Calling fail() regardless would
            // overwrite the first with a stale or empty reason.
            if (!ok)
                return error.empty() ? fail() : false;
        }
        return reader.endBlock(why) || fail();
    }

    // Reads a string property through a fixed buffer, with a limit of 255. On failure out keeps
    // its old value and the reason stays in why, for block() to pick up.
    bool text(const char* tag, std::string& out)
    {
        char buf[256];
        if (!reader.read_cstring(tag, buf, sizeof buf - 1, why))
            return false;
        out = buf;
        return true;
    }

    // Reads a "<light>" block. The index gives a default name, "Light0" for the first light of the
    // set, which a "name" entry replaces; a named light still uses up its number, because the
    // caller counts on regardless.
    bool light(SLightSource& l, int index)
    {
        l.name = "Light" + std::to_string(index);
        // Not in any light map: it lights the room's parts as they are drawn.
        l.lightMapped = 0;
        // Colour is read as three floats from 0 to 255 and packed after the block ends; a light
        // without a colour entry is white.
        CVector colour(255, 255, 255);
        const bool ok = block("light",
                              [&](const char* tag) {
                                  if (!strcasecmp(tag, "name"))
                                      return text(tag, l.name);
                                  if (!strcasecmp(tag, "pos"))
                                      return reader.read_CVector(tag, &l.position, why);
                                  if (!strcasecmp(tag, "colour"))
                                      return reader.read_CVector(tag, &colour, why);
                                  if (!strcasecmp(tag, "size"))
                                      return reader.read_CVector(tag, &l.size, why);
                                  if (!strcasecmp(tag, "intensity"))
                                      return reader.read_float(tag, &l.intensity, why);
                                  error = std::string("Unknown light entry '") + tag + "'";
                                  return false;
                              },
                              [&](const char* tag) {
                                  error = std::string("Unknown light entry '") + tag + "'";
                                  return false;
                              });
        if (!ok)
            return false;
        // Written as a negated "above 0" test so that a NaN is refused along with zero and
        // negative sizes. The size is the full extent of the light's box, which lightReachedRooms
        // halves.
        if (!(l.size.x > 0 && l.size.y > 0 && l.size.z > 0)) {
            error = "A light's size must be above 0";
            return false;
        }
        // Clamps to 0..255 and rounds to the nearest whole number, then packs x, y and z from the
        // high byte to the low one: (255, 127.6, -3) becomes 255, 128, 0 and so 0xFF8000.
        auto byte = [](float c) { return (u32)(c <= 0 ? 0 : c >= 255 ? 255 : (int)(c + 0.5f)); };
        l.colour = byte(colour.x) << 16 | byte(colour.y) << 8 | byte(colour.z);
        return true;
    }

    // Reads a "<probe>" block. The picture names are taken as they are; the files are opened
    // later, when the room's pictures are gathered.
    bool probe(SProbeText& p)
    {
        return block("probe",
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "pos"))
                             return reader.read_CVector(tag, &p.position, why);
                         if (!strcasecmp(tag, "orientation"))
                             return reader.read_CVector(tag, &p.orientation, why);
                         if (!strcasecmp(tag, "vector"))
                             return reader.read_CVector(tag, &p.vector, why);
                         if (!strcasecmp(tag, "cube"))
                             return text(tag, p.cube);
                         if (!strcasecmp(tag, "environment"))
                             return text(tag, p.environment);
                         error = std::string("Unknown probe entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         error = std::string("Unknown probe entry '") + tag + "'";
                         return false;
                     });
    }

    // Reads a "<room>" block. lightIndex is the set's running count and not the room's, so that
    // default light names differ between rooms.
    bool room(SRoomText& r, int& lightIndex)
    {
        return block("room",
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "name"))
                             return text(tag, r.name);
                         if (!strcasecmp(tag, "model"))
                             return text(tag, r.model);
                         if (!strcasecmp(tag, "sky-layer"))
                             return reader.read_int(tag, &r.skyLayer, why);
                         if (!strcasecmp(tag, "ground"))
                             return ground(tag, r.grounds);
                         if (!strcasecmp(tag, "stream-texture")) {
                             // The entry is added first and read in place. A failed read leaves an
                             // empty name behind, which does no harm because the whole parse is
                             // given up.
                             r.streamedTextures.emplace_back();
                             return text(tag, r.streamedTextures.back());
                         }
                         error = std::string("Unknown room entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "probe")) {
                             // The reference from back() holds for the length of the call, since
                             // probe() does not touch the room's list; the lights below rely on
                             // the same.
                             r.probes.emplace_back();
                             return probe(r.probes.back());
                         }
                         if (strcasecmp(tag, "light")) {
                             error = std::string("Unknown room entry '") + tag + "'";
                             return false;
                         }
                         r.lights.emplace_back();
                         return light(r.lights.back(), lightIndex++);
                     });
    }

    // "ground = CODE" or "ground = PART, CODE".
    bool ground(const char* tag, std::vector<SGroundText>& grounds)
    {
        // The value is split at its first comma: "floor_a, wo" gives the part "floor_a" and the
        // code "wo", while "wo" alone, or ", wo", leaves the part empty and so speaks for the
        // whole room. Whether the part and code exist is checked in addRoomCollision.
        std::string value;
        if (!text(tag, value))
            return false;
        auto trim = [](std::string t) {
            // Text of nothing but blanks finds no first character and becomes an empty string;
            // without that case substr would be called with npos and throw.
            const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        };
        SGroundText g;
        const size_t comma = value.find(',');
        if (comma == std::string::npos) {
            g.code = trim(value);
        } else {
            g.part = trim(value.substr(0, comma));
            g.code = trim(value.substr(comma + 1));
        }
        grounds.push_back(g);
        return true;
    }

    // Reads a "<part>" block of a breaker. The '*' rules for its two names are enforced in
    // buildBreaker, where the room's parts are at hand.
    bool breakerPart(SBreakerPartText& p)
    {
        return block("part",
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "type"))
                             return reader.read_int(tag, &p.type, why);
                         if (!strcasecmp(tag, "level"))
                             return reader.read_int(tag, &p.level, why);
                         if (!strcasecmp(tag, "render"))
                             return text(tag, p.render);
                         if (!strcasecmp(tag, "collision"))
                             return text(tag, p.collision);
                         error = std::string("Unknown breaker part entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         error = std::string("Unknown breaker part entry '") + tag + "'";
                         return false;
                     });
    }

    // Reads a "<breaker>" block. Its string entries go through one table of tag and destination,
    // so a new string entry needs just a row there; numbers and nested parts are handled on their
    // own.
    bool breaker(SBreakerText& b)
    {
        return block("breaker",
                     [&](const char* tag) {
                         const struct {
                             const char* tag;
                             std::string* out;
                         } texts[] = { { "name", &b.name },           { "room", &b.room },
                                       { "hurt-event", &b.hurtEvent }, { "broken-event", &b.brokenEvent },
                                       { "break-sound", &b.breakSound }, { "chunk-sound", &b.chunkSound },
                                       { "effect", &b.effect } };
                         // The pointers in the table lead into b, so a match writes straight into
                         // the breaker's field, and a repeated entry replaces the earlier value.
                         for (const auto& t : texts)
                             if (!strcasecmp(tag, t.tag))
                                 return text(tag, *t.out);
                         if (!strcasecmp(tag, "hit-points"))
                             return reader.read_float(tag, &b.hitPoints, why);
                         if (!strcasecmp(tag, "threshold"))
                             return reader.read_float(tag, &b.threshold, why);
                         if (!strcasecmp(tag, "weight"))
                             return reader.read_float(tag, &b.weight, why);
                         error = std::string("Unknown breaker entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         if (strcasecmp(tag, "part")) {
                             error = std::string("Unknown breaker entry '") + tag + "'";
                             return false;
                         }
                         b.parts.emplace_back();
                         return breakerPart(b.parts.back());
                     });
    }

    // Reads a "<doorway>" block. Points are kept in the order written, each "point" entry adding
    // one.
    bool doorway(SDoorwayText& d)
    {
        return block("doorway",
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "room-a"))
                             return text(tag, d.rooms[0]);
                         if (!strcasecmp(tag, "room-b"))
                             return text(tag, d.rooms[1]);
                         if (!strcasecmp(tag, "point")) {
                             CVector p;
                             if (!reader.read_CVector(tag, &p, why))
                                 return false;
                             d.points.push_back(p);
                             return true;
                         }
                         error = std::string("Unknown doorway entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         error = std::string("Unknown doorway entry '") + tag + "'";
                         return false;
                     });
    }
};

// Tells whether two rooms, their boxes already widened by kRoomMargin, share real space. It takes
// an overlap on x, y and z together, so rooms side by side or one above the other pass.
bool overlapsBeyondMargins(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    // Two rooms whose models meet at a wall overlap by 0.05 + 0.05 = 0.1 once widened. The slack
    // is 0.101, so that touching rooms are accepted and the extra 0.001 absorbs rounding and tiny
    // modelling errors.
    const float slack = 2.0f * kRoomMargin + 0.001f;
    return std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x) > slack &&
           std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y) > slack &&
           std::min(a.max.z, b.max.z) - std::max(a.min.z, b.min.z) > slack;
}

// Each room's visible set: the rooms and doorways its doorways lead to,
// however far.
void floodVisibility(SSetFileSource& set)
{
    const int rooms = (int)set.rooms.size();
    // A breadth-first walk from each room in turn. With doorway 0 between rooms 0 and 1 and
    // doorway 1 between 1 and 2, room 0 gets 0x80000000, 1, 0x80000001, 2. The starting room is
    // marked as seen at once and so does not appear in its own list.
    for (int start = 0; start < rooms; start++) {
        std::vector<bool> seenRoom(rooms, false), seenDoor(set.doorways.size(), false);
        std::vector<int> queue{ start };
        seenRoom[start] = true;
        std::vector<u32>& pvs = set.rooms[start].pvs;
        pvs.clear();
        // The queue grows while it is walked, so it is indexed by head; an iterator could be left
        // dangling when push_back moves the vector.
        for (size_t head = 0; head < queue.size(); head++)
            for (size_t d = 0; d < set.doorways.size(); d++) {
                const SDoorwaySource& door = set.doorways[d];
                if (seenDoor[d] || (door.rooms[0] != queue[head] && door.rooms[1] != queue[head]))
                    continue;
                seenDoor[d] = true;
                // Rooms and doorways share one list, and the top bit marks a doorway. A doorway is
                // entered even if the room behind it has been seen, as happens where rooms form a
                // loop.
                pvs.push_back((u32)d | 0x80000000u);
                const int other = door.rooms[0] == queue[head] ? door.rooms[1] : door.rooms[0];
                if (!seenRoom[other]) {
                    seenRoom[other] = true;
                    pvs.push_back((u32)other);
                    queue.push_back(other);
                }
            }
    }
}

// Strict comparisons: boxes that merely touch do not overlap. Unlike overlapsBeyondMargins it
// allows no slack, so the margin round a room counts as part of it, and a light that ends exactly
// at a shared wall also reaches the neighbour.
bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y && a.min.z < b.max.z &&
           b.min.z < a.max.z;
}

// A light lights the room it is written in and every other room its box
// (its size about its position) reaches, so a room cut in two stays lit as
// it was whole; each room lists its lights in the set's order.
void lightReachedRooms(SSetFileSource& set)
{
    // The room lists are rebuilt from nothing, but the lights' own lists are added to. Each light
    // must therefore come in with exactly one room, its own; a second run would enter rooms twice.
    for (SRoomSource& room : set.rooms)
        room.lights.clear();
    for (size_t l = 0; l < set.lights.size(); l++) {
        SLightSource& light = set.lights[l];
        // A light at x = 4 with a size of 6 reaches from x = 1 to x = 7.
        const CVector half = light.size * 0.5f;
        const CBoundingBox3D reach(light.position - half, light.position + half);
        // Has to be read before the sort below, after which the first entry is merely the lowest
        // index: a light of room 2 that also reaches room 0 ends with the rooms 0, 2.
        const s32 own = light.rooms[0];
        for (size_t r = 0; r < set.rooms.size(); r++)
            if ((s32)r != own && boxesOverlap(reach, set.rooms[r].box))
                light.rooms.push_back((s32)r);
        // Lights are handled in ascending order, so each room's list comes out ascending too,
        // whatever the order of the rooms here.
        std::sort(light.rooms.begin(), light.rooms.end());
        for (s32 r : light.rooms)
            set.rooms[(size_t)r].lights.push_back((s32)l);
    }
}

// The ground type of a code of the physics world's table ("co", "wo"...);
// -1 for none.
int groundTypeOfCode(const std::string& code)
{
    for (int t = 0; t < 31; t++)
        if (!strcasecmp(getGroundTypeCode(t), code.c_str()))
            return t;
    return -1;
}

// Each triangle's edge flags (bit e: the edge from corner e to e + 1) and
// corner flags (bit 3 + i): an edge that a triangle of the same plane shares
// is inside a flat face and left out, as is a corner that only triangles of
// its own plane meet, so that the walks slide over a floor's seams and the
// drawing outlines the faces rather than their triangles.
std::vector<u8> edgeAndCornerFlags(const std::vector<CVector>& vertices, const std::vector<u16>& indices)
{
    // Vertices are matched by position, not by index. Two collision parts bring their own copies
    // of the vertices along a seam, and only equal coordinates show that they meet there. The
    // match is exact: corners a hair apart count as different.
    typedef std::tuple<float, float, float> SKey;
    auto key = [&](u16 v) { return SKey(vertices[v].x, vertices[v].y, vertices[v].z); };
    const size_t count = indices.size() / 3;
    std::vector<CVector> normals(count);
    std::vector<float> dists(count);
    for (size_t t = 0; t < count; t++) {
        const CVector& a = vertices[indices[t * 3]];
        // The cross product of two sides points along the face's normal, its direction set by the
        // corner order. A triangle without area gets a zero normal, which matches no plane, not
        // even its own, so such a triangle ends with all six bits set.
        CVector n = (vertices[indices[t * 3 + 1]] - a).crossProduct(vertices[indices[t * 3 + 2]] - a);
        const float length = n.length();
        normals[t] = length > 0 ? n * (1.0f / length) : CVector(0, 0, 0);
        dists[t] = normals[t].dotProduct(a);
    }
    // The normals must point the same way within about 0.8 degrees and the planes lie within 0.001
    // of each other. Two faces back to back have a dot product of -1 and so count as different
    // planes.
    auto samePlane = [&](size_t a, size_t b) {
        return normals[a].dotProduct(normals[b]) > 0.9999f && fabsf(dists[a] - dists[b]) < 1e-3f;
    };
    std::map<std::pair<SKey, SKey>, std::vector<size_t>> edges;
    std::map<SKey, std::vector<size_t>> corners;
    for (size_t t = 0; t < count; t++)
        for (int e = 0; e < 3; e++) {
            // Neighbouring triangles usually run along their common edge in opposite directions,
            // so the two ends are put in a fixed order to give both the same key.
            SKey a = key(indices[t * 3 + e]), b = key(indices[t * 3 + (e + 1) % 3]);
            if (b < a)
                std::swap(a, b);
            edges[{ a, b }].push_back(t);
            corners[key(indices[t * 3 + e])].push_back(t);
        }
    // The second pass needs the complete maps of the first, as a triangle's neighbour may come
    // later in the list. For a lone square cut into (0,1,2) and (0,2,3) the diagonal drops out:
    // the first gets the bits 0 and 1, which is 3, the second the bits 1 and 2, which is 6, and no
    // corner bit is set.
    std::vector<u8> flags(count, 0);
    for (size_t t = 0; t < count; t++)
        for (int e = 0; e < 3; e++) {
            SKey a = key(indices[t * 3 + e]), b = key(indices[t * 3 + (e + 1) % 3]);
            if (b < a)
                std::swap(a, b);
            bool inside = false;
            // The triangle itself is in the edge's list and is skipped, or each edge would find a
            // coplanar partner. One coplanar neighbour is enough, even if a third triangle of
            // another plane meets the same edge.
            for (size_t other : edges[{ a, b }])
                inside |= other != t && samePlane(t, other);
            if (!inside)
                flags[t] |= (u8)(1u << e);
            // Corners are judged the other way round from edges: one triangle of another plane at
            // that point is enough to set the bit. The triangle's own entry needs no skipping
            // here, since a face with area lies in its own plane.
            bool flat = true;
            for (size_t other : corners[key(indices[t * 3 + e])])
                flat &= samePlane(t, other);
            if (!flat)
                flags[t] |= (u8)(1u << (3 + e));
        }
    return flags;
}

// The room's collision parts, one a collision node of its model, with the
// ground types its "ground" lines give (a part's own line before the
// room's, "df" without either), and the room's tree over all their
// triangles, each face naming its part.
bool addRoomCollision(const SModelFile& model, const SRoomText& text, SRoomSource& room, std::string& error)
{
    if (model.collisions.size() > 2048) {
        error = "The room '" + text.name + "' has more than 2048 collision parts";
        return false;
    }
    // The ground lines are checked before any part is built, so that the lookups further down
    // can't return -1, which would turn into a huge type number in the cast to u32.
    for (const SGroundText& g : text.grounds) {
        if (groundTypeOfCode(g.code) < 0) {
            error = "The room '" + text.name + "': unknown ground type '" + g.code + "'";
            return false;
        }
        // A line without a part is meant for the whole room and needs no match, even in a room
        // that has no collision parts.
        bool named = g.part.empty();
        for (const SModelFileCollision& c : model.collisions)
            named |= !strcasecmp(c.name.c_str(), g.part.c_str());
        if (!named) {
            error = "The room '" + text.name + "': no collision part '" + g.part + "' for its ground";
            return false;
        }
    }
    std::vector<CVector> vertices;
    std::vector<u16> indices, parts;
    for (size_t p = 0; p < model.collisions.size(); p++) {
        const SModelFileCollision& c = model.collisions[p];
        SCollisionPartSource part;
        part.name = c.name;
        // Type 0 stands unless a line changes it. The room's lines are applied first and the
        // part's own lines second, so the part's win wherever they are written; among lines of the
        // same kind the last one counts.
        int type = 0;
        for (const SGroundText& g : text.grounds)
            if (g.part.empty())
                type = groundTypeOfCode(g.code);
        for (const SGroundText& g : text.grounds)
            if (!g.part.empty() && !strcasecmp(g.part.c_str(), c.name.c_str()))
                type = groundTypeOfCode(g.code);
        part.groundType = (u32)type;
        part.box.empty();
        for (const CVector& v : c.vertices)
            part.box.add(v);
        // Without vertices the box would stay in its emptied state, so it is replaced by a box of
        // no size at the origin.
        if (c.vertices.empty())
            part.box = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
        // Parts are added in the order of the model's collision nodes, because the tree's faces
        // name them by that position.
        room.collisionParts.push_back(part);
        // The parts are merged into one vertex list with 16-bit indices, so the total is tested
        // before anything is appended. This keeps base and each base + i within a u16.
        if (vertices.size() + c.vertices.size() > 0xFFFF) {
            error = "The room '" + text.name + "' collides with more than 65535 vertices";
            return false;
        }
        const u16 base = (u16)vertices.size();
        vertices.insert(vertices.end(), c.vertices.begin(), c.vertices.end());
        // A part's indices count from its own first vertex; if 100 vertices are already merged,
        // its index 2 becomes 102.
        for (u16 i : c.indices)
            indices.push_back((u16)(base + i));
        // One entry for each triangle, three indices making one. The cast can't lose anything,
        // since there are at most 2048 parts.
        parts.insert(parts.end(), c.indices.size() / 3, (u16)p);
    }
    const std::vector<u8> flags = edgeAndCornerFlags(vertices, indices);
    STriangleTreeOptions options;
    // The options hold bare pointers into the vectors above, which have to stay alive and
    // unchanged until writeTriangleTree returns.
    options.parts = parts.data();
    options.flags = flags.data();
    // The physics meets a room's faces leaf after leaf, keeps and merges a
    // body's contacts in the order it meets them and solves them in that
    // order; the faces keep the median split's order so that every body
    // meets them as before, and only the runs they are parted into are
    // chosen by the surface-area heuristic.
    options.split = ETreeSplit::surfaceAreaInMedianOrder;
    room.tree = writeTriangleTree(vertices.data(), (int)vertices.size(), indices.data(), (int)parts.size(), options);
    return true;
}

// A name against a pattern of at most one '*'; star takes what it matched.
bool matchName(const std::string& pattern, const std::string& name, std::string& star)
{
    // "door_*_a" splits into the head "door_" and the tail "_a"; against "door_12_a" the star
    // becomes "12". Letter case is ignored, but the star keeps the spelling of the name. A second
    // '*' would be part of the tail and compared as an ordinary character.
    const size_t at = pattern.find('*');
    if (at == std::string::npos) {
        star.clear();
        return !strcasecmp(pattern.c_str(), name.c_str());
    }
    const std::string head = pattern.substr(0, at), tail = pattern.substr(at + 1);
    // The length test comes first, so that head and tail can't claim the same characters: "ab*ba"
    // does not match "aba". It also keeps the pointer to the tail inside the name.
    if (name.size() < head.size() + tail.size() || strncasecmp(name.c_str(), head.c_str(), head.size()) ||
        strcasecmp(name.c_str() + name.size() - tail.size(), tail.c_str()))
        return false;
    star = name.substr(head.size(), name.size() - head.size() - tail.size());
    return true;
}

// A breaker record from its block: each "<part>" is one logical part, or,
// when its render name holds a '*', one for every render part of the room
// it matches, whose collision part is the collision name with the '*'
// replaced by the same text. A logical part's place and size are its room
// parts' box; the breaker's box holds them all.
bool buildBreaker(const SBreakerText& text, const SSetFileSource& set, SBreakerSource& out, std::string& error)
{
    const std::string who = "The breaker '" + text.name + "'";
    if (text.name.empty() || text.name.size() > 31) {
        error = "A breaker needs a name of 1 to 31 characters";
        return false;
    }
    int roomIndex = -1;
    for (size_t r = 0; r < set.rooms.size(); r++)
        if (!strcasecmp(set.rooms[r].name.c_str(), text.room.c_str()))
            roomIndex = (int)r;
    if (roomIndex < 0) {
        error = who + " names the missing room '" + text.room + "'";
        return false;
    }
    const SRoomSource& room = set.rooms[(size_t)roomIndex];
    // Starts from defaults, so that nothing of an earlier value in out survives. From here on a
    // failure may leave out half filled.
    out = SBreakerSource();
    out.name = text.name;
    out.maxHitPoints = text.hitPoints;
    out.damageThreshold = text.threshold;
    out.weightInLbs = text.weight;
    // The set holds a full script declaration, built from the bare function name: "onHurt" becomes
    // "void onHurt(@CBreaker breaker, @SDamageInfo dInfo)". Without an event entry the field keeps
    // its default.
    if (!text.hurtEvent.empty())
        out.hurtEvent = "void " + text.hurtEvent + "(@CBreaker breaker, @SDamageInfo dInfo)";
    if (!text.brokenEvent.empty())
        out.brokenEvent = "void " + text.brokenEvent + "(@CBreaker breaker)";
    out.breakSound = text.breakSound;
    out.chunkSound = text.chunkSound;
    out.effect = text.effect;
    out.box.empty();

    // Looks a part up in the room's render or collision list and returns its position there, which
    // is what the breaker's map stores. The first of several equal names wins.
    auto findPart = [&](const std::string& name, bool collision) {
        const size_t count = collision ? room.collisionParts.size() : room.renderParts.size();
        for (size_t i = 0; i < count; i++)
            if (!strcasecmp((collision ? room.collisionParts[i].name : room.renderParts[i].name).c_str(),
                            name.c_str()))
                return (int)i;
        return -1;
    };
    // One logical part of the named room parts (either name may be empty).
    auto addLogical = [&](const SBreakerPartText& p, const std::string& render, const std::string& collision) {
        SBreakerPartSource logical;
        logical.type = p.type;
        logical.damageLevel = p.level;
        CBoundingBox3D box;
        // The box has to start out emptied, or the origin would be drawn into the bounds of a part
        // that lies elsewhere.
        box.empty();
        // Taken before the part is added, so it is the position the part will have. The map
        // entries below already refer to it.
        const int index = (int)out.parts.size();
        const std::string names[2] = { render, collision };
        // Pass 0 handles the render name and pass 1 the collision name. An empty name is passed
        // over, but the caller has made sure that at least one is given, so the box is never left
        // without content.
        for (int k = 0; k < 2; k++) {
            if (names[k].empty())
                continue;
            const int part = findPart(names[k], k == 1);
            if (part < 0) {
                error = who + ": no " + (k ? "collision" : "render") + " part '" + names[k] + "' in the room '" +
                        room.name + "'";
                return false;
            }
            box.add(k ? room.collisionParts[(size_t)part].box : room.renderParts[(size_t)part].box);
            // Each entry ties one room part to its logical part: the logical index, the room, the
            // part's index in its list, and whether that is the collision list.
            out.map.push_back({ index, roomIndex, part, k == 1 });
        }
        // The centre and full extent of the joint box: corners (0,0,0) and (2,4,2) give the
        // position (1,2,1) and the size (2,4,2).
        logical.position = (box.min + box.max) * 0.5f;
        logical.size = box.max - box.min;
        out.box.add(box);
        out.parts.push_back(logical);
        return true;
    };
    for (const SBreakerPartText& p : text.parts) {
        if (p.render.empty() && p.collision.empty()) {
            error = who + ": a part names no room part";
            return false;
        }
        // Without a '*' in the render name the block is a single logical part. A '*' in the
        // collision name alone is refused, because there is no matched text to put in its place.
        if (p.render.find('*') == std::string::npos) {
            if (p.collision.find('*') != std::string::npos) {
                error = who + ": a collision name has a '*' that its render name lacks";
                return false;
            }
            if (!addLogical(p, p.render, p.collision))
                return false;
            continue;
        }
        int matched = 0;
        // Render parts are tried in the room's order, which fixes the order of the logical parts.
        // The render name "pane*" with the collision name "pane*_c" meets the part "pane07", takes
        // "07" as the star and looks for "pane07_c".
        for (const SRenderPartSource& r : room.renderParts) {
            std::string star;
            if (!matchName(p.render, r.name, star))
                continue;
            std::string collision = p.collision;
            const size_t at = collision.find('*');
            // A collision name without a '*' stays as it is, so each matched render part is paired
            // with that same collision part; an empty one leaves them without collision.
            if (at != std::string::npos)
                collision.replace(at, 1, star);
            if (!addLogical(p, r.name, collision))
                return false;
            matched++;
        }
        // A pattern that matches nothing is an error and not an empty result, so that a misspelt
        // name does not go unnoticed.
        if (!matched) {
            error = who + ": no render part matches '" + p.render + "'";
            return false;
        }
    }
    if (out.parts.empty()) {
        error = who + " has no parts";
        return false;
    }
    if (out.parts.size() > 0x7FFF || out.map.size() > 0x7FFF) {
        error = who + " has too many parts";
        return false;
    }
    return true;
}

// ---- Streamed textures and lighting probes -----------------------------------------------

// A texture's name as the game caches it ("floor.tga", "ui\\x.tga") to its
// picture's path below art/ without the extension.
std::string pictureStem(const std::string& name)
{
    // Both kinds of slash are accepted; "ui\\x.tga" becomes "ui/x".
    std::string stem = name;
    std::replace(stem.begin(), stem.end(), '\\', '/');
    const size_t dot = stem.rfind('.');
    const size_t slash = stem.rfind('/');
    // The dot counts as the start of an extension only behind the last slash, so a dot in a
    // folder's name, as in "v1.2/floor", is left alone.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem.erase(dot);
    return stem;
}

// The format and texels of a ".tex" file: what a room's block carries for
// the texture, exactly what the game's streamed texture registers.
bool texelsOfTexture(const std::string& name, const std::vector<u8>& tex, SAPITextureFormat& format,
                     std::vector<u8>& texels, std::string& error)
{
    // Reading the header moves the stream to the first texel, and that position is used below as
    // the start of the data.
    CInStreamMemory in(tex.data(), (int)tex.size());
    if (!readTextureFileHeader(in, format)) {
        error = "The texture '" + name + "' has no texture header";
        return false;
    }
    const int size = format.getMemorySizeInBytes();
    // A type whose file keeps its texels in another layout than its memory
    // (a palette apart, an opacity map) cannot be read straight from a block.
    if (size <= 0 || textureFileDataSize(format) != size) {
        error = "The texture '" + name + "' is of type " + std::to_string(format.type) + ", which cannot stream";
        return false;
    }
    const int at = in.tell();
    // Compared as a remainder, so that the file must hold the full size behind its header.
    // Anything after the texels is left out of the copy.
    if ((int)tex.size() - at < size) {
        error = "The texture '" + name + "' ends early";
        return false;
    }
    texels.assign(tex.begin() + at, tex.begin() + at + size);
    return true;
}

// A streamed texture of a room: its picture "art/<stem>.png" in any pod,
// converted with its settings as the disc's own texture would be.
bool streamedTexture(const std::string& modelRoot, const std::string& name, STextureRecordSource& record,
                     std::vector<u8>& texels, std::string& error)
{
    const std::string stem = pictureStem(name);
    const std::string path = findInPods(modelRoot, "art", stem + ".png");
    // The name is refused when it is empty, longer than 63 characters or without a picture in the
    // pods; the one message covers these cases.
    if (name.empty() || name.size() > 63 || path.empty()) {
        error = "The streamed texture '" + name + "' has no picture art/" + stem + ".png";
        return false;
    }
    // buildTextureSource takes the disc name by reference, so it gets a local copy. Just the bytes
    // are used afterwards.
    std::string discName = "art/" + stem + ".png", bytes;
    if (!buildTextureSource(path, discName, bytes, error)) {
        error = "The streamed texture '" + name + "': " + error;
        return false;
    }
    // The record keeps the name as the set writes it, extension included, and not the stem:
    // streamedTextureMasks compares it with the texture names inside materials.
    record.name = name;
    return texelsOfTexture(name, std::vector<u8>(bytes.begin(), bytes.end()), record.format, texels, error);
}

// A probe's picture "<setDir>/<name>.png": a strip of six 4 x 4 faces
// (+x, -x, +y, -y, +z, -z) side by side, made a 32-bit cube.
bool probePicture(const std::string& setDir, const std::string& name, const char* what,
                  STextureRecordSource& record, std::vector<u8>& texels, std::string& error)
{
    if (name.empty() || name.size() > 63) {
        error = std::string("A probe needs its ") + what + " picture (a name of 1 to 63 characters)";
        return false;
    }
    // pngRead hands back four bytes for each pixel, row after row, which the offsets below depend
    // on.
    std::vector<u8> rgba;
    int width = 0, height = 0;
    if (!pngRead((setDir + "/" + name + ".png").c_str(), rgba, &width, &height)) {
        error = std::string("The probe's ") + what + " picture " + name + ".png can't be read";
        return false;
    }
    if (width != 24 || height != 4) {
        error = std::string("The probe's ") + what + " picture " + name + ".png is " + std::to_string(width) +
                " x " + std::to_string(height) + ": it must be a strip of six 4 x 4 faces, 24 x 4";
        return false;
    }
    std::vector<u8> faces[6];
    const u8* facePointers[6];
    for (int f = 0; f < 6; f++) {
        for (int y = 0; y < 4; y++) {
            // A row of the strip is 24 pixels, and face f starts 4 * f pixels into it. For face 2
            // and row 1 that is (24 + 8) * 4 = 128 bytes in, and the 16 bytes copied are four
            // pixels.
            const u8* row = rgba.data() + ((size_t)y * 24 + (size_t)f * 4) * 4;
            faces[f].insert(faces[f].end(), row, row + 16);
        }
        // The address is taken after the face is complete, since inserting rows may move the
        // vector's storage.
        facePointers[f] = faces[f].data();
    }
    STextureWriteOptions options;
    options.type = eTextureTypeCubeMap32Bit;
    std::vector<u8> tex;
    DynamicString why;
    if (!writeTextureFile(facePointers, 4, 4, options, tex, why)) {
        error = (const char*)why;
        return false;
    }
    record.name = name;
    return texelsOfTexture(name, tex, record.format, texels, error);
}

// The room's streamed textures and probes: their records in the room and
// the set, their texels in the order the room's block carries them.
bool roomStreamedPictures(const SRoomText& text, const std::string& modelRoot, const std::string& setDir,
                          SRoomSource& room, std::vector<SProbeSource>& probes, std::vector<std::vector<u8>>& texels,
                          std::string& error)
{
    // The order of texels is a contract with the records: first the streamed textures as listed,
    // then for each probe its cube and after it its environment. writeRoomBlock receives them in
    // this order, so records and texels have to be added in step.
    for (const std::string& name : text.streamedTextures) {
        STextureRecordSource record;
        texels.emplace_back();
        if (!streamedTexture(modelRoot, name, record, texels.back(), error))
            return false;
        room.streamedTextures.push_back(record);
    }
    for (const SProbeText& p : text.probes) {
        // Two limits apply: 256 probes over the whole set, counted across the rooms handled so
        // far, and 64 in one room.
        if (probes.size() >= 256) {
            error = "The set has more than 256 probes";
            return false;
        }
        if (room.probes.size() >= 64) {
            error = "The room '" + text.name + "' has more than 64 probes";
            return false;
        }
        SProbeSource probe;
        probe.position = p.position;
        probe.orientation = CEulerAngles(p.orientation.x, p.orientation.y, p.orientation.z);
        probe.vector = p.vector;
        texels.emplace_back();
        if (!probePicture(setDir, p.cube, "cube", probe.cubeTexture, texels.back(), error))
            return false;
        texels.emplace_back();
        if (!probePicture(setDir, p.environment, "environment", probe.envTexture, texels.back(), error))
            return false;
        // The room stores the probe's index in the set's list, so it is taken just before the
        // probe is added there.
        room.probes.push_back((s32)probes.size());
        probes.push_back(probe);
    }
    return true;
}

// Every picture streams with one room only: the game loads a texture from
// one block at a time.
bool streamedNamesAreUnique(const SSetFileSource& set, std::string& error)
{
    // A plain list searched from the start, ignoring case. A repeat within one room is refused as
    // well, and so is a probe that uses one picture for both its cube and its environment.
    std::vector<std::pair<std::string, std::string>> seen;   // name, room
    auto add = [&](const std::string& name, const std::string& room) {
        for (const auto& s : seen)
            if (!strcasecmp(s.first.c_str(), name.c_str())) {
                error = "The picture '" + name + "' streams with the room '" + s.second + "' and the room '" + room +
                        "'";
                return false;
            }
        seen.emplace_back(name, room);
        return true;
    };
    for (const SRoomSource& room : set.rooms) {
        for (const STextureRecordSource& t : room.streamedTextures)
            if (!add(t.name, room.name))
                return false;
        for (s32 p : room.probes)
            if (!add(set.probes[(size_t)p].cubeTexture.name, room.name) ||
                !add(set.probes[(size_t)p].envTexture.name, room.name))
                return false;
    }
    return true;
}

// Each material's mask: bit k for its stage k (materialStageTexture) when
// that texture streams with a room. A material without a readable source
// in the pods streams nothing.
bool streamedTextureMasks(const std::string& modelRoot, const std::vector<std::string>& materialNames,
                          SSetFileSource& set, std::string& error)
{
    // One mask for each material, in the order of materialNames, so that a material index from a
    // render part also finds its mask. Materials that are skipped below keep 0.
    set.streamedTextureMasks.assign(materialNames.size(), 0);
    for (size_t m = 0; m < materialNames.size(); m++) {
        const std::string path = findInPods(modelRoot, "materials", materialNames[m] + ".mat");
        std::string text;
        if (path.empty() || !readHostFile(path, text))
            continue;
        CMaterialGen2 material;
        // The defaults go in first, as the material's text need not mention each of its fields.
        material.setDefaults();
        if (!parseMaterialText(text, material, error)) {
            error = "The material '" + materialNames[m] + "': " + error;
            return false;
        }
        for (int k = 0; k < kMaterialStageCount; k++) {
            // A stage without a texture has an empty name and never sets its bit. If the stages 0
            // and 2 use streamed textures, the mask is 1 + 4 = 5.
            const char* texture = material.textures[materialStageTexture(k)].name;
            for (const SRoomSource& room : set.rooms)
                for (const STextureRecordSource& t : room.streamedTextures)
                    if (texture[0] && !strcasecmp(t.name.c_str(), texture))
                        set.streamedTextureMasks[m] |= (u16)(1u << k);
        }
    }
    return true;
}

} // namespace

// Reads the set's text and resolves it into set, which should come in fresh, as rooms, lights and
// the rest are appended. setDir and base locate the files beside the set, and modelRoot is the
// folder that holds the pods. On failure set is left partly filled.
bool parseSetText(const std::string& text, const std::string& setDir, const std::string& base,
                  const std::string& modelRoot, SSetFileSource& set, std::string& error)
{
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    SSetParser p{ reader, error, {} };
    std::vector<SRoomText> rooms;
    std::vector<SDoorwayText> doorways;
    std::vector<SBreakerText> breakers;
    // Counts lights over the whole text, so it lives outside the loop and is passed to each room
    // by reference.
    int lightIndex = 0;
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, p.why);
        // Running out of tags here is the regular end of the text, as no block is open.
        if (next == eRWTagNone)
            break;
        if (next < 0)
            return p.fail();
        bool ok;
        if (next == eRWTagBlockStart && !strcasecmp(tag, "room")) {
            rooms.emplace_back();
            ok = p.room(rooms.back(), lightIndex);
        } else if (next == eRWTagBlockStart && !strcasecmp(tag, "doorway")) {
            doorways.emplace_back();
            ok = p.doorway(doorways.back());
        } else if (next == eRWTagBlockStart && !strcasecmp(tag, "breaker")) {
            breakers.emplace_back();
            ok = p.breaker(breakers.back());
        } else if (next == eRWTagProperty && !strcasecmp(tag, "ambient")) {
            ok = reader.read_CVector(tag, &set.ambient, p.why);
        } else if (next == eRWTagProperty && !strcasecmp(tag, "water-height")) {
            ok = reader.read_float(tag, &set.waterHeight, p.why);
        } else {
            error = std::string("Unknown set entry '") + (const char*)tag + "'";
            return false;
        }
        // As in SSetParser::block, a message already in error takes precedence over the reader's
        // reason.
        if (!ok)
            return error.empty() ? p.fail() : false;
    }
    if (rooms.size() > 512) {
        error = "The set has more than 512 rooms";
        return false;
    }

    // Material names in the order of first use. A render part refers to its material by position
    // in this list, so entries may be appended but not reordered.
    std::vector<std::string> materialNames;
    for (size_t r = 0; r < rooms.size(); r++) {
        const SRoomText& text = rooms[r];
        if (text.name.empty() || text.model.empty()) {
            error = "The room '" + text.name + "' needs a name and a model";
            return false;
        }
        const std::string path = findModel(modelRoot, text.model);
        if (path.empty()) {
            error = "The room '" + text.name + "': no models/" + text.model + ".gltf";
            return false;
        }
        SModelFile model;
        if (!readGltfModelFile(path, model, error)) {
            error = "The room '" + text.name + "': " + error;
            return false;
        }
        SRoomSource room;
        room.name = text.name;
        room.sky = text.skyLayer >= 0;
        room.skyLayer = text.skyLayer >= 0 ? text.skyLayer : 0;
        // The margin is applied before the overlap test and before lights are spread, both of
        // which expect widened boxes.
        room.box = model.box;
        room.box.min -= CVector(kRoomMargin, kRoomMargin, kRoomMargin);
        room.box.max += CVector(kRoomMargin, kRoomMargin, kRoomMargin);
        std::vector<std::vector<u8>> packets;
        for (const SModelFilePart& part : model.parts) {
            const std::string& material = model.materials[(size_t)part.material];
            // Names are shared across rooms and compared with case: parts using brick, wood and
            // brick get the indices 0, 1 and 0.
            auto found = std::find(materialNames.begin(), materialNames.end(), material);
            if (found == materialNames.end())
                found = materialNames.insert(materialNames.end(), material);
            SRenderPartSource source;
            source.name = part.name;
            source.material = (u16)(found - materialNames.begin());
            source.kind = 7;   // lit per part as it is drawn
            source.box = part.box;
            source.dataSize = (s32)part.packet.size();
            source.vertexCount = part.vertexCount;
            source.faceCount = part.polygonCount;
            room.renderParts.push_back(source);
            // Packets are gathered in the order of the render parts, so that the room's block and
            // its part records line up.
            packets.push_back(part.packet);
        }
        if (!addRoomCollision(model, text, room, error))
            return false;
        // Works on a copy, whose room list is set to just this room. lightReachedRooms depends on
        // that single entry.
        for (SLightSource light : text.lights) {
            light.rooms = { (s32)r };
            set.lights.push_back(light);
        }
        // Only the rooms already added are compared, which still covers each pair once.
        for (size_t o = 0; o < r; o++)
            if (overlapsBeyondMargins(room.box, set.rooms[o].box)) {
                error = "The rooms '" + set.rooms[o].name + "' and '" + room.name + "' overlap";
                return false;
            }
        std::vector<std::vector<u8>> pictures;
        if (!roomStreamedPictures(text, modelRoot, setDir, room, set.probes, pictures, error))
            return false;
        // The room is added after its checks have passed, and its block right after it, so that
        // both lists have the same index r that the lights already use.
        set.rooms.push_back(room);
        set.roomBlocks.push_back(writeRoomBlock(packets, pictures));
    }
    if (!streamedNamesAreUnique(set, error))
        return false;
    // Has to wait for the last room, as a light may reach rooms written after its own.
    lightReachedRooms(set);
    if (materialNames.size() > 768) {
        error = "The set has more than 768 materials";
        return false;
    }
    for (const std::string& name : materialNames) {
        // A material record by name, padded to 4 bytes.
        std::vector<u8> record(name.begin(), name.end());
        // The closing zero is counted before rounding up: "brick" takes 5 + 1 = 6 bytes and is
        // padded to 8, while a name of three letters fits 4 exactly.
        record.push_back(0);
        record.resize((record.size() + 3) & ~(size_t)3, 0);
        set.materials.push_back(record);
    }
    if (!streamedTextureMasks(modelRoot, materialNames, set, error))
        return false;

    // Finds a room by name, ignoring case. It is usable for doorways only now that the list of
    // rooms is complete.
    auto roomIndex = [&](const std::string& name) {
        for (size_t r = 0; r < set.rooms.size(); r++)
            if (!strcasecmp(set.rooms[r].name.c_str(), name.c_str()))
                return (int)r;
        return -1;
    };
    for (const SDoorwayText& d : doorways) {
        SDoorwaySource door;
        for (int k = 0; k < 2; k++) {
            door.rooms[k] = roomIndex(d.rooms[k]);
            if (door.rooms[k] < 0) {
                error = "A doorway names the missing room '" + d.rooms[k] + "'";
                return false;
            }
        }
        if (d.points.size() < 3 || d.points.size() > 11) {
            error = "A doorway needs three to eleven points";
            return false;
        }
        door.points = d.points;
        set.doorways.push_back(door);
        SRoomSource& a = set.rooms[(size_t)door.rooms[0]];
        SRoomSource& b = set.rooms[(size_t)door.rooms[1]];
        // The two lists are always extended together, so looking in one of them is enough to know
        // that the pair is recorded. A second doorway between the same rooms adds no second entry.
        if (std::find(a.adjacentRooms.begin(), a.adjacentRooms.end(), door.rooms[1]) == a.adjacentRooms.end()) {
            a.adjacentRooms.push_back(door.rooms[1]);
            b.adjacentRooms.push_back(door.rooms[0]);
        }
    }
    // Needs the full list of doorways; one added afterwards would be missing from each room's
    // visible set.
    floodVisibility(set);
    for (const SBreakerText& text : breakers) {
        // Breaker names must differ by more than case. The check runs before the new, still
        // unnamed breaker is added, so that it is not compared with itself.
        for (const SBreakerSource& other : set.breakers)
            if (!strcasecmp(other.name.c_str(), text.name.c_str())) {
                error = "Two breakers are named '" + text.name + "'";
                return false;
            }
        set.breakers.emplace_back();
        if (!buildBreaker(text, set, set.breakers.back(), error))
            return false;
    }

    // The sky, the walkable mesh and the water marker are optional files named after the set. A
    // missing one is no error, but one that exists and can't be converted fails the build.
    const std::string sky = setDir + "/" + base + ".sky";
    if (fileExists(sky)) {
        std::string skyText;
        SSkySource source;
        if (!readHostFile(sky, skyText) || !parseSkyText(skyText, source, error)) {
            error = base + ".sky: " + (error.empty() ? std::string("can't read it") : error);
            return false;
        }
        writeSkyRecord(set.sky, source);
    }
    const std::string walkable = setDir + "/" + base + ".gltf";
    if (fileExists(walkable)) {
        std::vector<u8> nav;
        if (!convertWalkableGltf(walkable, nav, error))
            return false;
        // The navigation block follows its version word, which the set writes.
        set.navMesh.assign(nav.begin() + 4, nav.end());
    }
    // The ".water" file is a mere marker: that it exists turns the water on, and its content is
    // not read here. The height comes from the set's "water-height" entry.
    set.waterEnabled = fileExists(setDir + "/" + base + ".water") ? 1 : 0;
    return true;
}

// Builds one set file from its text. discName and bytes are changed only once the file has been
// written out in full, so a failure leaves both as they were.
bool buildSetSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read it";
        return false;
    }
    // For "pods/base/sets/arena.set" this gives the folder "pods/base/sets", the base "arena" and
    // the pods' root "pods/base/sets/../..", which is "pods". A path without a slash is taken to
    // lie in the current folder.
    const size_t slash = sourcePath.rfind('/');
    const std::string setDir = slash == std::string::npos ? "." : sourcePath.substr(0, slash);
    const std::string file = sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string base = file.substr(0, file.rfind('.'));
    // The set sits in "<pods>/<pod>/sets": the models are in the pods beside.
    const std::string modelRoot = setDir + "/../..";
    SSetFileSource set;
    if (!parseSetText(text, setDir, base, modelRoot, set, error))
        return false;
    std::vector<u8> out;
    DynamicString why;
    if (!writeSetFile(set, out, why)) {
        error = (const char*)why;
        return false;
    }
    bytes.assign((const char*)out.data(), out.size());
    // Just the extension changes: "sets/arena.set" becomes "sets/arena.bst".
    discName = discName.substr(0, discName.rfind('.')) + ".bst";
    return true;
}

namespace {

// The readable set "<base>.set" beside a source file "<base>.<ext>".
bool hasSetBeside(const std::string& sourcePath)
{
    const size_t dot = sourcePath.rfind('.');
    const size_t slash = sourcePath.rfind('/');
    // A dot in front of the last slash belongs to a folder, so the file has no extension to
    // replace.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return fileExists(sourcePath.substr(0, dot) + ".set");
}

// Accepts either slash after the folder's name and ignores case, as disc names may be written both
// ways.
bool inSetsFolder(const std::string& discName)
{
    return strncasecmp(discName.c_str(), "sets\\", 5) == 0 || strncasecmp(discName.c_str(), "sets/", 5) == 0;
}

} // namespace

// A sky next to a set of the same base name is already written into that set by parseSetText, so
// it succeeds with an empty name and no bytes. Any other sky is built as a file of its own.
bool buildSetSkySource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    if (hasSetBeside(sourcePath)) {
        discName.clear();
        bytes.clear();
        return true;
    }
    return buildSkySource(sourcePath, discName, bytes, error);
}

// In the sets folder, a glTF file with the base name of a set is that set's walkable mesh, which
// parseSetText converts. Both conditions are needed: a model elsewhere that happens to have a
// ".set" beside it is still built as a model.
bool buildSetGltfSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    if (inSetsFolder(discName) && hasSetBeside(sourcePath)) {
        discName.clear();
        bytes.clear();
        return true;
    }
    return buildGltfSource(sourcePath, discName, bytes, error);
}

// Pictures in the sets folder are held to be probe pictures, which probePicture reads by the name
// given in the set. That name need not resemble the set's own, so the folder alone decides here
// and no set is looked for.
bool buildSetPngSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    if (inSetsFolder(discName)) {
        discName.clear();
        bytes.clear();
        return true;
    }
    return buildTextureSource(sourcePath, discName, bytes, error);
}
