// Pulling apart two jointed bodies caught on the two sides of a third geom,
// once per main-world substep, before the solver step.
#pragma once

struct phBody;
struct SPhysicsContext;

// Looks at the one-geom bodies listed in the driver's jointedGeomsInContact
// whose joined partner touched the same geom from the opposite side in the
// last step: tilts the normals around a lighter geom between them, or moves
// the lighter jointed structure through the geom (at most one body a call).
void checkJointedBodyCollisions(SPhysicsContext* context);
// The mass of the structure jointed to body, not counting the way back to
// from: FLT_MAX when it hangs on the static world, -1 when the joints lead
// back to root or go deeper than depth. Motor joints do not join.
float findJointedMassRecursive(int depth, phBody* root, phBody* body, phBody* from);
