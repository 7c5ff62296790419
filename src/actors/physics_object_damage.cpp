// Physics objects taking damage: contacts weighed into damage, damage
// shared out over the components, chunks and debris tossed off as transient
// objects, gibs, and pieces cut off from the rest falling away.
#include <math.h>

#include "actorbase/damage_info.h"
#include "actors/physics_object.h"
#include "actors/physics_object_net.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "gamebase/gamebase.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "render/render_hooks.h"
#include "render/resources/model.h"
#include "world/chunk_list.h"

// Turns contacts and hits into lost components, and lost components into new actors or gibs.
// Contacts are boiled down to one damage record that enters getHurt, which spreads it over the
// components by walking outwards from the hit. Pieces to lose are marked in scratch fields of the
// shared definition, and tossing reads those marks to build a transient chunk; an isolation pass
// then repeats this for pieces left unconnected. The marks must be set just before a toss, because
// tossing rewrites them. Part status is refreshed after the components have changed, before the
// update packet goes out.
static ProfileTag gTagPhysObjCreateTransient("CPhysicsObjectBase_createTransient");

namespace {

// A hit point with a coordinate at or beyond this size counts as no position at all;
// damageComponents then measures from the object's own origin.
const float kFarAway = 999999.0f;
// Squared, so it compares directly with lengthSq(): a relative speed of 5 or more makes a contact
// hard.
const float kHardContactSpeedSq = 25.0f;
// Sine of the angle between contact normal and direction of motion. Above 0.95 the angle is more
// than about 72 degrees, so the motion runs nearly along the surface.
const float kSlideSine = 0.95f;
const float kSlideSpin = 5.0f;
const float kGibSpread = 2.0943952f;   // 2π/3

bool isNear(const CVector& v)
{
    return fabsf(v.x) < kFarAway && fabsf(v.y) < kFarAway && fabsf(v.z) < kFarAway;
}

// One entry of the breaking walk's queue.
struct SQueued {
    int component;
    float distanceSq;
};

} // namespace

// Returns a writable reference even from const code. Objects sharing a definition share these
// marks too, so a caller must fill them in before use and not expect them to survive another
// object's damage or toss.
s32& CPhysicsObjectBase::mark(int component) const
{
    // The marks are scratch space of the shared definition, valid only
    // inside one damage call.
    return const_cast<CPhysicsObjectComponent&>(definition->components[component]).scratchMark;
}

// ---- Contacts to damage ------------------------------------------------------------------------

float CPhysicsObjectBase::collisionToDamageGetColliderInvMass(const SCollisionNotify& note)
{
    return note.otherInvEffectiveMass;
}

// Reduces a batch of contacts to one damage record and returns 1 if getHurt accepts it. Strength
// is the largest single contact's damage, not the sum, while point and normal are averaged over
// the contributing contacts.
int CPhysicsObjectBase::convertCollisionToDamage(int count, SCollisionNotify* notes)
{
    const CPhysicsObjectProperties* props = getProperties();
    SDamageInfo record;
    record.reset();
    record.damageType = eDamageGeneric;
    record.strength = 0.0f;
    float ownInvMass = 0.0f;
    // Without a body there is one inverse mass for the whole batch. With a body it is computed
    // again in the loop, since it depends on the contact point.
    if (!body) {
        const float m = getMass();
        ownInvMass = m > 0.0f ? 1.0f / m : 0.0f;
    }
    const float spin = getAngularVelocity().length();
    bool hard = false, slide = false;
    float topSpeed = 0.0f;
    int contributing = 0;
    CVector pointSum(0.0f, 0.0f, 0.0f), normalSum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; i++) {
        SCollisionNotify& note = notes[i];
        // Set before the flag test, so a contact that is skipped for damage still registers as
        // touching.
        contactState = kContactTouching;
        if (!note.flag)
            continue;
        const CVector& own = note.pointVelocity;
        const CVector rel = note.otherVelocity - own;
        if (rel.lengthSq() >= kHardContactSpeedSq)
            hard = true;
        CVector d = own;
        d.normalize();
        slide = note.result.normal.crossProduct(d).length() > kSlideSine && spin < kSlideSpin;
        if (body)
            ownInvMass = computeInvEffectiveMass(body, note.result);
        // Inverse masses add up, so the mass used is 1 / (own + other). An own mass of 2 against a
        // collider with inverse mass 0 gives 2; against another mass of 2 it gives 1.
        const float invMass = ownInvMass + collisionToDamageGetColliderInvMass(note);
        // A zero sum would divide by zero below, so such a contact adds neither damage nor a share
        // to the averages.
        if (!(invMass > 0.0f))
            continue;
        const CVector& n = note.result.normal;
        const bool noNormal = n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
        // Positive when the other side moves against the normal: relative velocity (0, -6, 0) on
        // normal (0, 1, 0) closes at 6. Separating contacts come out negative. Without a normal
        // the full relative speed stands in.
        const float closing = noNormal ? rel.length() : -(rel * n);
        if (closing > topSpeed)
            topSpeed = closing;
        // The threshold comes off before scaling. Closing at 10 with 20 lbs, threshold 50 and
        // scale 0.5 gives (200 - 50) * 0.5 = 75. A negative result stays unscaled and cannot raise
        // the strength, which starts at 0.
        float damage = closing * CPhysics::convertMassToLbs(1.0f / invMass) - (props ? props->damageThreshold : 0.0f);
        if (damage > 0.0f && props)
            damage *= props->damageScale;
        // The first contributing contact supplies the collider and the remaining notify fields;
        // its point and normal are replaced by the averages after the loop.
        if (contributing == 0) {
            record.notify = note;
            record.whoFired = HActor(actorOf(note.other.actor));
        }
        pointSum = pointSum + note.result.point;
        normalSum = normalSum + note.result.normal;
        if (damage > record.strength)
            record.strength = damage;
        contributing++;
    }
    if (hard && props) {
        if (!slide && props->impactSound) {
            // Maps speeds 5 to 40 onto 0 to 0.2, clamped at both ends, and passes the remainder
            // on: 0.2 at speed 5, 0.1 at 22.5 and 0 from 40 upwards.
            float start = ((topSpeed - 5.0f) / 35.0f) * 0.2f;
            start = start < 0.0f ? 0.0f : (start > 0.2f ? 0.2f : start);
            impactSound = props->impactSound.start(pos, this, nullptr, 0, 0.2f - start, false);
        } else if (slide && props->slideSound) {
            contactState = kContactSliding;
            flags |= kActorFlag_Processes;
        }
    }
    // Also guards the division by contributing below.
    if (!(record.strength > 0.0f) || contributing == 0)
        return 0;
    record.notify.result.point = pointSum / (float)contributing;
    normalSum.normalize();
    record.notify.result.normal = normalSum;
    record.notify.flag = false;
    record.notify.respond = false;
    return getHurt(record) ? 1 : 0;
}

// ---- Taking damage -----------------------------------------------------------------------------

void CPhysicsObjectBase::gibAllComponents(const SDamageInfo* damage)
{
    // Clearing present after each gib means a second call on the same object does not gib a
    // component twice.
    for (int c = 0; c < componentStatus.n(); c++) {
        if (!componentStatus[c].present)
            continue;
        gibComponent(definition, c, damage);
        componentStatus[c].present = 0;
    }
}

// Applies one damage record and returns false if the base class refuses it or there is no
// definition. damageComponents does not write the actor's own hitPoints, so that value is read
// again after updatePartStatus to decide what follows.
bool CPhysicsObjectBase::getHurt(SDamageInfo& damage)
{
    damage.handled = 1;
    // A refused attack loses its strength but still runs through the rest of the method;
    // continuousStrength is left as it was.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, (int)damage.attackId))
        damage.strength = 0.0f;
    if (!CActorBase::getHurt(damage))
        return false;
    if (!definition)
        return false;
    const CPhysicsObjectProperties* props = getProperties();
    const float gibChance = props ? props->gibChance : 0.0f;
    bool brokeOff = false;
    if (hitPoints > 0.0f) {
        brokeOff = damageComponents(damage);
        // Copied before updatePartStatus, so the break effect appears at the centre the object had
        // before this hit's losses were processed.
        const CVector centre = boundsCenter;
        updatePartStatus();
        if (brokeOff)
            onDamageChangedGeometry();
        CPacket_CPhysicsObjectBase_update::buildAndSend(this, brokeOff);
        if (hitPoints <= 0.0f && gibChance == 0.0f) {
            gibAllComponents(&damage);
            if (props && props->breakEffectName.text[0]) {
                const int effect = gFx->startEffect(props->breakEffectName.text, 0, true);
                if (effect) {
                    gFx->setEffectPosition(effect, centre);
                    gFx->setEffectOrientation(effect, dirMat);
                    gFx->releaseEffect(effect);
                }
            }
        }
    }
    // Looked up after the part status update, so that convertDamageToCollision gets the geom now
    // listed for that part. An index out of range leaves the context's geom alone.
    const int part = damage.notify.result.context.partIndex;
    if (part >= 0 && part < childGeoms.n())
        damage.notify.result.context.geom = childGeoms[part].geom;
    if (hitPoints > 0.0f || gibChance == 0.0f) {
        // The push goes to this object only if nothing broke off. When chunks were tossed,
        // onChunkCreated has already handed them their own copy of the hit.
        if (!brokeOff && isEnabled())
            convertDamageToCollision(damage);
        return true;
    }
    if (isEnabled()) {
        gibAllComponents(&damage);
        die();
    }
    return true;
}

// ---- Sharing damage over the components ----------------------------------------------------------

bool CPhysicsObjectBase::damageComponents(const SDamageInfo& damage)
{
    const CPhysicsObjectDefinition& def = *definition;
    const CPhysicsObjectProperties* props = getProperties();
    const int count = def.components.n();
    // Held false while pieces are being removed. Both exits below set it back to true before
    // calling processWakeUpList, and a new exit must do the same.
    wakeUpNow = false;
    bool tossedAny = false, gibbedAny = false;

    if (props && (props->flags & (CPhysicsObjectPropertiesBase::kFlagExplode |
                                  CPhysicsObjectPropertiesBase::kFlagBreakWhole))) {
        // These objects lose nothing until the banked total reaches hitPoints. With 50 hit points,
        // hits of 20 bank 20, then 40, and the third reaches 60 and releases the chunks and debris
        // together.
        bankedDamage += damage.strength + damage.continuousStrength;
        if (hitPoints <= bankedDamage) {
            for (int c = 0; c < count; c++) {
                SComponentStatus& s = componentStatus[c];
                if (!s.present)
                    continue;
                const int kind = def.components[c].kind;
                if (kind == CPhysicsObjectComponent::kKindChunk || kind == CPhysicsObjectComponent::kKindDebris) {
                    // Rebuilt for each tossed component, because the marks must name just the one
                    // that is leaving.
                    for (int o = 0; o < count; o++)
                        mark(o) = o == c ? kMarkToss : kMarkStays;
                    tossComponent(c, &damage);
                    s.present = 0;
                    tossedAny = true;
                } else if (kind == CPhysicsObjectComponent::kKindBreakable) {
                    // Breakables stay present here with zero hit points; they are not tossed.
                    s.hitPoints = 0.0f;
                }
            }
        }
        wakeUpNow = true;
        processWakeUpList();
        return tossedAny;
    }

    const CVector& at = damage.notify.result.point;
    // Component boxes are in object space, so the world hit point is moved there once and the
    // distances are compared without further transforms.
    const CVector local = isNear(at) ? dirMat.xformI2B(at - pos) : CVector(0.0f, 0.0f, 0.0f);
    // Continuous strength counts double: strength 10 with continuous 5 makes 20.
    const float perHit = damage.strength + 2.0f * damage.continuousStrength;
    const float after = hitPoints - perHit;
    // The smaller of perHit and the remaining hitPoints: 100 points hit for 30 give a budget of
    // 30, but 20 points hit for 30 give 20.
    float budget = hitPoints - (after > 0.0f ? after : 0.0f);
    int chunkCount = 0;
    for (int c = 0; c < count; c++) {
        const int kind = def.components[c].kind;
        if (componentStatus[c].present &&
            (kind == CPhysicsObjectComponent::kKindChunk || kind == CPhysicsObjectComponent::kKindDebris))
            chunkCount++;
    }
    const bool silent = damage.damageType == eDamageSilent;
    bool cuePlayed = false;
    SQueued queue[kDamageQueueSize];

    // Each pass starts from the nearest component that still has hit points, grows outwards
    // through neighbours and tosses what it marked as one group. Leftover budget starts another
    // pass from fresh marks.
    while (budget > 0.0f) {
        int nearest = -1;
        float nearestSq = 0.0f;
        for (int c = 0; c < count; c++) {
            const SComponentStatus& s = componentStatus[c];
            // A breakable can be present with zero hit points. It must not be picked again, or it
            // would take the place of a component that can still absorb damage.
            if (!s.present || !(s.hitPoints > 0.0f)) {
                mark(c) = kMarkNone;
                continue;
            }
            mark(c) = kMarkCandidate;
            const float d = (def.components[c].box.center() - local).lengthSq();
            if (nearest < 0 || d < nearestSq) {
                nearest = c;
                nearestSq = d;
            }
        }
        if (nearest < 0)
            break;
        int queued = 1;
        queue[0].component = nearest;
        queue[0].distanceSq = nearestSq;
        mark(nearest) = kMarkQueued;
        float spent = 0.0f;
        int tossed = 0, gibbed = 0;
        while (spent < budget && queued > 0) {
            // The queue is unsorted, so the nearest entry is searched for each time and its slot
            // refilled from the end. Damage therefore spreads by distance from the hit, not by
            // order of discovery.
            int best = 0;
            for (int q = 1; q < queued; q++) {
                if (queue[q].distanceSq < queue[best].distanceSq)
                    best = q;
            }
            const int c = queue[best].component;
            queue[best] = queue[--queued];
            const CPhysicsObjectComponent& comp = def.components[c];
            SComponentStatus& s = componentStatus[c];
            if (comp.kind == CPhysicsObjectComponent::kKindBreakable) {
                const float old = s.hitPoints;
                // A breakable loses perHit but not below zero. Even at zero it stays present
                // unless the gib roll succeeds.
                s.hitPoints = old - perHit > 0.0f ? old - perHit : 0.0f;
                spent += old;
                if (s.hitPoints <= 0.0f) {
                    const float r = randomUnit();
                    const CPhysicsObjectProperties* own = def.getComponentProperties(c);
                    if (own && r < own->gibChance) {
                        gibComponent(definition, c, &damage);
                        s.present = 0;
                        gibbed++;
                    }
                }
            } else if (s.hitPoints <= 2.0f * ((budget - spent) + bankedDamage)) {
                mark(c) = kMarkToss;
                tossed++;
                spent += s.hitPoints;
                // A tossed component uses up the bank, so earlier hits do not count again towards
                // the next one.
                bankedDamage -= s.hitPoints;
                if (bankedDamage < 0.0f)
                    bankedDamage = 0.0f;
            } else {
                // Too strong for this hit: the damage is banked for later hits and the walk ends
                // here.
                spent += perHit;
                bankedDamage += perHit;
                break;
            }
            // Caps one group at half the chunks, rounded down: with 5 chunks the walk stops after
            // 2. With one chunk or none the half is 0, so it stops after the first component.
            if (hitPoints <= perHit || tossed >= chunkCount / 2)
                break;
            for (int n = 0; n < comp.neighbourCount; n++) {
                const int other = comp.neighbours[n];
                // Only candidates are queued, and queuing changes the mark, so a component enters
                // the queue at most once per pass even when several neighbours lead to it.
                if (other < 0 || other >= count || mark(other) != kMarkCandidate)
                    continue;
                if (queued >= kDamageQueueSize) {
                    debugPrint("WARNING: physics actor Queue full finding chunks to toss?\n");
                    break;
                }
                queue[queued].component = other;
                queue[queued].distanceSq = (def.components[other].box.center() - local).lengthSq();
                queued++;
                mark(other) = kMarkQueued;
            }
        }
        // Nothing left the object, so another pass would start from much the same state; this
        // keeps the outer loop from running on without progress.
        if (tossed == 0 && gibbed == 0)
            break;
        tossMarkedComponents(&damage);
        tossedAny = tossedAny || tossed > 0;
        gibbedAny = gibbedAny || gibbed > 0;
        budget -= spent;
        chunkCount -= tossed;
        // At most one break sound per call, however many groups come off.
        if (!cuePlayed && !silent && props && props->breakSound) {
            props->breakSound.start(at, this, nullptr, 0, 0.0f, false);
            cuePlayed = true;
        }
    }
    if (tossedAny)
        isolationCheck();
    wakeUpNow = true;
    processWakeUpList();
    return tossedAny || gibbedAny;
}

// ---- Tossing ---------------------------------------------------------------------------------------

void CPhysicsObjectBase::tossMarkedComponents(const SDamageInfo* damage)
{
    const CPhysicsObjectDefinition& def = *definition;
    int first = -1;
    bool several = false, allDebris = true;
    debugPrintIndent(1);
    for (int c = 0; c < def.components.n(); c++) {
        const int m = mark(c);
        if (m == kMarkToss) {
            if (first < 0)
                first = c;
            else
                several = true;
            // Cleared before the chunk is created, so this object has already given the component
            // up when the chunk's setup runs.
            componentStatus[c].present = 0;
        } else if (m == kMarkCandidate || m == kMarkQueued || m == kMarkStays) {
            mark(c) = kMarkStays;
        }
        if (def.components[c].kind != CPhysicsObjectComponent::kKindDebris)
            allDebris = false;
    }
    if (first >= 0 && !several) {
        tossComponent(first, damage);
    } else if (several) {
        // Set only around createTransient, so that the chunk's setup and the object factory see
        // this object as the source of geoms. It must be cleared again, or a later, unrelated
        // transient would get it too.
        transferGeomsFromParentDuringSetup = this;
        CPhysicsObject* chunk = createTransient(definition, pos, dirMat, getClassName());
        transferGeomsFromParentDuringSetup = nullptr;
        if (chunk) {
            chunk->updatePartStatus();
            chunk->computeMassDistribution();
            chunkMade(chunk, allDebris, damage);
        }
    }
    debugPrintIndent(-1);
}

// Sends one component off as its own actor, or as gibs. It does not clear present; the callers do
// that.
void CPhysicsObjectBase::tossComponent(int component, const SDamageInfo* damage)
{
    if (!definition || component < 0 || component >= definition->components.n())
        return;
    const CPhysicsObjectComponent& comp = definition->components[component];
    const CPhysicsObjectDefinition* sub = comp.subDefinition;
    const bool debris = comp.kind == CPhysicsObjectComponent::kKindDebris;
    if (!sub) {
        // No definition of its own: it leaves as a chunk of this one that
        // carries only this component.
        for (int c = 0; c < definition->components.n(); c++)
            mark(c) = c == component ? kMarkToss : kMarkStays;
        transferGeomsFromParentDuringSetup = this;
        CPhysicsObject* chunk = createTransient(definition, pos, dirMat, getClassName());
        transferGeomsFromParentDuringSetup = nullptr;
        if (chunk) {
            chunk->updatePartStatus();
            chunk->computeMassDistribution();
            chunkMade(chunk, debris, damage);
        }
        return;
    }
    if (sub->wholeObjectTossValue >= 0) {
        const CPhysicsObjectProperties* subProps = sub->getProperties();
        const float r = randomUnit();
        // The sub-definition's own gib chance decides whether it shatters instead of becoming an
        // actor. Its components are gibbed at this object's position and orientation.
        if (subProps && r < subProps->gibChance) {
            wakeUp();
            for (int j = 0; j < sub->components.n(); j++)
                gibComponent(sub, j, damage);
            return;
        }
    }
    CPhysicsObject* chunk = createTransient(sub, pos, dirMat, getClassName());
    if (chunk)
        chunkMade(chunk, debris, damage);
}

// Debris gets a limited life and the processing flag; other chunks keep the timer they were set up
// with. The parent is woken as well, since it has just lost a piece.
void CPhysicsObjectBase::chunkMade(CPhysicsObject* chunk, bool debris, const SDamageInfo* damage)
{
    if (debris) {
        chunk->dieTimer = kDebrisLife;
        chunk->flags |= kActorFlag_Processes;
    }
    wakeUp();
    onChunkCreated(chunk, damage);
}

// ---- Isolation -------------------------------------------------------------------------------------

void CPhysicsObjectBase::floodfillEnabledComponents(int component, int markWith)
{
    mark(component) = markWith;
    const CPhysicsObjectComponent& comp = definition->components[component];
    for (int n = 0; n < comp.neighbourCount; n++) {
        const int other = comp.neighbours[n];
        if (other >= 0 && other < definition->components.n() && mark(other) == kMarkQueued)
            floodfillEnabledComponents(other, markWith);
    }
}

// Finds groups of components no longer joined to the part that stays and tosses them one group per
// round. Marks are rebuilt each round because tossing changes them, and each round clears present
// on at least one component, so the loop ends.
void CPhysicsObjectBase::isolationCheck()
{
    const CPhysicsObjectDefinition& def = *definition;
    const int count = def.components.n();
    for (;;) {
        for (int c = 0; c < count; c++)
            mark(c) = componentStatus[c].present ? kMarkQueued : kMarkNone;
        // When anchored, everything connected to an anchored component stays, and there may be
        // several such groups.
        if (lockFlags & kLockAnchored) {
            for (int c = 0; c < count; c++) {
                if (def.components[c].anchorMode != 0 && mark(c) == kMarkQueued)
                    floodfillEnabledComponents(c, kMarkStays);
            }
        } else {
            // Without an anchor, the group holding the lowest-numbered present component stays. If
            // 0-1 and 3-4 are left after 2 goes, 0-1 remains and 3-4 is tossed.
            for (int c = 0; c < count; c++) {
                if (mark(c) == kMarkQueued) {
                    floodfillEnabledComponents(c, kMarkStays);
                    break;
                }
            }
        }
        int cut = -1;
        for (int c = 0; c < count && cut < 0; c++) {
            if (mark(c) == kMarkQueued)
                cut = c;
        }
        if (cut < 0)
            return;
        debugPrintf("Isolation detected from physics actor %08X starting at part %d\n",
                    (unsigned)(uintptr_t)this, cut);
        floodfillEnabledComponents(cut, kMarkToss);
        for (int c = 0; c < count; c++) {
            // Breakables in a cut-off group simply disappear; unmarking them keeps them out of the
            // chunk.
            if (mark(c) == kMarkToss && def.components[c].kind == CPhysicsObjectComponent::kKindBreakable) {
                mark(c) = kMarkNone;
                componentStatus[c].present = 0;
            }
        }
        tossMarkedComponents(nullptr);
    }
}

// ---- Gibs --------------------------------------------------------------------------------------------

void CPhysicsObjectBase::gibComponent(const CPhysicsObjectDefinition* def, int component, const SDamageInfo* damage)
{
    if (!def || component < 0 || component >= def->components.n())
        return;
    const CPhysicsObjectComponent& c = def->components[component];
    const CPhysicsObjectProperties* p = def->getComponentProperties(component);
    const CVector centre = pos + dirMat.xformB2I(c.box.center());
    if (p && p->breakEffectName.text[0]) {
        const int effect = gFx->startEffect(p->breakEffectName.text, 0, true);
        if (effect) {
            gFx->setEffectPosition(effect, centre);
            gFx->setEffectOrientation(effect, dirMat);
            gFx->releaseEffect(effect);
        }
    }
    // Pieces gibbed without a damage record make no sound.
    if (p && p->breakSound && damage && damage->damageType != eDamageSilent)
        p->breakSound.start(centre, this, nullptr, 0, 0.0f, false);
    const CPhysicsFile* file = def->file;
    if (c.gibSetIndex < 0 || !file || c.gibSetIndex >= file->gibSets.n())
        return;
    const CPhysicsObjectGibSet& set = file->gibSets[c.gibSetIndex];
    // A set without entries has nothing to pick from, random or not.
    if (set.gibs.n() == 0)
        return;
    const bool random = p && (p->flags & CPhysicsObjectPropertiesBase::kFlagRandomGibs);
    // Random sets draw up to 20 times with repeats, while fixed sets throw each entry once.
    const int gibCount = random ? 20 : set.gibs.n();
    float half = 0.5f * (c.box.max - c.box.min).length();
    const CPhysicsObjectProperties* own = getProperties();
    const bool explode = own && (own->flags & CPhysicsObjectPropertiesBase::kFlagExplode);
    const CEulerAngles angles = dirMat.extractPBH();
    for (int i = 0; i < gibCount; i++) {
        const SPhysicsObjectGib& gib = random ? set.gibs[iRand(0, set.gibs.n() - 1)] : set.gibs[i];
        const bool validModel = gib.modelIndex >= 0 && gib.modelIndex < file->models.n();
        const CModel* model = validModel ? file->models[gib.modelIndex].model : nullptr;
        CBoundingBox3D partBox;
        partBox.empty();
        if (model && gib.modelPartIndex >= 0)
            partBox = model->getPartBoundingBox(gib.modelPartIndex);
        // Random gibs start anywhere in the component's box; fixed ones start at the centre of
        // their own model part.
        const CVector local = random ? c.box.randomPoint() : partBox.center();
        const CVector at = pos + dirMat.xformB2I(local);
        CVector velocity;
        if (explode) {
            // Exploding gibs take the reversed collider velocity plus a random kick of length 50
            // to 100.
            CVector v = damage ? -damage->notify.otherVelocity : CVector(0.0f, 0.0f, 0.0f);
            CVector r;
            r.x = -1.0f + 2.0f * randomUnit();
            r.y = -1.0f + 2.0f * randomUnit();
            r.z = -1.0f + 2.0f * randomUnit();
            const float length = 50.0f + 50.0f * randomUnit();
            r.setLength(length);
            velocity = v + r;
        } else {
            CVector d = damage ? -damage->notify.otherVelocity : CVector(0.0f, 0.0f, 0.0f);
            d.normalize();
            // Blending the reversed hit direction with straight up lifts the gibs: a collider
            // moving along (0, 0, -1) sends them 45 degrees upwards before the random spread.
            d = d + CVector(0.0f, 1.0f, 0.0f);
            d.normalize();
            d = perturbVector(d, kGibSpread);
            const float length = 5.0f + 10.0f * randomUnit();
            d.setLength(length);
            velocity = d;
            if (damage && damage->notify.result.context.actor) {
                CActorBase* notified = actorOf(damage->notify.result.context.actor);
                if (phBody* b = notified->getPhysBody(nullptr)) {
                    const float* lv = BodyGetLinearVel(b);
                    // Adds the motion of the actor named in the hit's context, so gibs from a
                    // moving object travel along with it.
                    velocity = velocity + CVector(lv[0], lv[1], lv[2]);
                }
            }
        }
        // The level's seam makes every gib model's list, so each is one of
        // its chunk lists.
        if (validModel && file->models[gib.modelIndex].chunkList)
            static_cast<CChunkList*>(file->models[gib.modelIndex].chunkList)
                ->addChunk(gib.modelPartIndex, at, angles, velocity, kDebrisLife);
        if (random) {
            // Random gibs stop once their box diagonals use up half of the component's. A diagonal
            // of 4 leaves 2 to fill, so gibs of 0.75 stop after the third.
            half -= (partBox.max - partBox.min).length();
            if (half <= 0.0f)
                break;
        }
    }
}

// ---- Transient chunks --------------------------------------------------------------------------------

CPhysicsObject* CPhysicsObjectBase::createTransient(const CPhysicsObjectDefinition* def, const CVector& position,
                                                   const CMatrix& orientation, const char* className)
{
    if (!def)
        return nullptr;
    PROFILE_ENTER(gTagPhysObjCreateTransient);
    if (!className)
        className = "CPhysicsObject";
    // A recycled actor is preferred; a new one is created only when the recycler has none of this
    // class.
    CActor* actor = gGameBase ? gGameBase->getActorFromTransientRecycler(className) : nullptr;
    const bool fresh = actor == nullptr;
    if (fresh)
        actor = createActorOfType(className, (char*)nullptr);
    CActorBase* base = static_cast<CActorBase*>(actor);
    bool physical = false;
    // The class name comes from the caller, so the ancestry is checked before the cast to
    // CPhysicsObject below.
    for (const CEntityClassType* t = base ? base->getClassType() : nullptr; t && !physical; t = t->getParent())
        physical = t == &CPhysicsObject::classType;
    if (!physical) {
        // Only an actor created here is deleted.
        if (fresh && actor)
            delete actor;
        PROFILE_EXIT(gTagPhysObjCreateTransient);
        return nullptr;
    }
    CPhysicsObject* chunk = static_cast<CPhysicsObject*>(actor);
    // Clears what a recycled actor kept from its earlier use. The definition is assigned
    // afterwards, and before setup.
    chunk->setDefaults();
    chunk->definitionName = "";
    chunk->definition = def;
    // A recycled actor skips naming and registration; only a new one needs a unique name and a
    // place in the actor list.
    if (fresh) {
        char name[32];
        snprintf(name, sizeof name, "TPO%d", nextTransientID++);
        chunk->setName(name);
        if (gGameBase)
            gGameBase->addActorToList(chunk);
    }
    chunk->setPos(&position, &orientation);
    chunk->setupUngracefully();
    // This flag is what addToTransientRecycler tests, so ordinary objects are not put into the
    // recycler.
    chunk->flags |= kActorFlag_Recyclable;
    if (chunk->body && (BodyIsLocked(chunk->body) || !BodyIsEnabled(chunk->body)))
        chunk->wakeUp();
    // The remote machines mirror it (in a session on its master only).
    gObjectFactory->addPhysicsObject(chunk, transferGeomsFromParentDuringSetup);
    PROFILE_EXIT(gTagPhysObjCreateTransient);
    return chunk;
}

// Gives a new chunk the parent's linear velocity, an outward kick if the parent explodes, and a
// strengthened copy of the hit. Chunks cut off by isolation have no damage record and stop before
// that last step.
void CPhysicsObjectBase::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage)
{
    if (!chunk)
        return;
    chunk->flags |= kActorFlag_BrokenOff;
    if (body && chunk->body) {
        const float* v = BodyGetLinearVel(body);
        BodySetLinearVel(chunk->body, v[0], v[1], v[2]);
    }
    SDamageInfo copy;
    if (damage) {
        copy = *damage;
        // The copy hits harder than the original: three times the velocity here and, further down,
        // a third of the inverse mass, which means three times the mass.
        copy.notify.otherVelocity = copy.notify.otherVelocity * 3.0f;
    }
    const CPhysicsObjectProperties* props = getProperties();
    if (props && (props->flags & CPhysicsObjectPropertiesBase::kFlagExplode)) {
        CVector away = chunk->getFocusPoint() - getFocusPoint();
        // With both focus points in the same place there is no outward direction, so the kick is
        // left out.
        if (away.lengthSq() > 0.0f) {
            const float length = 25.0f + 25.0f * randomUnit();
            away.setLength(length);
            // Scaling by the chunk's mass makes the impulse change its speed by the same 25 to 50
            // whether it is light or heavy.
            chunk->receiveImpulseForce(away * chunk->getMass(), nullptr);
        }
    }
    if (!damage)
        return;
    copy.notify.otherInvEffectiveMass /= 3.0f;
    CVector n = -copy.notify.otherVelocity;
    n.normalize();
    copy.notify.result.normal = n;
    // The geom in the copied context came from the parent's hit, so it is cleared before the
    // context is pointed at the chunk.
    copy.notify.result.context.geom = nullptr;
    copy.notify.result.context.actor = chunk;
    chunk->convertDamageToCollision(copy);
}

void CPhysicsObjectBase::addToTransientRecycler()
{
    if ((flags & kActorFlag_Recyclable) && gGameBase)
        gGameBase->addActorToTransientRecycler(this);
}
