/*
 * Reads a breakable-object file from a stream into arrays that refer to one another by index, ties
 * it to its render models, and keeps the finished file in a fixed-size cache. Data goes through
 * two stages: loadBinary reads the records and then checks their indices against the array sizes,
 * and cache loads the models and derives boxes, hull pointers and chunk lists from them. The
 * second stage uses those indices without testing most of them again, so it must follow a
 * successful first one. Both the by-name loader and the package chunk handler run the two stages
 * on a private file and add it to the shared list only when both succeed. The list owns its files
 * until the reset deletes them.
 */
#include "physics/world/physics_file.h"

#include <new>

#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/io/package.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/asset_build_list.h"
#include "physics/world/physics_hooks.h"
#include "render/resources/model.h"
#include "render/resources/model_cache.h"

// Entries 0 to physicsFileCacheCount - 1 are owned, fully loaded files in the order they were
// added. Files are only appended or all dropped together, so an index handed out stays good until
// the next reset.
static CPhysicsFile* physicsFileCacheList[kPhysicsFileCacheSize];
static int physicsFileCacheCount;

namespace {

const char kPhysicsDirectory[] = "physics";
const int kMaxNameLength = 511;
const int kMassBlockSize = 80;
const int kGeomRecordSize = 72;

// The fewest bytes each record can take, so that a count can be held to
// what the data left could hold before anything is allocated for it.
const int kMinModelBytes = 4;
const int kMinGibSetBytes = 4;
const int kMinGibBytes = 8;
// Name, properties index, four record counts, break threshold, mass block and toss value: 4 + 4 +
// 16 + 4 + 80 + 4 = 112 bytes for a definition with no records.
const int kMinDefinitionBytes = 4 + 4 + 4 * 4 + 4 + kMassBlockSize + 4;
// Eight 4-byte fields plus at least one byte for the sub-definition name, which is not padded: 33
// bytes. Neighbours are left out because a component may have none.
const int kMinComponentBytes = 4 * 8 + 1;
const int kMinLogicalPartBytes = 3 * 4 + kMassBlockSize;
const int kMinRenderPartBytes = 3 * 4;
const int kMinCollisionPartBytes = 3 * 4 + kGeomRecordSize;
const int kMinPropertiesBytes = 11 * 4 + 8 * 4;   // eleven numbers, eight names of at least 4 bytes
// Also for a stream that does not know its length.
const int kMaxCount = 1 << 20;

// The error names the file; the stream need not know its name.
struct SReadContext {
    const char* fileName;
    String* error;
};

// Every array size read from the file comes through here before the array is sized. A negative
// bytesLeft means the length is unknown, and then only kMaxCount limits the count. With 390 bytes
// left, 12 components of at least 33 bytes need 396 and are refused, while 11 need 363 and pass.
// Zero is a valid count.
bool readCount(CInStream& in, const char* what, int minBytes, s32* count, const SReadContext& ctx)
{
    if (!readBinary(in, count)) {
        ctx.error->printf("'%s' ends before its %s count", ctx.fileName, what);
        return false;
    }
    const int left = in.bytesLeft();
    // The product is widened because the sign is tested only on the next line: a count near -2^31
    // times minBytes would overflow an int here.
    const bool tooMany = *count > kMaxCount || (left >= 0 && (long long)*count * minBytes > left);
    if (*count < 0 || tooMany) {
        ctx.error->printf("Invalid %s count %d in '%s'", what, *count, ctx.fileName);
        return false;
    }
    return true;
}

// Values are read in the order of the list, so the order at each call is the file's order and need
// not match the order of the members. On failure the values before the short one are already
// overwritten.
bool readInts(CInStream& in, std::initializer_list<s32*> values, const char* what, const SReadContext& ctx)
{
    for (s32* v : values) {
        if (!readBinary(in, v)) {
            ctx.error->printf("'%s' ends inside a %s", ctx.fileName, what);
            return false;
        }
    }
    return true;
}

bool readFloat(CInStream& in, f32* value, const char* what, const SReadContext& ctx)
{
    if (readBinary(in, value))
        return true;
    ctx.error->printf("'%s' ends inside a %s", ctx.fileName, what);
    return false;
}

// A template because definition and sub-definition names are FastString while model names are
// DynamicString. Callers pass -4 for names padded to 4 bytes and 0 for the unpadded sub-definition
// name; the wrong one would put every later field out of step.
template <typename S>
bool readName(CInStream& in, S& name, int alignment, const char* what, const SReadContext& ctx)
{
    if (!name.readBinary(in, alignment)) {
        ctx.error->printf("'%s' ends inside a %s name", ctx.fileName, what);
        return false;
    }
    if ((int)strlen(name.text) > kMaxNameLength) {
        ctx.error->printf("Invalid %s name of %d characters in '%s'", what, (int)strlen(name.text), ctx.fileName);
        return false;
    }
    return true;
}

// The 80-byte block: the mass, 12 unused bytes, the centre, 4 unused, then
// three rows of four floats of inertia.
bool readMassBlock(CInStream& in, Mass* mass, const SReadContext& ctx)
{
    u8 block[kMassBlockSize];
    if (in.read(block, kMassBlockSize) != kMassBlockSize) {
        ctx.error->printf("'%s' ends inside a mass block", ctx.fileName);
        return false;
    }
    f32 v[20];
    memcpy(v, block, sizeof v);
    for (f32& f : v)
        FixBytes(f);
    MassSetZero(mass);
    mass->mass = v[0];
    // With v as the block's 20 floats, the centre is v[4] to v[6] and the inertia starts at v[8].
    for (int i = 0; i < 3; i++)
        mass->centerOfMass[i] = v[4 + i];
    // The fourth float of each row is forced to zero whatever the file holds. For example i = 5 is
    // row 1, column 1 and takes v[13], while i = 7 ends row 1 and becomes 0.
    for (int i = 0; i < 12; i++)
        mass->inertia[i] = (i & 3) == 3 ? 0.0f : v[8 + i];
    return true;
}

// The whole record is taken from the stream first and parsed from memory. A short stream is
// therefore noticed here, and the outer stream moves on by exactly 72 bytes however many of them
// loadBinary uses.
bool readGeomRecord(CInStream& in, SGeomInfo* geom, const SReadContext& ctx)
{
    u8 record[kGeomRecordSize];
    if (in.read(record, kGeomRecordSize) != kGeomRecordSize) {
        ctx.error->printf("'%s' ends inside a collision part", ctx.fileName);
        return false;
    }
    CInStreamMemory bytes(record, kGeomRecordSize);
    geom->loadBinary(bytes);
    return true;
}

// Rejects -1 as well as anything past the end, and rejects every index when count is 0. Callers
// for whom -1 means "none" have to test for it first.
bool isIndex(int i, int count)
{
    return i >= 0 && i < count;
}

// Always returns false, so a check can report and fail in one return statement.
bool invalidIndex(String& error, const char* what, int index, const char* fileName)
{
    error.printf("Invalid %s index %d in '%s'", what, index, fileName);
    return false;
}

void emptyBox(CBoundingBox3D* box)
{
    box->empty();
}

// The box of a primitive of this size about its centre, in the part's
// frame, then placed.
void geomBox(const SGeomInfo& geom, CBoundingBox3D* out)
{
    out->empty();
    const CVector half = geom.size * 0.5f;
    // The low three bits of c pick the sign of each axis: with size (2, 4, 6), c = 5 gives the
    // corner (1, -2, 3). All eight corners are turned and added because after a rotation any of
    // them may be the outermost on an axis.
    for (int c = 0; c < 8; c++) {
        const CVector corner(c & 1 ? half.x : -half.x, c & 2 ? half.y : -half.y, c & 4 ? half.z : -half.z);
        out->add(geom.position + geom.orientation.xformB2I(corner));
    }
}

} // namespace

// ---- Records ------------------------------------------------------------------------------------

CPhysicsObjectComponent::CPhysicsObjectComponent()
    : kind(0), subDefinition(nullptr), anchorMode(0), maxHitPoints(0.0f), propertiesIndex(-1), showThreshold(-1),
      gibSetIndex(-1), damageLevelCount(1), neighbourCount(0), scratchMark(0)
{
    box.empty();
    // Only the first neighbourCount entries are ever filled. The rest stay 0, which is also a
    // valid component index, so loops must stop at neighbourCount.
    memset(neighbours, 0, sizeof neighbours);
}

// The empty box and zero flags matter: computeBoundingBoxes only adds to them and never resets
// them itself.
CPhysicsObjectLogicalPart::CPhysicsObjectLogicalPart() : type(0), componentIndex(-1), damageLevel(-1), flags(0)
{
    box.empty();
    MassSetZero(&mass);
}

CPhysicsObjectCollisionPart::CPhysicsObjectCollisionPart() : logicalPartIndex(-1), modelIndex(-1),
                                                             collisionPartHandle(-1)
{
    geomInfo.setDefaults();
}

// The owning file has to set the file pointer before loadBinary. While it is null, any named
// sub-definition fails to resolve and both property getters return null.
CPhysicsObjectDefinition::CPhysicsObjectDefinition()
    : propertiesIndex(-1), file(nullptr), breakThreshold(0.0f), wholeObjectTossValue(0)
{
    box.empty();
    MassSetZero(&totalMass);
}

// Reads one definition straight from the stream, with index being its own place in
// file->definitions. Apart from the sign of the properties index and the neighbour count, the
// indices are stored as read; checkIndices tests them once the whole file is in. A false return
// leaves the record half filled, and the callers drop the whole file.
bool CPhysicsObjectDefinition::loadBinary(CInStream& in, int index, String& error)
{
    const SReadContext ctx = { file ? file->name.text : "", &error };
    if (!readName(in, name, -4, "definition", ctx) || !readInts(in, { &propertiesIndex }, "definition", ctx))
        return false;
    // Only the sign can be tested here, since the property records come after the definitions in
    // the file and their number is not known yet.
    if (propertiesIndex < 0) {
        error.printf("Invalid object def '%s' properties index '%d' in '%s'", name.text, propertiesIndex,
                     ctx.fileName);
        return false;
    }

    s32 count;
    if (!readCount(in, "component", kMinComponentBytes, &count, ctx))
        return false;
    components.n(count);
    for (int i = 0; i < count; i++) {
        CPhysicsObjectComponent& c = components[i];
        FastString sub;
        if (!readInts(in, { &c.kind }, "component", ctx) || !readName(in, sub, 0, "sub-definition", ctx))
            return false;
        if (sub.text[0]) {
            // Only definitions already read can be named: those stored
            // before this one sit in the entries after it.
            int found = -1;
            // In a file of three, entry 2 is read first and can name nothing, while entry 0 is
            // read last and can name 1 or 2. Starting at index + 1 also means a definition cannot
            // refer to itself or form a loop. If names repeat, the lowest entry searched wins,
            // which is the one stored nearest before this one.
            for (int d = index + 1; file && d < file->definitions.n() && found < 0; d++) {
                if (__zevi_stricmp(file->definitions[d].name.text, sub.text) == 0)
                    found = d;
            }
            if (found < 0) {
                error.printf("Can't find object def '%s' referenced by object '%s' in '%s'", sub.text, name.text,
                             ctx.fileName);
                return false;
            }
            // A bare pointer into the file's own array, not owned by the component. The
            // definitions array must not be resized or reordered after this.
            c.subDefinition = &file->definitions[found];
        }
        if (!readInts(in, { &c.anchorMode }, "component", ctx) || !readFloat(in, &c.maxHitPoints, "component", ctx) ||
            !readInts(in,
                      { &c.propertiesIndex, &c.showThreshold, &c.damageLevelCount, &c.gibSetIndex,
                        &c.neighbourCount },
                      "component", ctx))
            return false;
        // The neighbours go into a fixed array of kMaxComponentNeighbours entries, so the bound
        // has to hold before the loop below writes anything.
        if (c.neighbourCount < 0 || c.neighbourCount > kMaxComponentNeighbours) {
            error.printf("Invalid neighbour count %d in '%s'", c.neighbourCount, ctx.fileName);
            return false;
        }
        for (int k = 0; k < c.neighbourCount; k++) {
            if (!readInts(in, { &c.neighbours[k] }, "component", ctx))
                return false;
        }
    }

    if (!readCount(in, "logical part", kMinLogicalPartBytes, &count, ctx))
        return false;
    logicalParts.n(count);
    for (int i = 0; i < count; i++) {
        CPhysicsObjectLogicalPart& p = logicalParts[i];
        if (!readInts(in, { &p.type, &p.componentIndex, &p.damageLevel }, "logical part", ctx) ||
            !readMassBlock(in, &p.mass, ctx))
            return false;
    }

    if (!readCount(in, "render part", kMinRenderPartBytes, &count, ctx))
        return false;
    renderParts.n(count);
    for (int i = 0; i < count; i++) {
        CPhysicsObjectRenderPart& p = renderParts[i];
        if (!readInts(in, { &p.logicalPartIndex, &p.modelIndex, &p.modelRenderPartIndex }, "render part", ctx))
            return false;
    }

    if (!readCount(in, "collision part", kMinCollisionPartBytes, &count, ctx))
        return false;
    collisionParts.n(count);
    for (int i = 0; i < count; i++) {
        CPhysicsObjectCollisionPart& p = collisionParts[i];
        if (!readInts(in, { &p.logicalPartIndex, &p.modelIndex, &p.collisionPartHandle }, "collision part", ctx) ||
            !readGeomRecord(in, &p.geomInfo, ctx))
            return false;
    }

    // The && operators run left to right and stop at the first failure, which keeps these reads in
    // file order.
    return readFloat(in, &breakThreshold, "definition", ctx) && readMassBlock(in, &totalMass, ctx) &&
           readInts(in, { &wholeObjectTossValue }, "definition", ctx);
}

const CPhysicsObjectProperties* CPhysicsObjectDefinition::getProperties() const
{
    if (!file || !isIndex(propertiesIndex, file->properties.n()))
        return nullptr;
    return &file->properties[propertiesIndex];
}

// A component index out of range, or a component whose own index is -1, falls back to the
// definition's properties. The result can still be null if the definition has none either.
const CPhysicsObjectProperties* CPhysicsObjectDefinition::getComponentProperties(int component) const
{
    if (file && isIndex(component, components.n()) && isIndex(components[component].propertiesIndex,
                                                              file->properties.n()))
        return &file->properties[components[component].propertiesIndex];
    return getProperties();
}

// ---- The file -----------------------------------------------------------------------------------

CPhysicsFile::CPhysicsFile() {}

// Also runs on files whose load stopped part way, where some models and chunk lists are still
// null. The sub-definition pointers and hull pointers in the definitions are borrowed, so nothing
// is freed through them.
CPhysicsFile::~CPhysicsFile()
{
    for (int i = 0; i < models.n(); i++) {
        CModelCache::removeReference(models[i].model);
        models[i].model = nullptr;
        delete models[i].chunkList;
        models[i].chunkList = nullptr;
    }
    properties.freeMemory();
    definitions.freeMemory();
    gibSets.freeMemory();
    models.freeMemory();
}

bool CPhysicsFile::loadPhys(const char* fileName, String& error, CStrList&)
{
    // The 8 extra bytes hold ".phys2b" and its terminator. The path is a copy because
    // changeExtension edits it in place, while the caller's spelling is kept for the name.
    char path[kMaxPath + 8];
    snprintf(path, sizeof path, "%s", fileName);
    changeExtension(path, ".phys2b");
    CInStreamFile in;
    if (!isRelativeDiscPath(path) || !in.open(kPhysicsDirectory, path, eFileModeBinary)) {
        error.printf("Can't open '%s'", path);
        return false;
    }
    // Set before reading, since the error messages take the file name from here. It is also the
    // key findCachedFile compares, so it has to stay as the caller gave it, without the changed
    // extension.
    name = fileName;
    return loadBinary(in, error);
}

// Reads the sections strictly in file order, then checks the cross references. No model is loaded
// here, so the result is not ready for use until cache has succeeded too.
bool CPhysicsFile::loadBinary(CInStream& in, String& error)
{
    const SReadContext ctx = { name.text, &error };
    s32 version = 0, baseVersion = 0, propsVersion = 0;
    if (!readInts(in, { &version, &baseVersion, &propsVersion }, "header", ctx))
        return false;
    // A file of another version is refused like any damaged one: the level
    // that names it shows its error screen instead of ending the game.
    if (version != kPhysFileVersion) {
        error.printf("Incorrect file version %d - current version is %d in '%s'", version, kPhysFileVersion,
                     ctx.fileName);
        return false;
    }
    if (baseVersion != kPhysPropsBaseBinaryVersion) {
        error.printf("Incorrect base properties file version %d - current version is %d in '%s'", baseVersion,
                     kPhysPropsBaseBinaryVersion, ctx.fileName);
        return false;
    }
    if (propsVersion != kPhysPropsBinaryVersion) {
        error.printf("Incorrect properties file version %d - current version is %d in '%s'", propsVersion,
                     kPhysPropsBinaryVersion, ctx.fileName);
        return false;
    }
    // The list is only stepped over to reach the model count; nothing from it is kept.
    if (!readPastAssetBuildDependencyList(in)) {
        error.printf("'%s' ends inside its dependency list", name.text);
        return false;
    }

    s32 count;
    if (!readCount(in, "model", kMinModelBytes, &count, ctx))
        return false;
    models.n(count);
    for (int i = 0; i < count; i++) {
        if (!readName(in, models[i].name, -4, "model", ctx))
            return false;
    }

    if (!readCount(in, "gib set", kMinGibSetBytes, &count, ctx))
        return false;
    gibSets.n(count);
    for (int i = 0; i < count; i++) {
        s32 gibCount;
        if (!readCount(in, "gib", kMinGibBytes, &gibCount, ctx))
            return false;
        gibSets[i].gibs.n(gibCount);
        for (int g = 0; g < gibCount; g++) {
            SPhysicsObjectGib& gib = gibSets[i].gibs[g];
            if (!readInts(in, { &gib.modelIndex, &gib.modelPartIndex }, "gib", ctx))
                return false;
        }
    }

    if (!readCount(in, "definition", kMinDefinitionBytes, &count, ctx))
        return false;
    definitions.n(count);
    // Filled from the back, so with three definitions the file's order lands in entries 2, 1, 0.
    // The search for sub-definitions in the entries after the current one depends on this
    // direction, and on the file pointer being set before each read.
    for (int i = count - 1; i >= 0; i--) {
        definitions[i].file = this;
        if (!definitions[i].loadBinary(in, i, error))
            return false;
    }

    if (!readCount(in, "properties", kMinPropertiesBytes, &count, ctx))
        return false;
    properties.n(count);
    for (int i = 0; i < count; i++) {
        if (!properties[i].loadBinary(in)) {
            error.printf("'%s' ends inside a property record", name.text);
            return false;
        }
    }
    // This has to wait until the end because definitions refer to property records that are stored
    // after them.
    return checkIndices(error);
}

// Compares indices with array sizes only and touches no model. Later steps, such as
// checkModelParts and computeBoundingBoxes, index the arrays directly on the strength of it.
bool CPhysicsFile::checkIndices(String& error) const
{
    const char* file = name.text;
    for (int s = 0; s < gibSets.n(); s++) {
        for (int g = 0; g < gibSets[s].gibs.n(); g++) {
            if (!isIndex(gibSets[s].gibs[g].modelIndex, models.n()))
                return invalidIndex(error, "gib model", gibSets[s].gibs[g].modelIndex, file);
        }
    }
    for (int d = 0; d < definitions.n(); d++) {
        const CPhysicsObjectDefinition& def = definitions[d];
        if (!isIndex(def.propertiesIndex, properties.n()))
            return invalidIndex(error, "properties", def.propertiesIndex, file);
        for (int c = 0; c < def.components.n(); c++) {
            const CPhysicsObjectComponent& comp = def.components[c];
            // Here and for the gib set, -1 is allowed and means none; other negative values are
            // refused.
            if (comp.propertiesIndex != -1 && !isIndex(comp.propertiesIndex, properties.n()))
                return invalidIndex(error, "component properties", comp.propertiesIndex, file);
            if (comp.gibSetIndex != -1 && !isIndex(comp.gibSetIndex, gibSets.n()))
                return invalidIndex(error, "gib set", comp.gibSetIndex, file);
            for (int k = 0; k < comp.neighbourCount; k++) {
                if (!isIndex(comp.neighbours[k], def.components.n()))
                    return invalidIndex(error, "neighbour", comp.neighbours[k], file);
            }
        }
        for (int l = 0; l < def.logicalParts.n(); l++) {
            const CPhysicsObjectLogicalPart& part = def.logicalParts[l];
            // The component index of a whole-object part is left unchecked, so code must look at
            // the type before using it, as computeBoundingBoxes does.
            if (part.type != CPhysicsObjectLogicalPart::kTypeWholeObject &&
                !isIndex(part.componentIndex, def.components.n()))
                return invalidIndex(error, "component", part.componentIndex, file);
        }
        for (int r = 0; r < def.renderParts.n(); r++) {
            const CPhysicsObjectRenderPart& part = def.renderParts[r];
            if (!isIndex(part.logicalPartIndex, def.logicalParts.n()))
                return invalidIndex(error, "logical part", part.logicalPartIndex, file);
            if (!isIndex(part.modelIndex, models.n()))
                return invalidIndex(error, "model", part.modelIndex, file);
        }
        for (int p = 0; p < def.collisionParts.n(); p++) {
            const CPhysicsObjectCollisionPart& part = def.collisionParts[p];
            if (!isIndex(part.logicalPartIndex, def.logicalParts.n()))
                return invalidIndex(error, "logical part", part.logicalPartIndex, file);
            // A primitive needs no model; a mesh is checked against its
            // model when the models are cached.
            if (part.modelIndex != -1 && !isIndex(part.modelIndex, models.n()))
                return invalidIndex(error, "model", part.modelIndex, file);
        }
    }
    return true;
}

// The second half of the index check, possible only once the models are loaded: it dereferences
// each model without a null test and relies on checkIndices for the model indices themselves.
bool CPhysicsFile::checkModelParts(String& error) const
{
    const char* file = name.text;
    for (int s = 0; s < gibSets.n(); s++) {
        for (int g = 0; g < gibSets[s].gibs.n(); g++) {
            const SPhysicsObjectGib& gib = gibSets[s].gibs[g];
            if (!isIndex(gib.modelPartIndex, models[gib.modelIndex].model->parts.n()))
                return invalidIndex(error, "gib model part", gib.modelPartIndex, file);
        }
    }
    for (int d = 0; d < definitions.n(); d++) {
        const CPhysicsObjectDefinition& def = definitions[d];
        for (int r = 0; r < def.renderParts.n(); r++) {
            const CPhysicsObjectRenderPart& part = def.renderParts[r];
            if (!isIndex(part.modelRenderPartIndex, models[part.modelIndex].model->parts.n()))
                return invalidIndex(error, "model render part", part.modelRenderPartIndex, file);
        }
    }
    return true;
}

int CPhysicsFile::findObjectByName(const char* objectName) const
{
    for (int i = 0; i < definitions.n(); i++) {
        if (__zevi_stricmp(definitions[i].name.text, objectName) == 0)
            return i;
    }
    return -1;
}

// The order of steps matters. Models come first because everything down to the chunk lists reads
// them, and part indices are checked before the boxes are taken from those parts. On failure the
// file may be partly cached, and the destructor releases what was loaded.
bool CPhysicsFile::cache(String& error, CStrList& warnings)
{
    for (int i = 0; i < models.n(); i++) {
        Model& m = models[i];
        if (!isRelativeDiscPath(m.name.text)) {
            error.printf("Invalid model name '%s' in '%s'", m.name.text, name.text);
            return false;
        }
        CModel* model = CModelCache::load(m.name.text, error, warnings);
        // The new reference is taken before the old one is dropped, so caching a file again does
        // not let go of a model it is about to keep. A failed load stores null, so the destructor
        // cannot release the old reference a second time.
        CModelCache::removeReference(m.model);
        m.model = model;
        if (!model)
            return false;
    }
    if (!checkModelParts(error))
        return false;
    computeBoundingBoxes();
    if (!setupCollisionParts(error, warnings))
        return false;
    for (int s = 0; s < gibSets.n(); s++) {
        for (int g = 0; g < gibSets[s].gibs.n(); g++) {
            Model& m = models[gibSets[s].gibs[g].modelIndex];
            // Several gibs may use the same model; the first one makes the list and the others
            // share it.
            if (!m.chunkList)
                m.chunkList = gGibChunkLists->create(m.model);
        }
    }
    for (int i = 0; i < properties.n(); i++) {
        if (!properties[i].cache(error, warnings))
            return false;
    }
    return true;
}

// Builds the boxes bottom up from the render and collision parts. Definition and component boxes
// are emptied first, so a component with no parts keeps an empty box. Needs loaded models and
// checked part indices.
void CPhysicsFile::computeBoundingBoxes()
{
    for (int d = 0; d < definitions.n(); d++) {
        CPhysicsObjectDefinition& def = definitions[d];
        emptyBox(&def.box);
        for (int c = 0; c < def.components.n(); c++)
            emptyBox(&def.components[c].box);
        struct SPartBox {
            int logicalPart;
            u32 flag;
            CBoundingBox3D box;
        };
        // One part's box grows up to three others. A part of logical part 4, which belongs to
        // component 2, widens logicalParts[4], components[2] and the definition; a whole-object
        // part skips the component. The flag records whether a logical part is drawn, collides or
        // both.
        auto addPart = [&def](const SPartBox& p) {
            CPhysicsObjectLogicalPart& logical = def.logicalParts[p.logicalPart];
            logical.box.add(p.box);
            logical.flags |= p.flag;
            if (logical.type != CPhysicsObjectLogicalPart::kTypeWholeObject)
                def.components[logical.componentIndex].box.add(p.box);
            def.box.add(p.box);
        };
        for (int r = 0; r < def.renderParts.n(); r++) {
            const CPhysicsObjectRenderPart& part = def.renderParts[r];
            SPartBox p = { part.logicalPartIndex, CPhysicsObjectLogicalPart::kFlagRendered, {} };
            p.box = models[part.modelIndex].model->getPartBoundingBox(part.modelRenderPartIndex);
            addPart(p);
        }
        for (int c = 0; c < def.collisionParts.n(); c++) {
            const CPhysicsObjectCollisionPart& part = def.collisionParts[c];
            SPartBox p = { part.logicalPartIndex, CPhysicsObjectLogicalPart::kFlagCollides, {} };
            // Convex parts are measured by their recorded size as well, so this does not need the
            // hull pointers that setupCollisionParts fills in later.
            geomBox(part.geomInfo, &p.box);
            addPart(p);
        }
    }
}

// Gives convex parts their hull data; other geom types are left as they were read. The vertices
// and indices are not copied but point into the model's mesh, so they hold only while this file
// keeps its reference to the model.
bool CPhysicsFile::setupCollisionParts(String& error, CStrList&)
{
    for (int d = 0; d < definitions.n(); d++) {
        CPhysicsObjectDefinition& def = definitions[d];
        for (int c = 0; c < def.collisionParts.n(); c++) {
            CPhysicsObjectCollisionPart& part = def.collisionParts[c];
            if (part.geomInfo.type != eGeomTypeConvex)
                continue;
            // Needed although checkIndices has run, because that check lets -1 through for
            // primitives and a convex part must have a model.
            if (!isIndex(part.modelIndex, models.n())) {
                error.printf("Invalid model index '%d' for model '%s'.", part.modelIndex, def.name.text);
                return false;
            }
            const CModel* model = models[part.modelIndex].model;
            if (!model) {
                error = "Can't find model";
                return false;
            }
            // Collision parts are numbered after the model's ordinary parts. A model with 5 parts
            // and 2 collision parts accepts handles 5 and 6 only.
            const int first = model->parts.n();
            if (part.collisionPartHandle < first || part.collisionPartHandle >= first + model->collisionPartCount) {
                error.printf("Invalid collision part handle %d for part", part.collisionPartHandle);
                return false;
            }
            const CCollisionMesh* mesh = model->getCollisionPart(part.collisionPartHandle);
            part.geomInfo.hullVertexCount = mesh->vertexCount;
            part.geomInfo.hullVertices = (const float*)mesh->vertices;
            part.geomInfo.hullTriangleCount = mesh->triangleCount;
            part.geomInfo.hullIndices = mesh->indices;
        }
    }
    return true;
}

// ---- The cache ----------------------------------------------------------------------------------

static CPhysicsFile* findCachedFile(const char* fileName)
{
    for (int i = 0; i < physicsFileCacheCount; i++) {
        // The whole name is compared, ignoring case, so two spellings that differ in their
        // extension count as different files.
        if (__zevi_stricmp(physicsFileCacheList[i]->name.text, fileName) == 0)
            return physicsFileCacheList[i];
    }
    return nullptr;
}

// The returned file belongs to the cache and must not be deleted by the caller. The lookup comes
// before the test for a full cache, so files already held can still be fetched when no more fit. A
// failed load leaves nothing in the cache, and the next call for that name tries again.
CPhysicsFile* getPhysicsFile(const char* fileName, String& error, CStrList& warnings)
{
    if (CPhysicsFile* cached = findCachedFile(fileName))
        return cached;
    if (physicsFileCacheCount >= kPhysicsFileCacheSize) {
        error.printf("Physics object definition cache is full. (%d definitions).", kPhysicsFileCacheSize);
        return nullptr;
    }
    // The nothrow form returns null instead of throwing, which lets the failure go through GTFO.
    CPhysicsFile* file = new (std::nothrow) CPhysicsFile;
    if (!file)
        GTFO("Physics object out of memory");
    if (!file->loadPhys(fileName, error, warnings) || !file->cache(error, warnings)) {
        delete file;
        return nullptr;
    }
    physicsFileCacheList[physicsFileCacheCount++] = file;
    return file;
}

CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* fileName, String& error, CStrList& warnings)
{
    CPhysicsFile* file = getPhysicsFile(fileName, error, warnings);
    if (!file)
        return nullptr;
    // A definition count of zero passes the reader, so entry 0 cannot be taken for granted.
    if (file->definitions.n() == 0) {
        error.printf("'%s' holds no physics object definition", fileName);
        return nullptr;
    }
    return &file->definitions[0];
}

namespace {

// The file the chunk handler is reading. A host that comes back from a
// fatal exit (the fuzz targets and tests catch the refusals) jumps past
// the handler's end; the file it was reading is freed by the next chunk or
// the next reset, instead of being lost with its name's string block.
CPhysicsFile* gChunkBeingRead;

void freeChunkBeingRead()
{
    delete gChunkBeingRead;
    // Cleared so that the next call deletes null, which does nothing, and not the same file twice.
    gChunkBeingRead = nullptr;
}

} // namespace

// Every file, definition and component pointer obtained from the cache is dangling after this, and
// cache indices start again from 0.
void resetPhysicsManager()
{
    freeChunkBeingRead();
    for (int i = 0; i < physicsFileCacheCount; i++) {
        delete physicsFileCacheList[i];
        physicsFileCacheList[i] = nullptr;
    }
    physicsFileCacheCount = 0;
}

int getPhysicsFileCacheCount()
{
    return physicsFileCacheCount;
}

// A null file ends the loop at once and gives -1. Any other result can be turned back into the
// file with getCachedPhysicsFile.
int getPhysicsFileCacheIndex(const CPhysicsFile* file)
{
    for (int i = 0; file && i < physicsFileCacheCount; i++)
        if (physicsFileCacheList[i] == file)
            return i;
    return -1;
}

CPhysicsFile* getCachedPhysicsFile(int index)
{
    return index >= 0 && index < physicsFileCacheCount ? physicsFileCacheList[index] : nullptr;
}

// The chunk's version of getPhysicsFile: the bytes come from the given stream, and failures go to
// refusePackageChunk instead of back to a caller. A chunk whose name is already cached returns
// without reading from the stream. Warnings are collected in a local list and dropped.
void packageHandler_phy2(int, const char* chunkName, CInStream& in)
{
    freeChunkBeingRead();
    if (findCachedFile(chunkName))
        return;
    if (physicsFileCacheCount >= kPhysicsFileCacheSize) {
        refusePackageChunk("Physics object definition cache is full. (%d definitions).", kPhysicsFileCacheSize);
        return;
    }
    CPhysicsFile* file = new (std::nothrow) CPhysicsFile;
    if (!file)
        GTFO("Physics object out of memory");
    // Recorded before any reading starts, so the file can still be found and freed if control
    // leaves in the middle.
    gChunkBeingRead = file;
    file->name = chunkName;
    DynamicString error;
    CStrList warnings;
    if (!file->loadBinary(in, error) || !file->cache(error, warnings)) {
        // Freed before the refusal, which may not come back. The message is still good because the
        // error text lives in its own string, not in the file.
        freeChunkBeingRead();
        refusePackageChunk("Can't cache physics object %s: %s", chunkName, error.text);
        return;
    }
    // Ownership passes to the cache here. If the pointer were left set, the next chunk would
    // delete a file the cache still lists.
    gChunkBeingRead = nullptr;
    physicsFileCacheList[physicsFileCacheCount++] = file;
}
