/*
 * Exercises how actors are placed in the world and how a move reaches the actors that depend on
 * them. A position or orientation goes in through setPos, directly or by way of the warp and Euler
 * angle calls, and is passed on to attached children, actors hung on tags and actors resting on a
 * host. A subclass that counts its moves and records its notifications shows which of these really
 * happened. The tests also cover refused positions, circular attachments, the order of the child
 * and rester lists, and the velocities a child takes from its parent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "support/actor_support.h"
#include "support/test_support.h"

namespace {

// Records the notifications it receives and counts its moves.
class CWatchingActor : public CLevelActor {
public:
    void setPos(const CVector* p, const CMatrix* m) override
    {
        // Counts calls from anywhere, including those that come from a parent or a warp. Tests set
        // it to zero just before the step they measure, since the setup may move the actor too.
        setPosCalls++;
        CLevelActor::setPos(p, m);
    }
    void restingOnActorNotify(SRestingOnActorNotify& n) override
    {
        // Recorded before the base class handles it, so the list keeps the order of arrival.
        notified.push_back(n.type);
        CLevelActor::restingOnActorNotify(n);
    }
    int setPosCalls = 0;
    std::vector<int> notified;
};

class ActorPlacement : public ActorTest {
protected:
    // Watching actors unless another class is asked for.
    template <typename T = CWatchingActor>
    T* make(const char* name, const CVector& pos = CVector(0, 0, 0))
    {
        // This make hides the one of the base fixture, so that one has to be named in full;
        // without the qualifier the call would recurse.
        return ActorTest::make<T>(name, pos);
    }
    static CMatrix turnedAboutY(float radians)
    {
        CMatrix m;
        m.genMatrix(CEulerAngles(0, radians, 0));
        return m;
    }
};

// For positions that have been through a rotation, where rounding rules out an exact comparison.
void expectNear(const CVector& a, const CVector& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Position and orientation have separate dirty flags, and either argument of setPos may be null to
// leave that part alone.
TEST_F(ActorPlacement, SetPosMovesAndMarksWhatChanged)
{
    CWatchingActor* a = make("a");
    const int posIndex = CActorBase::CNetVar_pos::propertyIndex;
    const int orientIndex = CActorBase::CNetVar_orient::propertyIndex;
    // Cleared first, so that a flag found set later can only come from the calls under test.
    a->setPropertyDirty(posIndex, false);
    const CVector same = a->getPos();
    a->setPos(&same, nullptr);
    EXPECT_FALSE(a->isPropertyDirty(posIndex)) << "an unchanged position is not sent";
    const CVector to(1, 2, 3);
    a->setPos(&to, nullptr);
    EXPECT_TRUE(a->isPropertyDirty(posIndex));
    // The centre of the bounds moves along with the actor; here it lies 4 above the position, 2 +
    // 4 = 6.
    EXPECT_EQ(a->boundsCenter, CVector(1, 6, 3));
    const CMatrix turned = turnedAboutY(kPiOver2);
    a->setPos(nullptr, &turned);
    EXPECT_TRUE(a->isPropertyDirty(orientIndex));
    EXPECT_NEAR(a->getOrient().heading, kPiOver2, 1e-5f);
    EXPECT_EQ(a->getPos(), to);
}

TEST_F(ActorPlacement, SetPosWithNothingStillPlacesTheChildren)
{
    CWatchingActor* parent = make("parent", CVector(1, 0, 0));
    CWatchingActor* child = make("child", CVector(2, 0, 0));
    parent->attachActor(child);
    // Attaching may itself have placed the child, so the count starts after it.
    child->setPosCalls = 0;
    parent->setPos(nullptr, nullptr);
    EXPECT_EQ(parent->getPos(), CVector(1, 0, 0));
    EXPECT_EQ(child->getPos(), CVector(2, 0, 0));
    EXPECT_EQ(child->setPosCalls, 0) << "warped to where it is: no move";
}

// An actor with a body is rescued from an invalid position with a report, while one without a body
// ends the program.
TEST_F(ActorPlacement, InvalidPositions)
{
    CBodyActor* withBody = make<CBodyActor>("body", CVector(3, 5, 7));
    const CVector far(0, 40000, 0);
    // A fixed seed lets the test work out below which number the rescue draws.
    gRandomNumber = 12345;
    const std::string report = captureReport([&] { withBody->setPos(&far, nullptr); });
    // The x and z are those the actor had, 3 and 7, not the 0 and 0 of the refused position. Only
    // the height is replaced, by a random one from -3000 up to -2000.
    EXPECT_EQ(withBody->getPos().x, 3.0f);
    EXPECT_EQ(withBody->getPos().z, 7.0f);
    EXPECT_GE(withBody->getPos().y, -3000.0f);
    EXPECT_LT(withBody->getPos().y, -2000.0f);
    // One step of the generator, kept to 31 bits. Finding exactly this value afterwards shows that
    // a single number was drawn.
    const u32 drawn = (12345u * 1103515245u + 12345u) & 0x7FFFFFFFu;
    EXPECT_EQ(gRandomNumber, drawn);
    EXPECT_NE(report.find("*** PLEASE REPORT THE FOLLOWING ERROR ***"), std::string::npos);
    EXPECT_NE(report.find("Actor body tried to move to invalid position 0,40000,0"), std::string::npos) << report;
    EXPECT_NE(report.find("body tun 0 flags 0, lvelLim 0"), std::string::npos) << report;

    // Already below the level: it stays where it is.
    const CVector deep(0, -5000, 0);
    withBody->setPos(&deep, nullptr);
    const CVector nan(0, NAN, 0);
    // The move to -5000 was accepted, so the actor is already under the range a rescue would put
    // it in. The NaN is refused without drawing a new height.
    withBody->setPos(&nan, nullptr);
    EXPECT_EQ(withBody->getPos().y, -5000.0f);

    // The statement runs in a child process, so the actor made in it doesn't appear in this test's
    // game.
    EXPECT_DEATH(
        {
            CWatchingActor* bare = make("bare");
            bare->setPos(&far, nullptr);
        },
        "Actor bare tried to move to invalid position 0,40000,0 actor pos 0,0,0");
}

TEST_F(ActorPlacement, WarpToWhereItIsOnlyEndsResting)
{
    CWatchingActor* host = make("host");
    CWatchingActor* a = make("a", CVector(1, 2, 3));
    a->restOnActor(host, 2);
    a->setPosCalls = 0;
    // Nothing about the placement changes, so setPos is skipped, yet the rest still ends on both
    // sides: the actor loses its host and the host its rester.
    a->warpTo(a->getPos(), a->getDirMat());
    EXPECT_EQ(a->setPosCalls, 0);
    EXPECT_EQ(a->getRestHost(), nullptr);
    EXPECT_EQ(host->getFirstRester(), nullptr);
    EXPECT_EQ(a->restPart, 2) << "the part is kept for the save state";

    struct SCase {
        CVector pos;
        bool turn;
    } const kCases[] = { { CVector(1, 2, 3), true }, { CVector(4, 2, 3), false }, { CVector(5, 2, 3), true } };
    // The cases turn only, move only, and do both. Each starts from where the one before left the
    // actor, so the first has the position it already holds.
    for (const SCase& c : kCases) {
        // The turn is added to the present heading, so it is a real change in every case that asks
        // for one.
        const CMatrix mat = c.turn ? turnedAboutY(a->getOrient().heading + 0.5f) : a->getDirMat();
        a->setPosCalls = 0;
        a->warpTo(c.pos, mat);
        // Position and orientation go in together, in one call, even when both change.
        EXPECT_EQ(a->setPosCalls, 1);
        EXPECT_EQ(a->getPos(), c.pos);
        EXPECT_TRUE(a->getDirMat() == mat);
    }
}

TEST_F(ActorPlacement, EulerAnglesAreKeptAsGiven)
{
    CWatchingActor* a = make("a");
    const CEulerAngles angles(0.25f, 1.0f, -0.5f);
    a->setPosEulerAngles(nullptr, &angles);
    // Compared exactly: the angles are stored as they came and not recovered from a matrix, which
    // would round them. The heading taken from a transform further down is compared with a
    // tolerance for that reason.
    EXPECT_EQ(a->getOrient().pitch, angles.pitch);
    EXPECT_EQ(a->getOrient().heading, angles.heading);
    EXPECT_EQ(a->getOrient().bank, angles.bank);
    CXForm x;
    x.setupLocalToParent(CVector(7, 8, 9), CEulerAngles(0, kPiOver2, 0));
    a->warpToObjectToWorld(x);
    expectNear(a->getPos(), CVector(7, 8, 9), "translation");
    EXPECT_NEAR(a->getOrient().heading, kPiOver2, 1e-5f);
}

// The message names the intended parent first and the child second. Attaching to a tag ends with
// the same attachActor message, and an actor attached to itself counts as a circle too.
TEST_F(ActorPlacement, CircularAttachmentsAreFatal)
{
    EXPECT_DEATH(
        {
            CWatchingActor* a = make("A");
            CWatchingActor* b = make("B");
            a->attachActor(b);   // B hangs on A
            b->attachActor(a);   // A on B: a circle
        },
        "CActorBase::attachActor - circular involving 'B' and 'A'");
    EXPECT_DEATH(
        {
            CWatchingActor* a = make("A");
            a->attachActor(a);
        },
        "CActorBase::attachActor - circular involving 'A' and 'A'");
    EXPECT_DEATH(
        {
            CTaggedActor* a = make<CTaggedActor>("A");
            CWatchingActor* b = make("B");
            b->attachActor(a);
            a->attachActorToTag(b, "hand", false);
        },
        "CActorBase::attachActor - circular involving 'A' and 'B'");
}

TEST_F(ActorPlacement, ChildrenFollowTheirParent)
{
    CWatchingActor* parent = make("parent", CVector(10, 0, 0));
    CWatchingActor* child = make("child", CVector(10, 0, 5));
    const CEulerAngles childAngles(0, 0.3f, 0);
    child->setPosEulerAngles(nullptr, &childAngles);
    // Attaching fixes the child's offset from its parent, here (0, 0, 5), and doesn't move it in
    // the world.
    parent->attachActor(child);
    expectNear(child->getPos(), CVector(10, 0, 5), "keeps its world placement");
    EXPECT_EQ(parent->getFirstAttachedChild(), child);

    const CMatrix quarter = turnedAboutY(kPiOver2);
    parent->setPos(nullptr, &quarter);
    // A quarter turn to the right about +Y takes +Z to +X.
    expectNear(child->getPos(), CVector(15, 0, 0), "turned about the parent");
    EXPECT_NEAR(child->getOrient().heading, 0.3f + kPiOver2, 1e-4f);

    const CVector moved(0, 1, 0);
    // The offset is (5, 0, 0) after the turn, so a parent at (0, 1, 0) puts the child at (5, 1,
    // 0).
    parent->setPos(&moved, nullptr);
    expectNear(child->getPos(), CVector(5, 1, 0), "carried along");

    // Attaching to null detaches, and the child stays where it was.
    child->attachToActor(nullptr);
    EXPECT_EQ(child->getAttachParent(), nullptr);
    EXPECT_EQ(parent->getFirstAttachedChild(), nullptr);
    const CVector back(0, 0, 0);
    parent->setPos(&back, nullptr);
    expectNear(child->getPos(), CVector(5, 1, 0), "no longer follows");
}

TEST_F(ActorPlacement, SiblingsAndDetaching)
{
    CWatchingActor* parent = make("parent");
    CWatchingActor* a = make("a");
    CWatchingActor* b = make("b");
    CWatchingActor* c = make("c");
    parent->attachActor(a);
    parent->attachActor(b);
    c->attachToActor(parent);
    // Newest first.
    EXPECT_EQ(parent->getFirstAttachedChild(), c);
    EXPECT_EQ(c->getNextAttachedSibling(), b);
    EXPECT_EQ(b->getNextAttachedSibling(), a);
    // Taking out the middle of the list c, b, a has to join c to a and clear b's own link, or b
    // would still lead into its old parent's children.
    b->detachMe();
    EXPECT_EQ(c->getNextAttachedSibling(), a);
    EXPECT_EQ(b->getNextAttachedSibling(), nullptr);
    // Attaching to another parent leaves the first.
    b->attachActor(c);
    // c was the first child, so when it leaves, the list has to start at a.
    EXPECT_EQ(parent->getFirstAttachedChild(), a);
    EXPECT_EQ(c->getAttachParent(), b);
}

TEST_F(ActorPlacement, AttachingToATag)
{
    CTaggedActor* parent = make<CTaggedActor>("parent", CVector(0, 0, 0));
    parent->hand.identity();
    parent->hand.setTrans(CVector(0, 2, 1));
    CWatchingActor* onTag = make("onTag", CVector(9, 9, 9));
    // With false the actor gives up its own place, (9, 9, 9), and goes to the tag's.
    parent->attachActorToTag(onTag, "hand", false);
    expectNear(onTag->getPos(), CVector(0, 2, 1), "warped onto the tag");
    EXPECT_STREQ(onTag->getAttachTag(), "hand");

    CWatchingActor* kept = make("kept", CVector(3, 0, 0));
    // With true the offset from the tag is kept instead: (3, 0, 0) less the tag's (0, 2, 1) is (3,
    // -2, -1).
    parent->attachActorToTag(kept, "hand", true);
    expectNear(kept->getPos(), CVector(3, 0, 0), "keeps its world placement");

    const CVector up(0, 10, 0);
    parent->setPos(&up, nullptr);
    expectNear(onTag->getPos(), CVector(0, 12, 1), "follows the tag");
    // The tag is now at (0, 12, 1), and adding the offset (3, -2, -1) gives (3, 10, 0).
    expectNear(kept->getPos(), CVector(3, 10, 0), "follows the tag");

    // The tag moves within the parent's model.
    parent->hand.setTrans(CVector(0, 3, 1));
    // Changing the tag alone moves nobody. A setPos with two nulls places the children again and
    // so picks up the tag's new place.
    parent->setPos(nullptr, nullptr);
    expectNear(onTag->getPos(), CVector(0, 13, 1), "the tag's new place");

    CWatchingActor* lost = make("lost", CVector(1, 1, 1));
    const std::string report = captureReport([&] { parent->attachActorToTag(lost, "foot", false); });
    EXPECT_NE(report.find("CActorBase::attachActorToTag - FAILED: Tried to attach actor 'lost' to tag 'foot' in "
                          "actor 'parent', but the tag couldn't be found."),
              std::string::npos)
        << report;
    EXPECT_EQ(lost->getAttachParent(), parent) << "attached all the same";
    // A missing tag is reported when the actor is attached and again when the parent places its
    // children.
    const std::string moved = captureReport([&] { parent->setPos(nullptr, nullptr); });
    EXPECT_NE(moved.find("WARNING: Failed to attach lost to tag foot in parent parent"), std::string::npos) << moved;
    expectNear(lost->getPos(), CVector(0, 10, 0), "with no tag and an identity offset: the parent's own place");
}

TEST_F(ActorPlacement, RestersAreCarriedRigidly)
{
    CWatchingActor* host = make("host", CVector(0, 0, 0));
    CWatchingActor* rester = make("rester", CVector(0, 1, 2));
    rester->restOnActor(host, 4);
    EXPECT_EQ(host->getFirstRester(), rester);
    const CMatrix quarter = turnedAboutY(kPiOver2);
    const CVector to(5, 0, 0);
    host->setPos(&to, &quarter);
    // The offset (0, 1, 2) becomes (2, 1, 0) in the quarter turn, and the host's new place at x =
    // 5 brings it to (7, 1, 0).
    expectNear(rester->getPos(), CVector(7, 1, 0), "turned and moved with the host");
    EXPECT_NEAR(rester->getOrient().heading, kPiOver2, 1e-4f);
    // A move and a turn made in one setPos give one notification, not two.
    EXPECT_EQ(rester->notified, std::vector<int>({ SRestingOnActorNotify::eHostMoved }));
}

TEST_F(ActorPlacement, RestingEdgeCases)
{
    CWatchingActor* host = make("host");
    CWatchingActor* a = make("a");
    CWatchingActor* b = make("b");
    CWatchingActor* parent = make("parent");

    // Nothing happens for null, itself, or an attached actor.
    a->restOnActor(nullptr, 0);
    a->restOnActor(a, 0);
    parent->attachActor(b);
    b->restOnActor(host, 0);
    EXPECT_EQ(a->getRestHost(), nullptr);
    EXPECT_EQ(b->getRestHost(), nullptr);
    EXPECT_EQ(host->getFirstRester(), nullptr);

    // A host that refuses resters lets them go at its next setPos, even one
    // that does not move it.
    a->restOnActor(host, 1);
    host->restOnActorValid = false;
    host->setPos(nullptr, nullptr);
    EXPECT_EQ(a->getRestHost(), nullptr);
    EXPECT_EQ(a->notified, std::vector<int>({ SRestingOnActorNotify::eHostGone }));

    // Disabling a host releases every rester with the host-gone record.
    host->restOnActorValid = true;
    // Emptied so that the list shows only what disabling the host sends.
    a->notified.clear();
    a->restOnActor(host, 1);
    // b is still attached to parent from above, and an attached actor can't rest on a host, so it
    // is detached first.
    b->detachMe();
    b->restOnActor(host, 2);
    // Like attached children, resters are listed newest first.
    EXPECT_EQ(host->getFirstRester(), b);
    EXPECT_EQ(b->getNextRester(), a);
    host->onEnabled(false);
    EXPECT_EQ(host->getFirstRester(), nullptr);
    EXPECT_EQ(a->notified, std::vector<int>({ SRestingOnActorNotify::eHostGone }));
    EXPECT_EQ(b->notified, std::vector<int>({ SRestingOnActorNotify::eHostGone }));

    // Attaching ends resting.
    a->restOnActor(parent, 0);
    host->attachActor(a);
    EXPECT_EQ(a->getRestHost(), nullptr);
}

TEST_F(ActorPlacement, FloorAndVelocities)
{
    CBodyActor* body = make<CBodyActor>("body", CVector(0, 10, 0));
    // The probe starts 2 above the actor and reaches 100 down from there: 10 + 2 - 100 = -88.
    EXPECT_EQ(body->getFloorHeight(), 10.0f + 2.0f - 100.0f) << "no set geometry: the bottom of the probe";
    body->body.linearVel[0] = 1.0f;
    body->body.angularVel[1] = 2.0f;
    body->body.mass.mass = 4.0f;
    EXPECT_EQ(body->getInertialVelocity(), CVector(1, 0, 0));
    EXPECT_EQ(body->getMass(), 4.0f);
    // ω × r with ω = (0, 2, 0) and r = (0, 0, 1): (2, 0, 0).
    EXPECT_EQ(body->getPointVelocity(CVector(0, 10, 1)), CVector(3, 0, 0));

    CWatchingActor* child = make("child", CVector(1, 10, 0));
    body->attachActor(child);
    // The child moves with its parent's point velocity: ω × (1, 0, 0) = (0, 0, -2).
    EXPECT_EQ(child->getInertialVelocity(), CVector(1, 0, -2));
    EXPECT_EQ(child->getAngularVelocity(), CVector(0, 2, 0));
    // The velocities come from the parent, but its mass of 4 does not.
    EXPECT_EQ(child->getMass(), 0.0f);
    EXPECT_EQ(child->getWTargetPos(), child->boundsCenter);
    // The point to look at is 0.25 above the actor's position, whereas the point to aim at is the
    // centre of its bounds.
    EXPECT_EQ(child->getLookAtPoint(), CVector(1, 10.25f, 0));
}

} // namespace
