// The world step: one fixed step of a world's awake bodies.
//
// It wakes the sleeping bodies that joints tie to awake ones, groups the
// awake bodies into islands over their joints and the step's contact
// groups, solves every island at once with one iterative solver
// (qstep.h), then marks the moved geoms for the broad phase, keeps each
// body's contact groups as the last step's, and puts to sleep every island
// that has stayed at rest (below 1 unit/s and 1 rad/s) for as long as its
// most recently disturbed body's timer said (at most a second).
//
// A body that a joint or contact reaches but that is asleep or locked when
// the islands are gathered is static ground for the step.
#pragma once

struct phWorld;

// Advances the world by step seconds. The last argument is not used.
void WorldStepIterative(phWorld* world, float step, int unused);
// Wake pass, island search and solve; then postSolverStep.
void processBodiesAndJoints(phWorld* world, float step);
// Marks the moved geoms, rotates the contact-group lists and sleeps the
// islands at rest.
void postSolverStep(phWorld* world, float step);
