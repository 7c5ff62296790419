/*
 * Describes entity classes and their typed properties, and finds, creates and tests classes by a
 * hash of their names. Creation by name hashes the name, searches the registry for the first
 * record with that hash and calls its create function. A child copies its parent's property list
 * once, so the parent's list must be complete before the child inherits it. Type expressions are
 * parsed by two functions that call each other and advance one shared text position, while the
 * names in them are matched against a record and its ancestors.
 */
#include "framework/entity_class.h"

#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/entity.h"

CEntityClassTypeRegistry theActorClassRegistry(170);
CEntityClassTypeRegistry* gActorClassRegistry = &theActorClassRegistry;

// ---- CEntityProperty ------------------------------------------------------------------

void CEntityProperty::setDefaults()
{
    dataType = -1;
    size = -1;
    flags = 0;
    index = 0;
    name = "";
    nameHash = 0;
    offset = 0;
    historyOffset = 0;
    interpolate = nullptr;
    send = nullptr;
    receive = nullptr;
    reckon = nullptr;
}

void CEntityProperty::setFlag(EFlags flag, bool on)
{
    if (on)
        flags |= flag;
    else
        flags &= ~(u32)flag;
}

void* CEntityProperty::getAs_void(const CEntity* entity) const
{
    // Markers are tested first, so they answer all bits set even when flagged as members.
    if (dataType >= eMarker && dataType <= eMarker24)
        return (void*)~(uintptr_t)0;
    // Here the offset is itself an address. A member with offset 0x20 in an entity at 0x1000 gives
    // 0x1020 below instead.
    if (dataType == eStatic || !hasFlag(eMember))
        return (void*)offset;
    return (void*)((uintptr_t)entity + offset);
}

CNetworkHistory* CEntityProperty::getAs_networkHistory(const CEntity* entity) const
{
    // A history offset of 0 means that no history was set.
    if (dataType == eRPC || historyOffset == 0)
        return nullptr;
    if (hasFlag(eMember))
        return (CNetworkHistory*)((uintptr_t)entity + historyOffset);
    return (CNetworkHistory*)historyOffset;
}

void CEntityProperty::addNetworkData(unsigned int historyOffset)
{
    this->historyOffset = historyOffset;
    setFlag(eNetworkData, true);
}

// ---- CEntityClassType -----------------------------------------------------------------

CEntityClassType::CEntityClassType(const char* name, FCreate create, int* fileVersionVariable,
                                   int currentVersion, CEntityClassType* parent, int instanceSize)
    : name(name), instanceSize(instanceSize), classFlags(0), create(create),
      nameHash(CEntityClassTypeRegistry::computeHash(name)), parent(parent), propertyCount(0),
      fileVersionVariable(fileVersionVariable), currentFileVersion(currentVersion)
{
}

// The returned pointer leads into the property array, which a later add may resize, so finish
// setting up one property before adding the next.
CEntityProperty* CEntityClassType::add(CEntityProperty::EDataType type, const char* label,
                                       const char* name, uintptr_t offset, bool member, int size)
{
    (void)label;
    if (propertyCount >= kMaxProperties)
        GTFO("CEntityClassType::addMember - Too many entity properties!");
    if (properties.n() < propertyCount + 1)
        properties.n(propertyCount + 1);
    CEntityProperty& p = properties[propertyCount];
    p.setDefaults();
    p.dataType = type;
    // Group markers hold no value, so the size passed for them is ignored.
    p.size = type == CEntityProperty::eGroupBegin || type == CEntityProperty::eGroupEnd ? -1 : size;
    p.flags = member ? CEntityProperty::eMember : 0;
    p.index = propertyCount;
    p.name = name;
    // This is a different hash from the one used for class names; the two can't be compared.
    p.nameHash = computeStringHashIgnoreCase(name, 0);
    p.offset = offset;
    propertyCount++;
    return &p;
}

const CEntityProperty* CEntityClassType::getPropertyByIndex(int index) const
{
    if (index < 0 || index >= propertyCount)
        GTFO("%s Property Index %d Out of Bounds", name, index);
    return &properties[index];
}

CEntityProperty* CEntityClassType::getPropertyByIndex(int index)
{
    return const_cast<CEntityProperty*>(static_cast<const CEntityClassType*>(this)->getPropertyByIndex(index));
}

const CEntityProperty* CEntityClassType::findProperty(const char* name) const
{
    if (!name)
        return nullptr;
    // Inherited properties come first in the list, so a parent's property is found before one of
    // the same name added by the child.
    for (int i = 0; i < propertyCount; i++)
        if (__zevi_stricmp(properties[i].name, name) == 0)
            return &properties[i];
    return nullptr;
}

// Drops whatever the class had added so far, so it has to run before the first add. Properties the
// parent gains afterwards don't reach the child.
void CEntityClassType::inheritParentProperties()
{
    properties.n(0);
    propertyCount = 0;
    if (!parent)
        return;
    properties.n(parent->propertyCount);
    for (int i = 0; i < parent->propertyCount; i++)
        properties[i] = parent->properties[i];
    propertyCount = parent->propertyCount;
    // Replaces bit 0 and keeps the class's other bits: own flags 3 with parent flags 4 give 2.
    classFlags = (classFlags & ~1u) | (parent->classFlags & 1u);
}

bool CEntityClassType::isOfTypeHash(u32 hash) const
{
    for (const CEntityClassType* t = this; t; t = t->parent)
        if (t->nameHash == hash)
            return true;
    return false;
}

// ---- CEntityClassTypeRegistry ---------------------------------------------------------

CEntityClassTypeRegistry::CEntityClassTypeRegistry(int capacity)
    : count(0), types(new CEntityClassType*[capacity > 0 ? capacity : 1]), capacity(capacity)
{
}

CEntityClassTypeRegistry::~CEntityClassTypeRegistry()
{
    // Frees the pointer array alone; the records are not owned by the registry.
    delete[] types;
}

void CEntityClassTypeRegistry::registerEntityClassType(CEntityClassType* type)
{
    if (count >= capacity)
        return;
    types[count++] = type;
}

namespace {

bool isAsciiLetterOrDigit(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int asciiLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

u32 hashStep(u32 h, int c)
{
    // Rotates the hash left by 7 and adds the lowercased character at bit 0 and again at bit 17.
    // For "ab", 'a' gives 0x00C20061, which rotates to 0x61003080; adding 0x00C40062 for 'b' gives
    // 0x61C430E2, and "AB" gives the same.
    return (u32)asciiLower(c) * 0x20001u + ((h << 7) | (h >> 25));
}

} // namespace

u32 CEntityClassTypeRegistry::computeHash(const char* name)
{
    u32 h = 0;
    if (!name)
        return h;
    for (const char* p = name; *p; p++)
        if (isAsciiLetterOrDigit((unsigned char)*p))
            h = hashStep(h, (unsigned char)*p);
    return h;
}

CEntityClassType* CEntityClassTypeRegistry::findByHash(u32 hash) const
{
    for (int i = 0; i < count; i++)
        if (types[i]->nameHash == hash)
            return types[i];
    return nullptr;
}

CEntityClassType* CEntityClassTypeRegistry::findByClassName(const char* name) const
{
    // The limit counts the raw characters, including those the hash skips.
    if (!name || strlen(name) > kMaxClassNameLength)
        return nullptr;
    return findByHash(computeHash(name));
}

CEntity* CEntityClassTypeRegistry::createByClassName(const char* name, String& error) const
{
    CEntityClassType* type = findByClassName(name);
    if (!type) {
        // The name comes from a level or a script: the message keeps at most
        // 1024 of its characters, well inside what a String can format.
        error.printf("Can't create entity of unknown class type: %.1024s", name ? name : "");
        return nullptr;
    }
    if (!type->create) {
        error.printf("Can't create instance of abstract type %s", type->name);
        return nullptr;
    }
    // The cast is valid because create converts a CEntity* to void*. Converting a derived pointer
    // directly could give a wrong address if CEntity were not at its start.
    CEntity* entity = static_cast<CEntity*>(type->create());
    if (!entity) {
        error.printf("Not enough memory to create an instance of %s", type->name);
        return nullptr;
    }
    return entity;
}

void CEntityClassTypeRegistry::goOriginalFileVersions()
{
    for (int i = 0; i < count; i++)
        if (types[i]->fileVersionVariable)
            *types[i]->fileVersionVariable = 1;
}

// ---- Class-type expressions -----------------------------------------------------------

namespace {

void skipSpace(const char*& text)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        text++;
}

int syntaxError(const char* rest)
{
    debugPrintf("isOfTypeUnary has just encountered an undefined expression '%s'\n", rest);
    return -1;
}

} // namespace

int CEntityClassTypeRegistry::isOfTypeUnary(const CEntityClassType* type, const char*& text)
{
    skipSpace(text);
    const char c = *text;
    if (c == '(') {
        text++;
        // The inner call stops at the closing parenthesis without consuming it, so it is checked
        // and skipped here.
        int value = isOfTypeExp(type, text);
        if (value < 0)
            return -1;
        skipSpace(text);
        if (*text != ')')
            return syntaxError(text);
        text++;
        return value;
    }
    if (c == '!' || c == '~') {
        text++;
        // Negation takes a single term, so "!A|B" means (!A)|B. An error stays -1 instead of being
        // negated to 0.
        int value = isOfTypeUnary(type, text);
        return value < 0 ? -1 : !value;
    }
    if (c == '*') {
        text++;
        return 1;
    }
    if (isAsciiLetterOrDigit((unsigned char)c) || c == '_') {
        // The first character always counts, so a leading underscore takes
        // part; an underscore later ends the identifier.
        u32 h = hashStep(0, (unsigned char)*text++);
        while (isAsciiLetterOrDigit((unsigned char)*text))
            h = hashStep(h, (unsigned char)*text++);
        // A null type matches no name, though "*" and "!A" still answer 1 for it.
        return type && type->isOfTypeHash(h) ? 1 : 0;
    }
    return syntaxError(text);
}

int CEntityClassTypeRegistry::isOfTypeExp(const CEntityClassType* type, const char*& text)
{
    int result = 0;
    bool first = true;
    for (;;) {
        skipSpace(text);
        bool conjunction = false;
        if (!first) {
            // Tested only after a first term, so an empty expression or "()" goes on to the term
            // parser and is a syntax error.
            if (*text == 0 || *text == ')')
                return result;   // a ")" is left for the caller
            if (*text == '&') {
                conjunction = true;
                text += text[1] == '&' ? 2 : 1;
            } else if (*text == '|') {
                text += text[1] == '|' ? 2 : 1;
            }
            // Anything else starts a term that is OR-ed in.
        }
        // Each term is parsed even when the result is already decided, because the text must
        // advance and errors must be found. "A &" fails here, as no term follows the operator.
        int term = isOfTypeUnary(type, text);
        if (term < 0)
            return -1;
        // No operator binds tighter than another. For a type that is only A, "A | B & C" gives (1
        // or 0) = 1, then (1 and 0) = 0.
        result = conjunction ? (result && term) : (result || term);
        first = false;
    }
}

bool CEntityClassTypeRegistry::isValidClassTypeExp(const char* text)
{
    if (!text || !*text)
        return false;
    // The record only gives the parser something to test against; its match result is ignored.
    static CEntityClassType dummy("dummy", nullptr, nullptr, 1, &CEntity::classType, sizeof(CEntity));
    const char* p = text;
    // Checks syntax alone: a name that belongs to no class evaluates to 0 and still passes.
    return isOfTypeExp(&dummy, p) != -1;
}
