/*
 * Runs a developer menu as a tree of nodes taken from two fixed heaps, one for pages and one for
 * the other kinds. Children exist only while needed: push builds a node's children and frees its
 * siblings, and pop frees the children and rebuilds the parent's list. Tagged nodes outlive this,
 * because the run-time display points at the tagged values, so collapsing, destroying and
 * rebuilding all have to respect the tags. Pages come from the default builder or from text files
 * whose lines are paths through a default page.
 */
#include "gamebase/devmenu.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "actorbase/actor_base.h"
#include "core/containers/woxarray.h"
#include "core/io/dosio.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/reader_writer.h"
#include "core/text/strutil.h"
#include "gamebase/gamebase.h"

namespace {

// A node has to go back to the heap it came from; destroy picks it by the node's kind, so the kind
// must not change during a node's life.
StaticHeap<CDevMenuNode, CDevMenu::kMaxNodes> collDevMenuNodes;
StaticHeap<CDevMenuNode, CDevMenu::kMaxPages> collDevMenuPages;

template <typename H>
int countInUse(H& heap)
{
    int n = 0;
    for (CDevMenuNode* node = heap.getFirst(); node; node = heap.getNext(node))
        n++;
    return n;
}

// Disc access is allowed while the menu reads its page files.
class CAllowDisc {
public:
    // Restoring the saved value instead of a fixed one lets these objects nest.
    CAllowDisc() : saved(gShouldNotHitTheDisk) { gShouldNotHitTheDisk = false; }
    ~CAllowDisc() { gShouldNotHitTheDisk = saved; }

private:
    bool saved;
};

// Two children that stand for the same thing: of one kind, callback and
// data, and labelled alike (two submenus may share their builder).
bool sameEntry(const CDevMenuNode* a, const CDevMenuNode* b)
{
    // The choices of one list share their callback and data, so the value has to tell them apart.
    // In other kinds the value word can hold a range or a table address and is not compared.
    return a->kind == b->kind && a->callback == b->callback && a->data == b->data &&
           (a->kind != CDevMenuNode::eKindChoice || a->value == b->value) && strcmp(a->label, b->label) == 0;
}

// Puts node in place's position among its siblings; place leaves the list.
void replaceChild(CDevMenuNode* place, CDevMenuNode* node)
{
    node->parent = place->parent;
    node->previous = place->previous;
    node->next = place->next;
    if (node->previous)
        node->previous->next = node;
    else
        place->parent->firstChild = node;
    if (node->next)
        node->next->previous = node;
    else
        place->parent->lastChild = node;
    // With its links cleared, place can be destroyed without disturbing the list that node has
    // joined. Until then place must have a parent, since the ends of the parent's list are set
    // through it.
    place->parent = place->previous = place->next = nullptr;
}

int compareActorsByName(const void* a, const void* b)
{
    // qsort passes the addresses of the array's elements, which are themselves pointers.
    const CActor* x = *(CActor* const*)a;
    const CActor* y = *(CActor* const*)b;
    const int c = __zevi_stricmp(x->getName(), y->getName());
    // Testing x against y keeps an actor compared with itself from being reported as its own
    // duplicate.
    if (c == 0 && x != y)
        debugPrintf("**WARNING** Duplicate actor name: %s\n", x->getName());
    return c;
}

int compareClassTypesByName(const void* a, const void* b)
{
    const CEntityClassType* x = *(const CEntityClassType* const*)a;
    const CEntityClassType* y = *(const CEntityClassType* const*)b;
    const int c = __zevi_stricmp(x->getName(), y->getName());
    if (c == 0 && x != y)
        debugPrintf("**WARNING** Duplicate actor type name: %s\n", x->getName());
    return c;
}

} // namespace

static CDevMenu theDevMenu;
CDevMenu* gDevMenu = &theDevMenu;

// ---- Nodes --------------------------------------------------------------------------------------

CDevMenuNode* CDevMenuNode::create(int kind, const char* label)
{
    // The heap gives a slot and the placement new below constructs the node in it. A full heap
    // gives null, which addChild and addPage pass on to their callers.
    CDevMenuNode* slot = kind == eKindPage ? collDevMenuPages.add() : collDevMenuNodes.add();
    if (!slot)
        return nullptr;
    CDevMenuNode* node = new (slot) CDevMenuNode;
    node->kind = kind;
    node->setLabel(label);
    return node;
}

// Takes a whole subtree apart, deepest nodes first, and clears what refers to each node before its
// slot is given back. A page has no parent, so its links in the page list have to be undone first,
// as removePage does.
void CDevMenuNode::destroy(CDevMenuNode* node)
{
    if (!node)
        return;
    // Each child detaches itself from this node as it goes, which moves firstChild on until the
    // list is empty.
    while (node->firstChild)
        destroy(node->firstChild);
    // The run-time display and the stack never keep a node that is gone.
    if (node->tagged && node->isValueNode())
        gDevMenu->tagRuntime(node, false);
    gDevMenu->forgetRuntimeNode(node);
    // Cutting the stack at this node also drops the entries above it, which were entered from
    // beneath it.
    for (int i = 0; i < gDevMenu->depth; i++) {
        if (gDevMenu->stack[i] == node) {
            gDevMenu->depth = i;
            break;
        }
    }
    if (node->parent)
        node->parent->detachChild(node);
    // The kind is read before the destructor ends the node's life, as it decides which heap takes
    // the slot back.
    const bool page = node->kind == eKindPage;
    node->~CDevMenuNode();
    if (page)
        collDevMenuPages.remove(node);
    else
        collDevMenuNodes.remove(node);
}

void CDevMenuNode::setLabel(const char* text)
{
    // strncpy adds no terminator when the text fills the space, so the last byte is set by hand.
    // Longer labels are cut to kLabelSize - 1 characters.
    strncpy(label, text ? text : "", kLabelSize - 1);
    label[kLabelSize - 1] = 0;
}

CDevMenuNode* CDevMenuNode::addChild(int childKind, const char* childLabel)
{
    CDevMenuNode* child = create(childKind, childLabel);
    if (child)
        appendChild(child);
    return child;
}

// The child's old links are overwritten, not undone, so it must already be out of any other list.
void CDevMenuNode::appendChild(CDevMenuNode* child)
{
    child->parent = this;
    child->next = nullptr;
    child->previous = lastChild;
    if (lastChild)
        lastChild->next = child;
    else
        firstChild = child;
    lastChild = child;
}

// Unlinks the child but keeps it alive: the caller then has to append it somewhere or destroy it.
// A null child, or one that belongs to another parent, is ignored.
void CDevMenuNode::detachChild(CDevMenuNode* child)
{
    if (!child || child->parent != this)
        return;
    if (child->previous)
        child->previous->next = child->next;
    else
        firstChild = child->next;
    if (child->next)
        child->next->previous = child->previous;
    else
        lastChild = child->previous;
    child->parent = child->previous = child->next = nullptr;
}

// Ignores case and returns the first match. It sees only children that exist now, so an unexpanded
// node has to be built first.
CDevMenuNode* CDevMenuNode::findChild(const char* text) const
{
    for (CDevMenuNode* c = firstChild; c; c = c->next)
        if (__zevi_stricmp(c->label, text) == 0)
            return c;
    return nullptr;
}

int CDevMenuNode::getChildCount() const
{
    int n = 0;
    for (CDevMenuNode* c = firstChild; c; c = c->next)
        n++;
    return n;
}

bool CDevMenuNode::isValueNode() const
{
    // Relies on the enum's order: a kind placed between eKindToggle and eKindChoice counts as a
    // value and can take a place in the run-time display.
    return (kind >= eKindToggle && kind <= eKindChoice) || kind == eKindValue;
}

bool CDevMenuNode::canBeEntered() const
{
    return kind == eKindChoiceList || kind == eKindActor || kind == eKindClassType || kind == eKindSubmenu ||
           kind == eKindPage;
}

// Frees the children that are not tagged and leaves the tagged ones linked here, so that the
// run-time display keeps its nodes. Tagging a value tags its ancestors too, which keeps the nodes
// above a shown value from being freed.
void CDevMenuNode::collapse()
{
    if (!expanded)
        return;
    CDevMenuNode* c = firstChild;
    while (c) {
        // Taken before destroy, which unlinks the child and gives its slot back.
        CDevMenuNode* following = c->next;
        if (c->expanded)
            c->collapse();
        if (!c->tagged)
            destroy(c);
        c = following;
    }
    expanded = false;
}

// Keeps the pointer and also the handle's slot and serial, so that getActor can tell later whether
// the pointer still means the same actor.
void CDevMenuNode::setActor(CActor* actor)
{
    data = actor;
    const HActor handle(actor);
    kindData[0] = handle.slot;
    kindData[1] = handle.serial;
}

CActor* CDevMenuNode::getActor() const
{
    HActor handle;
    handle.slot = (u16)kindData[0];
    handle.serial = (u16)kindData[1];
    CActor* actor = handle.ptr();
    // The stored pointer is only compared, never followed. If the handle now resolves to something
    // else, the result is null.
    return actor == data ? actor : nullptr;
}

// Appends to whatever children are already there and leaves the expanded flag to the caller. When
// the node heap is full the list just ends early.
void CDevMenuNode::buildChildren()
{
    switch (kind) {
    case eKindChoiceList: {
        // setEnumeration leaves the table's address in the value word and the number of entries in
        // count. A null table gives no children.
        const SDevMenuChoice* choices = (const SDevMenuChoice*)value;
        for (int i = 0; choices && i < count; i++) {
            CDevMenuNode* choice = addChild(eKindChoice, choices[i].name);
            if (!choice)
                break;
            choice->value = choices[i].value;
            // Each choice carries the list's own data pointer, so that picking it can write its
            // value to the variable the list stands for.
            choice->data = data;
            choice->callback = (void*)&static_onChangeCallback_unsigned;
        }
        break;
    }
    case eKindActor:
        // An actor's page holds no variables: no kind of actor adds any.
        break;
    case eKindSubmenu:
    case eKindPage:
        if (callback)
            ((FDevMenuBuild)callback)(this);
        break;
    default:
        break;
    }
}

bool CDevMenuNode::static_onChangeCallback_unsigned(CDevMenuNode* node, unsigned newValue)
{
    if (node && node->data)
        *(unsigned*)node->data = newValue;
    return true;
}

// Collects the actors, sorts them by name and then adds the enabled ones. Disabled actors are
// skipped only after the sort, so they still count towards the limit and can appear in the
// duplicate warnings.
bool CDevMenuNode::static_buildActorsMenu(CDevMenuNode* node)
{
    if (!gGameBase)
        return true;
    Array<CActor*> actors;
    for (CActorBase* a = gGameBase->getFirstActor(); a; a = a->getNextInList()) {
        if (actors.n() >= CDevMenu::kMaxSortedActors)
            GTFO("Too many actors in situation (max is %d)", (int)CDevMenu::kMaxSortedActors);
        actors.add(static_cast<CActor*>(a));
    }
    if (actors.n() > 1)
        qsort(actors.data, actors.n(), sizeof(CActor*), compareActorsByName);
    for (int i = 0; i < actors.n(); i++) {
        if (!actors[i]->isEnabled())
            continue;
        CDevMenuNode* child = node->addChild(eKindActor, actors[i]->getName());
        if (!child)
            break;
        child->setActor(actors[i]);
    }
    return true;
}

// Lists the class types that have a create function. Types past kMaxClassTypes are left out
// without a message, and as the cut comes before the sort, registry order decides which ones.
bool CDevMenuNode::static_buildActorClassTypeMenu(CDevMenuNode* node)
{
    const CEntityClassType* types[CDevMenu::kMaxClassTypes];
    int n = 0;
    for (int i = 0; i < gActorClassRegistry->getCount() && n < CDevMenu::kMaxClassTypes; i++) {
        const CEntityClassType* type = gActorClassRegistry->getClassType(i);
        if (type->getCreateFunction())
            types[n++] = type;
    }
    if (n > 1)
        qsort(types, n, sizeof types[0], compareClassTypesByName);
    for (int i = 0; i < n; i++) {
        CDevMenuNode* child = node->addChild(eKindClassType, types[i]->getName());
        if (!child)
            break;
        child->data = (void*)types[i];
    }
    return true;
}

// The three words are the value word, the count and the first kind word.
void CDevMenuNode::setIntRange(s32 minimum, s32 maximum, s32 step)
{
    value = minimum;
    count = maximum;
    kindData[0] = step;
}

// Passes the floats' bit patterns through the integer words, and getFloatWord reverses it. For
// example, 1.0f is kept as 0x3F800000, not as the integer 1.
void CDevMenuNode::setFloatRange(float minimum, float maximum, float step)
{
    s32 words[3];
    const float floats[3] = { minimum, maximum, step };
    memcpy(words, floats, sizeof words);
    setIntRange(words[0], words[1], words[2]);
}

void CDevMenuNode::setEnumeration(const void* table, s32 entries)
{
    // Stores the table's address, not a copy, so the table has to outlive the node. The same word
    // holds a range's minimum or a bit mask, so a node can have one of these at a time.
    value = (intptr_t)table;
    count = entries;
}

void CDevMenuNode::setBitMask(u32 mask)
{
    value = (intptr_t)mask;
}

s32 CDevMenuNode::getWord(int i) const
{
    switch (i) {
    // Cuts the pointer-sized word back to 32 bits, which returns a minimum or a mask with the bits
    // it was set with.
    case 0: return (s32)value;
    case 1: return count;
    // Any index other than 0 or 1 gives the step.
    default: return kindData[0];
    }
}

float CDevMenuNode::getFloatWord(int i) const
{
    const s32 word = getWord(i);
    float f;
    memcpy(&f, &word, sizeof f);
    return f;
}

// Shortens a path to fewer than maxLength characters by keeping whole parts, taken in turn from
// the front and the back, with dots between. With maxLength 22, Default\Actors\Hero\Speed (25
// characters) keeps "Default\", then "\Speed"; adding "Actors\" would need 15 + 6 + 4 = 25, so the
// result is Default\...\Speed.
void CDevMenuNode::static_formatLabel(const char* text, String& out, int maxLength)
{
    const int length = (int)strlen(text);
    if (length < maxLength) {
        out = text;
        return;
    }
    int frontEnd = 0;         // text[0, frontEnd) is kept at the front
    int backStart = length;   // text[backStart, length) is kept at the back
    for (bool front = true;; front = !front) {
        int candidate;
        if (front) {
            const char* slash = (const char*)memchr(text + frontEnd, '\\', backStart - frontEnd);
            if (!slash)
                break;
            candidate = (int)(slash - text) + 1;
            // The 4 stands for the three dots and the terminator.
            if (candidate + (length - backStart) + 4 >= maxLength)
                break;
            frontEnd = candidate;
        } else {
            candidate = -1;
            for (int i = backStart - 1; i >= frontEnd; i--) {
                if (text[i] == '\\') {
                    candidate = i;
                    break;
                }
            }
            if (candidate < 0 || frontEnd + (length - candidate) + 4 >= maxLength)
                break;
            backStart = candidate;
        }
    }
    char buffer[2 * CDevMenuNode::kLabelSize + 1024];
    if (frontEnd == 0) {
        // No whole front part fits, so equal numbers of characters are kept from both ends:
        // maxLength 20 keeps 8 + 3 + 8 = 19. Very small limits leave just the dots.
        int keep = maxLength / 2 - 2;
        if (keep < 0)
            keep = 0;
        snprintf(buffer, sizeof buffer, "%.*s...%s", keep, text, text + length - keep);
    } else {
        snprintf(buffer, sizeof buffer, "%.*s...%s", frontEnd, text, text + backStart);
    }
    out = (const char*)buffer;
}

// ---- The menu --------------------------------------------------------------------------------------

int CDevMenu::getNodesInUse()
{
    return countInUse(collDevMenuNodes);
}

int CDevMenu::getPagesInUse()
{
    return countInUse(collDevMenuPages);
}

// Adds a page for each page file found, named after it without the extension, since
// static_loadTextPage makes the file name from the label again. The files are not read until their
// page is entered. The default page comes last, and is not added if a page file already took its
// name.
void CDevMenu::activate()
{
    CAllowDisc allow;
    depth = 0;
    CFileFinder finder;
    for (bool found = finder.open("*.dvm"); found; found = finder.next()) {
        char name[kMaxPath];
        strncpy(name, finder.getName(), sizeof name - 1);
        name[sizeof name - 1] = 0;
        removeExtension(name);
        addPage(static_loadTextPage, name);
    }
    addPage(static_buildDefaultPage, "Default");
}

void CDevMenu::deactivate()
{
    // removePage moves firstPage on, which is what ends this loop.
    while (firstPage)
        removePage(firstPage);
}

CDevMenuNode* CDevMenu::findPage(const char* name) const
{
    for (CDevMenuNode* page = firstPage; page; page = page->next)
        if (__zevi_stricmp(page->label, name) == 0)
            return page;
    return nullptr;
}

CDevMenuNode* CDevMenu::addPage(FDevMenuBuild build, const char* name)
{
    // A longer name could not be the page file's name again.
    if (!name || !name[0] || strlen(name) >= CDevMenuNode::kLabelSize)
        return nullptr;
    // Names are unique, ignoring case. An existing page is returned as it is and keeps its own
    // builder.
    if (CDevMenuNode* page = findPage(name))
        return page;
    CDevMenuNode* page = CDevMenuNode::create(CDevMenuNode::eKindPage, name);
    if (!page)
        return nullptr;
    page->callback = (void*)build;
    // Pages use the sibling links but have no parent, so they are chained by hand here and not
    // through appendChild.
    page->previous = lastPage;
    if (lastPage)
        lastPage->next = page;
    else
        firstPage = page;
    lastPage = page;
    return page;
}

bool CDevMenu::removePage(CDevMenuNode* page)
{
    if (!page)
        return true;
    // Comparing with the ends of the list keeps a page that was never linked from changing them.
    if (page->previous)
        page->previous->next = page->next;
    else if (firstPage == page)
        firstPage = page->next;
    if (page->next)
        page->next->previous = page->previous;
    else if (lastPage == page)
        lastPage = page->previous;
    page->previous = page->next = nullptr;
    CDevMenuNode::destroy(page);
    return true;
}

// Frees the siblings of the child about to be entered, except tagged ones, so that an open path
// takes few nodes from the heap. The child is detached first to survive this and goes back at the
// end of the list, so its old position is lost until pop rebuilds the parent.
void CDevMenu::pruneParentAround(CDevMenuNode* parent, CDevMenuNode* child)
{
    parent->detachChild(child);
    if (parent->expanded) {
        CDevMenuNode* c = parent->firstChild;
        while (c) {
            CDevMenuNode* following = c->next;
            if (c->expanded)
                c->collapse();
            c = following;
        }
        parent->expanded = false;
        c = parent->firstChild;
        while (c) {
            CDevMenuNode* following = c->next;
            if (!c->tagged)
                CDevMenuNode::destroy(c);
            c = following;
        }
    }
    parent->appendChild(child);
}

// Refuses a null node, a full stack, a kind that cannot be entered and a node that is already
// expanded. A builder that adds nothing does not stop the entry: the node is pushed with an empty
// list.
bool CDevMenu::push(CDevMenuNode* node)
{
    if (!node || depth >= kMaxDepth)
        return false;
    if (!node->canBeEntered() || node->expanded)
        return false;
    if (!node->isPage() && node->parent)
        pruneParentAround(node->parent, node);
    node->expanded = true;
    node->buildChildren();
    stack[depth++] = node;
    return true;
}

// Leaves the top node and shows its parent's list again. Because push freed the siblings, that
// list is built anew and the nodes that survived are put into the places of their fresh twins,
// which keeps their tags and identity.
bool CDevMenu::pop()
{
    if (depth == 0 || !stack[depth - 1]->expanded)
        return false;
    CDevMenuNode* node = stack[--depth];
    node->collapse();
    if (node->isPage())
        return true;
    CDevMenuNode* parent = node->parent;
    // Without a parent there is no list to return to, so the node is freed.
    if (!parent) {
        CDevMenuNode::destroy(node);
        return true;
    }
    parent->detachChild(node);
    // The tagged siblings that outlived the entering are matched with their
    // new selves like the node itself, so that none is shown twice.
    Array<CDevMenuNode*> kept;
    kept.add(node);
    // Emptying the parent's list first means that after the rebuild it holds fresh nodes only.
    while (CDevMenuNode* survivor = parent->firstChild) {
        parent->detachChild(survivor);
        kept.add(survivor);
    }
    // Entering the child cleared this flag, and pop refuses a node without it, so the parent could
    // not be left otherwise.
    parent->expanded = true;
    parent->buildChildren();
    for (int k = 0; k < kept.n(); k++) {
        CDevMenuNode* match = nullptr;
        for (CDevMenuNode* c = parent->firstChild; c && !match; c = c->next) {
            // Nodes already put back are passed over, so two kept nodes that look alike take two
            // different places.
            bool isKept = false;
            for (int j = 0; j < kept.n(); j++)
                isKept = isKept || kept[j] == c;
            if (!isKept && sameEntry(c, kept[k]))
                match = c;
        }
        if (match) {
            replaceChild(match, kept[k]);
            CDevMenuNode::destroy(match);
        } else if (kept[k] == node) {
            // The rebuilt list has no such entry any more, so the node just left goes. A tagged
            // survivor in the same position is appended instead, because the display may still
            // point at it or at a value below it.
            CDevMenuNode::destroy(node);
        } else {
            parent->appendChild(kept[k]);
        }
    }
    return true;
}

CDevMenuNode* CDevMenu::getFirstNode() const
{
    return depth == 0 ? firstPage : stack[depth - 1]->firstChild;
}

void CDevMenu::getPathToTopOfStack(String& out) const
{
    // Room for kMaxDepth labels, each with a separator or the final terminator.
    char path[(int)kMaxDepth * (int)CDevMenuNode::kLabelSize + (int)kMaxDepth];
    path[0] = 0;
    for (int i = 0; i < depth; i++) {
        if (i > 0)
            strcat(path, "\\");
        strcat(path, stack[i]->label);
    }
    out = (const char*)path;
}

void CDevMenu::toggleRuntimeDisplay(CDevMenuNode* node)
{
    if (node)
        tagRuntime(node, !node->tagged);
}

void CDevMenu::forgetRuntimeNode(CDevMenuNode* node)
{
    for (int i = 0; i < runtimeCount; i++) {
        if (runtimeNodes[i] == node) {
            // Closes the gap so that the other values keep their order in the display.
            for (int j = i + 1; j < runtimeCount; j++)
                runtimeNodes[j - 1] = runtimeNodes[j];
            runtimeNodes[--runtimeCount] = nullptr;
            return;
        }
    }
}

// Tagging climbs until it meets a page or an ancestor that is already tagged. Untagging climbs as
// well, but stops at a node that still has a tagged child: with two tagged values in one submenu,
// the submenu stays tagged until the second is untagged.
void CDevMenu::tagRuntime(CDevMenuNode* node, bool on)
{
    if (!node)
        return;
    if (on) {
        if (node->tagged)
            return;
        // Only values take places in the display: ancestors of the 16th
        // value are tagged as well.
        if (node->isValueNode() && runtimeCount >= kMaxRuntimeNodes)
            GTFO("Too many nodes in the run-time menu. %d allowed.", (int)kMaxRuntimeNodes);
        node->tagged = true;
        if (node->isPage())
            return;
        if (node->isValueNode())
            runtimeNodes[runtimeCount++] = node;
        tagRuntime(node->parent, true);
        return;
    }
    if (!node->tagged)
        return;
    node->tagged = false;
    if (node->isPage())
        return;
    // Because of this check, toggling a submenu off changes nothing while one of its children is
    // tagged.
    for (CDevMenuNode* c = node->firstChild; c; c = c->next) {
        if (c->tagged) {
            node->tagged = true;
            return;
        }
    }
    if (node->isValueNode())
        forgetRuntimeNode(node);
    tagRuntime(node->parent, false);
}

// ---- Pages ------------------------------------------------------------------------------------------

bool CDevMenu::static_buildDefaultPage(CDevMenuNode* page)
{
    if (gGameBase)
        gGameBase->buildDefaultMenuPage(page);
    if (CDevMenuNode* types = page->addChild(CDevMenuNode::eKindSubmenu, "ActorTypes"))
        types->callback = (void*)&CDevMenuNode::static_buildActorClassTypeMenu;
    if (CDevMenuNode* actors = page->addChild(CDevMenuNode::eKindSubmenu, "Actors"))
        actors->callback = (void*)&CDevMenuNode::static_buildActorsMenu;
    return true;
}

// Fills a page with shortcuts. For each line it builds a temporary default page, walks down it
// label by label, expanding as it goes, and moves the node it ends on to this page. The lines
// therefore start below the page, as in Actors\Hero, not with a page name.
bool CDevMenu::static_loadTextPage(CDevMenuNode* page)
{
    CAllowDisc allow;
    char fileName[CDevMenuNode::kLabelSize + 8];
    snprintf(fileName, sizeof fileName, "%s.dvm", page->label);
    CInStreamFile file;
    if (!file.open(fileName, eFileModeText))
        return false;
    CReader reader(file);
    DynamicString error;
    int version = 0;
    // Version 1 is the only one accepted; otherwise the page stays empty.
    if (!reader.read_int("version", &version, error) || version != 1)
        return false;
    CInStream* lines = reader.beginProperty(error);
    if (!lines)
        return false;
    char line[1024];
    while (lines->getLine(line, sizeof line) >= 0) {
        // The walk prunes the tree and takes a node out of it, so each line needs a new one. The
        // page is removed after every line, or addPage would return the used one.
        CDevMenuNode* temp = gDevMenu->addPage(static_buildDefaultPage, "temp");
        if (!temp)
            break;
        char parts[sizeof line];
        // The copy is cut at the slashes, while the line itself stays whole for the label.
        strcpy(parts, line);
        CDevMenuNode* current = temp;
        bool matched = true;
        for (char* part = parts; part; ) {
            char* slash = strchr(part, '\\');
            if (slash)
                *slash = 0;
            current->expanded = true;
            current->buildChildren();
            CDevMenuNode* child = current->findChild(part);
            if (!child) {
                // The entry may not exist at present, such as an actor that is not in the level.
                // The line is then skipped and reading goes on.
                matched = false;
                break;
            }
            // Frees the other entries of this level before the next is built, so a deep path does
            // not hold every level's nodes at once.
            pruneParentAround(current, child);
            current = child;
            part = slash ? slash + 1 : nullptr;
        }
        CDevMenuNode* kept = nullptr;
        if (matched && current != temp) {
            // Has to happen before the temporary page is removed, which destroys everything still
            // under it.
            current->parent->detachChild(current);
            DynamicString shortened;
            CDevMenuNode::static_formatLabel(line, shortened, kPageFileLabelLength);
            current->setLabel(shortened);
            kept = current;
        }
        gDevMenu->removePage(temp);
        // A line that names a shortcut the page already has adds nothing:
        // leaving a node finds its place again by its entry, and twins
        // would swap places, so that the one left stood where the other was.
        for (CDevMenuNode* c = page->firstChild; c && kept; c = c->next) {
            if (sameEntry(c, kept)) {
                CDevMenuNode::destroy(kept);
                // Also ends the loop and keeps the freed node from being appended.
                kept = nullptr;
            }
        }
        if (kept)
            page->appendChild(kept);
    }
    reader.endProperty(error);
    return true;
}
