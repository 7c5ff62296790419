// The developer menu: pages, entering and leaving nodes, the run-time
// display, page files and shortened labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamebase/devmenu.h"
#include "support/actor_support.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// A page with a submenu "Values" of value nodes and a choice list.
unsigned gChoice;
const SDevMenuChoice kChoices[] = { { "low", 1 }, { "mid", 2 }, { "high", 3 } };

// Adds v0 to v19, more than the sixteen the run-time display can hold, which the tagging test
// needs.
bool buildValues(CDevMenuNode* node)
{
    for (int i = 0; i < 20; i++)
        node->addChild(CDevMenuNode::eKindToggle, ("v" + std::to_string(i)).c_str());
    return true;
}

// The order of the calls matters: tests compare the labels after leaving a node and expect Values,
// More, Choice, Plain. The submenus get their children from their callback when they are entered.
bool buildTestPage(CDevMenuNode* page)
{
    CDevMenuNode* values = page->addChild(CDevMenuNode::eKindSubmenu, "Values");
    values->callback = (void*)&buildValues;
    CDevMenuNode* more = page->addChild(CDevMenuNode::eKindSubmenu, "More");
    more->callback = (void*)&buildValues;
    CDevMenuNode* choice = page->addChild(CDevMenuNode::eKindChoiceList, "Choice");
    choice->data = &gChoice;
    // For a choice list, data is where the chosen number goes, value carries the address of the
    // choice table as an integer, and count is the table's length. The table has to outlive the
    // node.
    choice->value = (intptr_t)kChoices;
    choice->count = 3;
    page->addChild(CDevMenuNode::eKindValue, "Plain");
    return true;
}

class DevMenu : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        page = gDevMenu->addPage(buildTestPage, "Test");
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        gDevMenu->deactivate();
        // The menu is global, so its stack is emptied for the next test; pop returns false once
        // nothing is left to leave.
        while (gDevMenu->pop()) {
        }
        ActorTest::TearDown();
    }
    std::vector<std::string> labels(CDevMenuNode* parent)
    {
        std::vector<std::string> out;
        for (CDevMenuNode* c = parent->firstChild; c; c = c->next)
            out.push_back(c->label);
        return out;
    }

    CDevMenuNode* page = nullptr;
};

TEST_F(DevMenu, OnlyNodesOfTheEnteringKindsCanBeEntered)
{
    ASSERT_TRUE(gDevMenu->push(page));
    CDevMenuNode* plain = page->findChild("Plain");
    const int nodes = CDevMenu::getNodesInUse();
    EXPECT_FALSE(gDevMenu->push(plain));
    EXPECT_FALSE(gDevMenu->push(page)) << "already expanded";
    EXPECT_EQ(CDevMenu::getNodesInUse(), nodes) << "a refused push changes nothing";
    EXPECT_EQ(gDevMenu->getDepth(), 1);

    // A choice list stores its choices' values.
    ASSERT_TRUE(gDevMenu->push(page->findChild("Choice")));
    // Entering the list made a child for each table entry, with the choice's number as its value.
    // Calling the child's callback with that value writes it through data, so high gives gChoice =
    // 3.
    CDevMenuNode* high = gDevMenu->getTopOfStack()->findChild("high");
    ASSERT_NE(high, nullptr);
    ((FDevMenuChange)high->callback)(high, (unsigned)high->value);
    EXPECT_EQ(gChoice, 3u);
    DynamicString path;
    gDevMenu->getPathToTopOfStack(path);
    EXPECT_STREQ((const char*)path, "Test\\Choice");
}

TEST_F(DevMenu, TheStackHoldsEight)
{
    // Submenus nested without end: each builds one more.
    struct SDeep {
        static bool build(CDevMenuNode* node)
        {
            CDevMenuNode* child = node->addChild(CDevMenuNode::eKindSubmenu, "deeper");
            // The function names itself as the callback, yet it does not recurse, because a level
            // is built when its node is entered.
            child->callback = (void*)&build;
            return true;
        }
    };
    CDevMenuNode* deep = gDevMenu->addPage(&SDeep::build, "Deep");
    CDevMenuNode* node = deep;
    // The first push takes the page, the other seven take nested submenus. The eighth push builds
    // one more child, so node is a real submenu when the ninth push is refused, and the depth
    // alone is the reason.
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(gDevMenu->push(node)) << i;
        node = node->firstChild;
    }
    EXPECT_FALSE(gDevMenu->push(node)) << "the ninth";
}

TEST_F(DevMenu, LeavingRebuildsTheSiblingsAroundTheNodeLeft)
{
    ASSERT_TRUE(gDevMenu->push(page));
    CDevMenuNode* more = page->findChild("More");
    ASSERT_TRUE(gDevMenu->push(more));
    CDevMenuNode* tagged = more->findChild("v3");
    // Tagging v3 tags More as well, which keeps More in the list when Values is entered; the
    // untagged Choice and Plain are dropped then.
    gDevMenu->tagRuntime(tagged, true);
    ASSERT_TRUE(gDevMenu->pop());
    CDevMenuNode* values = page->findChild("Values");
    ASSERT_TRUE(gDevMenu->push(values));
    EXPECT_EQ(labels(page), (std::vector<std::string>{ "More", "Values" })) << "entering keeps the tagged sibling";
    ASSERT_TRUE(gDevMenu->pop());
    // The rebuilt page is back in the builder's order, although More stood before Values while
    // Values was entered. The surviving nodes take the places of their new twins, so pointers
    // taken earlier stay good.
    EXPECT_EQ(labels(page), (std::vector<std::string>{ "Values", "More", "Choice", "Plain" }));
    EXPECT_EQ(page->findChild("Values"), values) << "the node left keeps its identity and place";
    EXPECT_EQ(page->findChild("More"), more) << "so does a tagged sibling, shown once";
    EXPECT_TRUE(more->tagged);
    EXPECT_EQ(gDevMenu->getRuntimeNode(0), tagged);
}

TEST_F(DevMenu, TaggingReachesThePageAndSixteenValuesFit)
{
    ASSERT_TRUE(gDevMenu->push(page));
    CDevMenuNode* values = page->findChild("Values");
    ASSERT_TRUE(gDevMenu->push(values));
    CDevMenuNode* v0 = values->findChild("v0");
    CDevMenuNode* v1 = values->findChild("v1");
    gDevMenu->tagRuntime(v0, true);
    gDevMenu->tagRuntime(v1, true);
    EXPECT_TRUE(values->tagged && page->tagged);
    gDevMenu->tagRuntime(v0, false);
    EXPECT_TRUE(values->tagged) << "v1 is still tagged";
    // Toggling a tagged node untags it. v1 was the last tagged child, so the parent loses its tag
    // too.
    gDevMenu->toggleRuntimeDisplay(v1);
    EXPECT_FALSE(values->tagged);
    EXPECT_EQ(gDevMenu->getRuntimeCount(), 0);

    for (int i = 0; i < 16; i++)
        gDevMenu->tagRuntime(values->findChild(("v" + std::to_string(i)).c_str()), true);
    EXPECT_EQ(gDevMenu->getRuntimeCount(), 16);
    // v0 to v15 fill the display. The death test makes the seventeenth call in a child process, so
    // the menu of this process stays as it was.
    EXPECT_DEATH(gDevMenu->tagRuntime(values->findChild("v16"), true), "Too many nodes in the run-time menu. 16 allowed.");
}

TEST_F(DevMenu, RemovingAPageLeavesNoFreedNodeOnDisplay)
{
    ASSERT_TRUE(gDevMenu->push(page));
    CDevMenuNode* values = page->findChild("Values");
    ASSERT_TRUE(gDevMenu->push(values));
    gDevMenu->tagRuntime(values->findChild("v2"), true);
    gDevMenu->tagRuntime(values->findChild("v5"), true);
    ASSERT_EQ(gDevMenu->getRuntimeCount(), 2);
    const int pages = CDevMenu::getPagesInUse();
    // The page and Values are both on the stack and two values are on display, so removal has to
    // clear the display and the stack besides freeing the nodes.
    EXPECT_TRUE(gDevMenu->removePage(page));
    EXPECT_EQ(gDevMenu->getRuntimeCount(), 0);
    EXPECT_EQ(gDevMenu->getDepth(), 0) << "nor a freed node on the stack";
    EXPECT_EQ(CDevMenu::getPagesInUse(), pages - 1);
    EXPECT_EQ(CDevMenu::getNodesInUse(), 0);
    page = nullptr;
}

TEST_F(DevMenu, TheDefaultPageListsActorsAndClasses)
{
    make("Lamp");
    make("door");
    make("Door");
    CLevelActor* hidden = make("Hidden");
    hidden->enable(false);
    gDevMenu->activate();
    CDevMenuNode* def = gDevMenu->findPage("Default");
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(gDevMenu->push(def));
    EXPECT_EQ(labels(def), (std::vector<std::string>{ "ActorTypes", "Actors" }));
    CDevMenuNode* actors = def->findChild("Actors");
    // The names door and Door differ in case alone, which counts as a duplicate and is reported,
    // but both stay listed.
    std::string said = captureReport([&] { ASSERT_TRUE(gDevMenu->push(actors)); });
    std::vector<std::string> names = labels(actors);
    ASSERT_EQ(names.size(), 3u) << "disabled actors are left out";
    // Names are sorted without regard to case: both doors come before Lamp, though Lamp was made
    // first. Which door leads is left open.
    EXPECT_EQ(names[2], "Lamp");
    EXPECT_NE(said.find("**WARNING** Duplicate actor name: "), std::string::npos);
    ASSERT_TRUE(gDevMenu->pop());
    // Looked up after leaving Actors, because entering a node drops its untagged siblings and
    // leaving builds them anew.
    ASSERT_TRUE(gDevMenu->push(def->findChild("ActorTypes")));
    std::vector<std::string> types = labels(def->findChild("ActorTypes"));
    EXPECT_NE(std::find(types.begin(), types.end(), "CLevelActor"), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), "CActor"), types.end()) << "abstract classes are left out";
}

TEST_F(DevMenu, APageFileListsShortcuts)
{
    CScopedDiscRoot disc;
    make("Door01");
    // A backslash of the text is written as two (block and property text).
    disc.addFile("Shortcuts.dvm", "version = 1\nlines = <\n\tActors\\\\Door01\n\tActors\\\\Nobody\n>\n");
    disc.addFile("Old.dvm", "version = 2\nlines = <\n\tActors\\Door01\n>\n");
    CDevMenuNode* shortcuts = gDevMenu->addPage(CDevMenu::static_loadTextPage, "Shortcuts");
    CDevMenuNode* old = gDevMenu->addPage(CDevMenu::static_loadTextPage, "Old");
    ASSERT_TRUE(gDevMenu->push(shortcuts));
    EXPECT_EQ(labels(shortcuts), (std::vector<std::string>{ "Actors\\Door01" })) << "a path that leads nowhere adds nothing";
    EXPECT_EQ(shortcuts->firstChild->kind, CDevMenuNode::eKindActor);
    EXPECT_EQ(gDevMenu->findPage("temp"), nullptr);
    ASSERT_TRUE(gDevMenu->pop());
    ASSERT_TRUE(gDevMenu->push(old));
    EXPECT_EQ(old->firstChild, nullptr) << "a page file of another version leaves the page empty";
}

// Leaving a shortcut finds its place among the rebuilt page by its entry: a
// page file that names a node twice gets one shortcut, or leaving the second
// twin would put it where the first stood, and walking the page entering
// each shortcut in turn would never reach its end.
TEST_F(DevMenu, APageFileNamingANodeTwiceListsItOnce)
{
    CScopedDiscRoot disc;
    make("Door01");
    make("Lamp");
    disc.addFile("Twice.dvm",
                 "version = 1\nlines = <\n\tActors\\\\Door01\n\tActors\\\\Lamp\n\tActors\\\\Door01\n>\n");
    CDevMenuNode* twice = gDevMenu->addPage(CDevMenu::static_loadTextPage, "Twice");
    ASSERT_TRUE(gDevMenu->push(twice));
    EXPECT_EQ(labels(twice), (std::vector<std::string>{ "Actors\\Door01", "Actors\\Lamp" }));
    std::vector<std::string> walked;
    // The bound of 8 stops a walk that would never end. Going on from c after push and pop relies
    // on the node keeping its identity and its place.
    for (CDevMenuNode* c = twice->firstChild; c && walked.size() < 8; c = c->next) {
        ASSERT_TRUE(gDevMenu->push(c));
        ASSERT_TRUE(gDevMenu->pop());
        walked.push_back(c->label);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{ "Actors\\Door01", "Actors\\Lamp" }));
}

TEST(DevMenuLabel, ShortenedPaths)
{
    // Whole components go from the middle first and the last one stays. With a limit of 20,
    // One\Two\Three\...\Five would take 22 characters, so Three goes too and 16 remain. When no
    // middle component is left, a component itself is cut: a limit of 12 gives abcd...wxyz, 11
    // characters.
    struct SCase {
        const char* text;
        int maxLength;
        const char* label;
    } const kCases[] = {
        { "Actors\\Door", 48, "Actors\\Door" },
        { "Actors\\SomeLongName\\Another\\Final", 20, "Actors\\...\\Final" },
        { "One\\Two\\Three\\Four\\Five", 20, "One\\Two\\...\\Five" },
        { "AVeryLongFirstComponent\\B", 16, "AVeryL...nent\\B" },
        { "abcdefghijklmnopqrstuvwxyz", 12, "abcd...wxyz" },
    };
    for (const SCase& c : kCases) {
        DynamicString out;
        CDevMenuNode::static_formatLabel(c.text, out, c.maxLength);
        EXPECT_STREQ((const char*)out, c.label) << c.text;
    }
}

} // namespace
