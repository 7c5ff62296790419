/*
 * Defines the one global gSpecialTextures object, built by its default constructor.
 */
#include "render/resources/render_texture_sizes.h"

SSpecialTextures gSpecialTextures;
