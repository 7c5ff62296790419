/*
 * Defines the seam that the actor base fills at start-up.
 */
#include "framework/framework_hooks.h"

TSeam<const SPropertyTypeText> gPropertyTypeText("gPropertyTypeText", "actorbase");
