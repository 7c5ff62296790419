/*
 * Reads a physics description line by line into a source structure that is then written as a
 * binary file, and checks soft-body texts by loading them. Header lines open a property set, gib
 * set or definition, and the lines after them fill whichever is open. Names are resolved to
 * indices as they are read, so a thing must be declared before it is used. The masses of a
 * definition can be worked out only when all its parts are known, so they are computed when the
 * next header or the end of the text closes it.
 */
#include "discbuild/physics_build.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <vector>

#include "discbuild/host_file.h"
#include "discbuild/model_build.h"
#include "discbuild/source_lines.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "physics/core/mass.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file_writer.h"
#include "physics/world/soft_body.h"
#include "render/resources/model_writer.h"

namespace {

using Source = SPhysicsFileSource;

// The state of one reading. The maps turn names into indices in the output's lists, and a name
// declared again points to the newer entry from then on. The vectors here run in step with lists
// in the output: modelFiles with its models, and shapes and weights with the logical parts of the
// open definition.
struct SPhysicsReader {
    std::string folder;
    Source* out;
    std::vector<SModelFile> modelFiles;
    std::map<std::string, int> models, properties, gibSets, definitions;
    std::map<std::string, int> components, logicalParts;   // of the open definition
    // Each logical part's collision shapes, for its mass.
    std::vector<std::vector<SGeomInfo>> shapes;
    // Kept in pounds, as the text gives them, until the definition is closed.
    std::vector<float> weights;
    // At most one of these two is 0 or more. Both are -1 while a definition is open, which is how
    // line() tells where a plain line belongs.
    int openProperties = -1;
    int openGibSet = -1;
    std::string error;

    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const std::string& what)
    {
        error = what;
        return false;
    }
    // The word must be used up to its end, so "12kg" fails. strtof reads an empty word as 0 with
    // nothing left over, hence the separate test.
    bool number(const std::string& word, float* value)
    {
        char* end = nullptr;
        *value = strtof(word.c_str(), &end);
        return !word.empty() && *end == 0 ? true : fail("'" + word + "' is not a number");
    }
    bool integer(const std::string& word, int* value)
    {
        char* end = nullptr;
        *value = (int)strtol(word.c_str(), &end, 10);
        return !word.empty() && *end == 0 ? true : fail("'" + word + "' is not a whole number");
    }
    // Leaves index alone when the name is unknown, so a default set by the caller survives.
    bool find(const std::map<std::string, int>& names, const std::string& name, const char* what, int* index)
    {
        const auto it = names.find(name);
        if (it == names.end())
            return fail(std::string("no ") + what + " '" + name + "' before this line");
        *index = it->second;
        return true;
    }
    // The newest definition is the open one. The pointer lasts only until another definition is
    // added, as the list may then move.
    Source::SDefinition* definition() { return out->definitions.empty() ? nullptr : &out->definitions.back(); }

    bool line(const std::vector<std::string>& w);
    bool propertyLine(const std::vector<std::string>& w);
    bool partLine(const std::vector<std::string>& w);
    bool closeDefinition();
    bool modelPart(const std::string& model, const std::string& part, bool collision, int* modelIndex, int* index,
                   SGeomInfo* shape);
};

// Looks a part up by name in a model that has already been read. Render parts need just the index
// and leave shape untouched; collision parts also have their shape worked out from the name's tag
// and the mesh.
bool SPhysicsReader::modelPart(const std::string& model, const std::string& part, bool collision, int* modelIndex,
                               int* index, SGeomInfo* shape)
{
    if (!find(models, model, "model", modelIndex))
        return false;
    const SModelFile& m = modelFiles[(size_t)*modelIndex];
    if (!collision) {
        for (size_t i = 0; i < m.parts.size(); i++) {
            if (m.parts[i].name == part) {
                *index = (int)i;
                return true;
            }
        }
        return fail("model '" + model + "' has no part '" + part + "'");
    }
    for (size_t i = 0; i < m.collisions.size(); i++) {
        const SModelFileCollision& c = m.collisions[i];
        if (c.name != part)
            continue;
        // Collision parts are numbered after the model's parts.
        *index = (int)(m.parts.size() + i);
        // The order matters: defaults first, then the shape tag from the name, then the
        // measurements from the vertices, which need to know the shape. A part without a tag is
        // refused before its mesh is looked at.
        shape->setDefaults();
        if (!shape->analyzePartName(c.name.c_str()))
            return fail("collision part '" + part + "' has no shape tag");
        char why[kGeomErrorSize] = "";
        // The vertices are passed as floats with a stride, and the index count is divided by 3 to
        // give triangles.
        if (!shape->analyzeMesh(&c.vertices[0].x, (int)c.vertices.size(), (int)sizeof(CVector), c.indices.data(),
                                (int)c.indices.size() / 3, why))
            return fail("collision part '" + part + "': " + why);
        return true;
    }
    return fail("model '" + model + "' has no collision part '" + part + "'");
}

// Handles one "KEY VALUE" line of the open property set. The tables pair each key with a member
// pointer, so a new sound, effect or number needs one row and no new branch. A key given twice
// keeps its last value.
bool SPhysicsReader::propertyLine(const std::vector<std::string>& w)
{
    Source::SProperties& p = out->properties[(size_t)openProperties];
    if (w.size() != 2)
        return fail("'" + w[0] + "' takes one value");
    // Values in this table are names and are stored as written, with no lookup.
    const struct {
        const char* key;
        std::string Source::SProperties::*field;
    } kNames[] = { { "break", &Source::SProperties::breakSound },
                   { "slide", &Source::SProperties::slideSound },
                   { "rolling", &Source::SProperties::rollingSound },
                   { "impact", &Source::SProperties::impactSound },
                   { "breakEffect", &Source::SProperties::breakEffect },
                   { "secondEffect", &Source::SProperties::secondEffect } };
    for (const auto& k : kNames) {
        if (w[0] == k.key) {
            p.*k.field = w[1];
            return true;
        }
    }
    // These go through number(), so a malformed value fails with the word in the message.
    const struct {
        const char* key;
        float Source::SProperties::*field;
    } kNumbers[] = { { "gibChance", &Source::SProperties::gibChance },
                     { "damageThreshold", &Source::SProperties::damageThreshold },
                     { "damageScale", &Source::SProperties::damageScale },
                     { "gravity", &Source::SProperties::gravityScale },
                     { "damping", &Source::SProperties::angularDamping } };
    for (const auto& k : kNumbers) {
        if (w[0] == k.key)
            return number(w[1], &(p.*k.field));
    }
    if (w[0] == "flags")
        return integer(w[1], &p.flags);
    return fail("unknown property '" + w[0] + "'");
}

// Handles the lines that belong to a definition: components, their neighbours, logical parts, and
// the render and collision parts that hang on a logical part. Each new entry is added to its list
// only after the whole line has been read, so a bad line leaves no half-filled entry.
bool SPhysicsReader::partLine(const std::vector<std::string>& w)
{
    Source::SDefinition* d = definition();
    if (!d)
        return fail("'" + w[0] + "' outside a definition");
    if (w[0] == "component") {
        // The four fixed words and the key-value pairs always make an even number: "component hull
        // 1 50 gibs small" has six.
        if (w.size() < 4 || w.size() % 2)
            return fail("component NAME KIND HITPOINTS [KEY VALUE]...");
        Source::SComponent c;
        if (!integer(w[2], &c.kind) || !number(w[3], &c.maxHitPoints))
            return false;
        for (size_t i = 4; i < w.size(); i += 2) {
            const std::string& key = w[i];
            const std::string& value = w[i + 1];
            bool ok;
            if (key == "anchor")
                ok = integer(value, &c.anchorMode);
            else if (key == "show")
                ok = integer(value, &c.showThreshold);
            else if (key == "levels")
                ok = integer(value, &c.damageLevelCount);
            else if (key == "gibs")
                ok = find(gibSets, value, "gib set", &c.gibSetIndex);
            else if (key == "properties")
                ok = find(properties, value, "properties", &c.propertiesIndex);
            else if (key == "sub") {
                // A sub-definition is kept by name, so the lookup serves only to prove that the
                // name is known.
                int unused;
                ok = find(definitions, value, "definition", &unused);
                c.subDefinition = value;
            } else
                ok = fail("unknown component key '" + key + "'");
            if (!ok)
                return false;
        }
        // The index is taken before the push, when the list's size is the new entry's position.
        components[w[1]] = (int)d->components.size();
        d->components.push_back(c);
        return true;
    }
    if (w[0] == "neighbours") {
        // The line has no subject of its own; it speaks for the component declared last, so it has
        // to follow that component directly.
        if (d->components.empty())
            return fail("neighbours before any component");
        // Touching is mutual: each named component gains the last one as
        // its neighbour too, so that a part named before the others can
        // reach them (a cut-off test floods from the first present part).
        const int last = (int)d->components.size() - 1;
        for (size_t i = 1; i < w.size(); i++) {
            int index;
            if (!find(components, w[i], "component", &index))
                return false;
            // References into the component list stay valid here because the loop changes only the
            // neighbour lists inside it. With a as 0 and b as 1, "neighbours a" after b gives b
            // the neighbour 0 and a the neighbour 1.
            std::vector<int>& mine = d->components.back().neighbours;
            std::vector<int>& theirs = d->components[(size_t)index].neighbours;
            if (index == last)
                return fail("component '" + w[i] + "' can't neighbour itself");
            // Both directions are tested, so naming a pair twice, or once from each side, still
            // leaves one entry in each list.
            if (std::find(mine.begin(), mine.end(), index) == mine.end())
                mine.push_back(index);
            if (std::find(theirs.begin(), theirs.end(), last) == theirs.end())
                theirs.push_back(last);
        }
        return true;
    }
    if (w[0] == "logical") {
        // Five words, or seven with the level pair; six would be a key without its value.
        if (w.size() != 5 && w.size() != 7)
            return fail("logical NAME TYPE COMPONENT|- WEIGHT_LBS [level N]");
        Source::SLogicalPart p;
        float weight;
        if (!integer(w[2], &p.type) || !number(w[4], &weight))
            return false;
        // A "-" leaves this at -1, a logical part tied to no component.
        p.componentIndex = -1;
        if (w[3] != "-" && !find(components, w[3], "component", &p.componentIndex))
            return false;
        if (w.size() == 7 && (w[5] != "level" || !integer(w[6], &p.damageLevel)))
            return false;
        logicalParts[w[1]] = (int)d->logicalParts.size();
        d->logicalParts.push_back(p);
        // An empty shape list and the weight are added along with the part, since
        // closeDefinition() reads all three by the same index.
        shapes.emplace_back();
        weights.push_back(weight);
        return true;
    }
    if (w.size() != 4)
        return fail(w[0] + " LOGICAL MODEL PART");
    // Render and collision parts share this form and name their logical part first, so that part
    // must already stand in this definition.
    int logical;
    if (!find(logicalParts, w[1], "logical part", &logical))
        return false;
    if (w[0] == "render") {
        Source::SRenderPart r;
        r.logicalPart = logical;
        // modelPart() wants somewhere to put a shape, but doesn't fill it for a render part.
        SGeomInfo unused;
        if (!modelPart(w[2], w[3], false, &r.model, &r.modelRenderPart, &unused))
            return false;
        d->renderParts.push_back(r);
        return true;
    }
    Source::SCollisionPart c;
    c.logicalPart = logical;
    SGeomInfo shape;
    int handle;
    if (!modelPart(w[2], w[3], true, &c.model, &handle, &shape))
        return false;
    // The type decides what is stored. A convex hull keeps the model and the part's handle, while
    // other shapes set the model to -1 and rely on the position, size and orientation copied
    // below.
    c.type = shape.type;
    // Primitives are described whole; a hull is the model's own part.
    if (shape.type == eGeomTypeConvex)
        c.collisionPartHandle = handle;
    else
        c.model = -1;
    // Gathered into arrays first, so the copy doesn't depend on how the vector type lays out its
    // members.
    const float position[3] = { shape.position.x, shape.position.y, shape.position.z };
    const float size[3] = { shape.size.x, shape.size.y, shape.size.z };
    memcpy(c.position, position, sizeof position);
    memcpy(c.size, size, sizeof size);
    memcpy(c.orientation, shape.orientation.m, sizeof c.orientation);
    c.groundType = shape.groundType;
    c.material = shape.material;
    d->collisionParts.push_back(c);
    // Kept beside the output because the mass needs the full shape, and can't be computed until
    // the other shapes of this logical part are in.
    shapes[(size_t)logical].push_back(shape);
    return true;
}

// The logical parts' masses from their shapes and weights, and their sum.
bool SPhysicsReader::closeDefinition()
{
    Source::SDefinition* d = definition();
    if (!d)
        return true;
    Mass total;
    MassSetZero(&total);
    for (size_t l = 0; l < d->logicalParts.size(); l++) {
        // A part without a weight keeps its default mass and adds nothing to the total; it may
        // also lack collision parts.
        if (weights[l] <= 0.0f)
            continue;
        if (shapes[l].empty())
            return fail("definition '" + d->name + "': a logical part with a weight has no collision part");
        Mass m;
        MassSetZero(&m);
        for (const SGeomInfo& shape : shapes[l]) {
            Mass part;
            // The density of 1 serves only to share the weight out by volume. Shapes that come to
            // 1 and 2 supply one third and two thirds of the part's mass once it is adjusted to
            // the given weight.
            shape.getMass(&part, 1.0f);
            MassAdd(&m, &part);
        }
        // Must follow the adding of all shapes, as it scales their sum. Dividing by the scale
        // turns the text's pounds into the engine's mass unit.
        MassAdjust(&m, weights[l] / gPhysicsWeightScale);
        Source::SMass& out = d->logicalParts[l].mass;
        out.mass = m.mass;
        for (int i = 0; i < 3; i++) {
            out.centre[i] = m.centerOfMass[i];
            // The computed inertia has rows of four and the file's has rows of three, so row 1,
            // column 2 moves from element 6 to element 5.
            for (int j = 0; j < 3; j++)
                out.inertia[i * 3 + j] = m.inertia[i * 4 + j];
        }
        // Adds the already weighted mass, so the total reflects the weights and not the bare
        // volumes.
        MassAdd(&total, &m);
    }
    d->totalMass.mass = total.mass;
    for (int i = 0; i < 3; i++) {
        d->totalMass.centre[i] = total.centerOfMass[i];
        for (int j = 0; j < 3; j++)
            d->totalMass.inertia[i * 3 + j] = total.inertia[i * 4 + j];
    }
    return true;
}

// Sends one line to its handler. Header words are tested first, so they work whatever is open;
// what remains belongs to the open property set or else to the definition.
bool SPhysicsReader::line(const std::vector<std::string>& w)
{
    const std::string& key = w[0];
    if (key == "model") {
        if (w.size() != 3)
            return fail("model NAME GLTF");
        SModelFile file;
        std::string why;
        // The glTF path is taken relative to the folder of the description.
        if (!readGltfModelFile(folder + "/" + w[2], file, why))
            return fail(w[2] + ": " + why);
        // The three steps keep one index for the name, the output's entry and the loaded file,
        // which modelPart() relies on. A model line closes nothing, so it may stand inside a
        // definition.
        models[w[1]] = (int)out->models.size();
        out->models.push_back(w[1]);
        modelFiles.push_back(file);
        return true;
    }
    // The previous definition is settled before anything is opened, because a new definition
    // clears the shapes and weights its masses come from.
    if (key == "properties" || key == "gibset" || key == "definition") {
        if (!closeDefinition())
            return false;
        openProperties = openGibSet = -1;
    }
    if (key == "properties") {
        if (w.size() != 2)
            return fail("properties NAME");
        // One assignment records the name and opens the set; the entry itself is added right
        // after, at that index.
        openProperties = properties[w[1]] = (int)out->properties.size();
        out->properties.emplace_back();
        return true;
    }
    if (key == "gibset") {
        if (w.size() != 2)
            return fail("gibset NAME");
        openGibSet = gibSets[w[1]] = (int)out->gibSets.size();
        out->gibSets.emplace_back();
        return true;
    }
    if (key == "gib") {
        if (openGibSet < 0 || w.size() != 3)
            return fail("gib MODEL PART, inside a gib set");
        Source::SGib g;
        SGeomInfo unused;
        if (!modelPart(w[1], w[2], false, &g.model, &g.modelPart, &unused))
            return false;
        out->gibSets[(size_t)openGibSet].push_back(g);
        return true;
    }
    if (key == "definition") {
        // Three fixed words and then pairs, so the count is odd: "definition crate wood toss 2"
        // has five.
        if (w.size() < 3 || w.size() % 2 == 0)
            return fail("definition NAME PROPERTIES [KEY VALUE]...");
        Source::SDefinition d;
        d.name = w[1];
        if (!find(properties, w[2], "properties", &d.propertiesIndex))
            return false;
        for (size_t i = 3; i < w.size(); i += 2) {
            bool ok;
            if (w[i] == "breakThreshold")
                ok = number(w[i + 1], &d.breakThreshold);
            else if (w[i] == "toss")
                ok = integer(w[i + 1], &d.wholeObjectTossValue);
            else
                ok = fail("unknown definition key '" + w[i] + "'");
            if (!ok)
                return false;
        }
        definitions[d.name] = (int)out->definitions.size();
        out->definitions.push_back(d);
        // Component and logical part names are local to a definition, so the next one may use them
        // again. The shapes and weights must start empty to match its empty part list.
        components.clear();
        logicalParts.clear();
        shapes.clear();
        weights.clear();
        return true;
    }
    if (openProperties >= 0)
        return propertyLine(w);
    return partLine(w);
}

} // namespace

// Clears out before reading, so nothing of an earlier source remains; after a failure it holds
// what was read up to the bad line.
bool readPhysicsSource(const std::string& text, const std::string& folder, SPhysicsFileSource& out, std::string& error)
{
    out = SPhysicsFileSource();
    SPhysicsReader reader;
    reader.folder = folder;
    reader.out = &out;
    CSourceLines lines(text);
    std::vector<std::string> words;
    while (lines.next(words)) {
        if (!reader.line(words)) {
            error = sourceLineError(lines.lineNumber(), reader.error);
            return false;
        }
    }
    // No header follows the last definition, so it is closed here. Without this its masses would
    // never be computed.
    if (!reader.closeDefinition()) {
        error = sourceLineError(lines.lineNumber(), reader.error);
        return false;
    }
    if (out.definitions.empty()) {
        error = "no definition";
        return false;
    }
    return true;
}

bool buildPhysicsSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the physics source";
        return false;
    }
    SPhysicsFileSource source;
    const size_t cut = sourcePath.rfind('/');
    // Models are looked for beside the source: "art/door.phys" gives the folder "art", and a path
    // without a slash gives ".". The file is written only if the reading succeeded.
    if (!readPhysicsSource(text, cut == std::string::npos ? "." : sourcePath.substr(0, cut), source, error) ||
        !writePhysicsFile(source, bytes, error))
        return false;
    // Cuts the last five characters unseen, so discName must end in ".phys": "door.phys" becomes
    // "door.phys2b".
    discName = discName.substr(0, discName.size() - strlen(".phys")) + ".phys2b";
    return true;
}

// Loads the text into a temporary simulation just to learn whether it is accepted, and passes on
// the loader's reason if not. The simulation is thrown away.
bool checkSoftBodyText(const std::string& text, std::string& error)
{
    CInStreamMemory in(text.data(), (int)text.size());
    CSoftBodySim sim;
    DynamicString reason;
    if (!sim.load(in, reason)) {
        error = reason.text;
        return false;
    }
    return true;
}

// The disc gets the text exactly as it stands in the source, under the same name, so the name
// parameter is left unnamed. bytes is filled before the check and still holds the text when that
// fails.
bool buildSoftBodySource(const std::string& sourcePath, std::string&, std::string& bytes, std::string& error)
{
    if (!readHostFile(sourcePath, bytes)) {
        error = "can't read the soft-body description";
        return false;
    }
    return checkSoftBodyText(bytes, error);
}
