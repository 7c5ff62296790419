/*
 * Defines the one special textures object that other code shares.
 */
#include "render/resources/specialtex.h"

SSpecialTextures gSpecialTextures;
