// Feeds outside bytes to the developer menu as a page file ("Fuzz.dvm" at
// the root of a temporary disc), over a game of three actors: the menu is
// opened, every page entered, and each shortcut of the file's page entered
// and left. A page file only ever adds shortcuts to nodes that exist; the
// menu's labels keep to their size; leaving every node and closing the menu
// gives back every node and page.

#include <string.h>

#include "fuzz_game.h"
#include "fuzz_support.h"
#include "gamebase/devmenu.h"

namespace {

CFuzzGame* gMenuGame;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "devmenu", what);
}

void setUpOnce()
{
    if (gMenuGame)
        return;
    useFuzzDirectoryAsDisc();
    registerFuzzGameClasses();
    static CFuzzGame game;
    gMenuGame = &game;
    for (const char* name : { "Door01", "Lamp", "Stool" }) {
        char error[256] = "";
        CActor* actor = createActorOfType("CWayPoint", error);
        if (!actor) {
            fprintf(stderr, "devmenu fuzz set-up: %s\n", error);
            abort();
        }
        actor->setName(name);
        game.addActorToList(actor);
    }
}

bool labelFits(const CDevMenuNode* node)
{
    return memchr(node->label, 0, sizeof node->label) != nullptr;
}

// Enters the node and each of its children that can be entered, to the
// depth given, and leaves them again.
void enter(CDevMenuNode* node, int depth)
{
    if (!gDevMenu->push(node))
        return;
    check(gDevMenu->getTopOfStack() == node, "the node entered is on top");
    for (CDevMenuNode* child = node->firstChild; child; child = child->next) {
        check(child->parent == node, "children know their parent");
        check(labelFits(child), "labels keep to their size");
        if (depth > 0 && child->canBeEntered())
            enter(child, depth - 1);
    }
    check(gDevMenu->pop(), "a node entered is left");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    setUpOnce();   // first, so that what it keeps does not take the heap holes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (16 << 10))
        return 0;
    setUpOnce();
    writeFuzzFile(fuzzDirectory() + "/Fuzz.dvm", data, size);
    gDevMenu->activate();
    // The page the file found on the disc made (or, should the search not
    // list it, one made for it as the menu makes them).
    CDevMenuNode* page = gDevMenu->addPage(CDevMenu::static_loadTextPage, "Fuzz");
    check(page != nullptr, "the page file makes a page");
    check(gDevMenu->findPage("Default") != nullptr, "the default page is there");
    enter(page, 2);
    for (CDevMenuNode* shortcut = page->firstChild; shortcut; shortcut = shortcut->next)
        check(shortcut->kind != CDevMenuNode::eKindPage, "a shortcut is a node of the default page");
    check(gDevMenu->findPage("temp") == nullptr, "the pages a file is read through go");
    check(gDevMenu->getDepth() == 0, "every node entered is left");
    gDevMenu->deactivate();
    check(gDevMenu->getFirstPage() == nullptr, "closing the menu removes its pages");
    check(CDevMenu::getPagesInUse() == 0 && CDevMenu::getNodesInUse() == 0,
          "closing the menu gives back every page and node");
    return 0;
}
