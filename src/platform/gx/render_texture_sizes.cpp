/*
 * Defines the single special-texture table, zero-filled before any code runs.
 */
#include "platform/gx/render_texture_sizes.h"

SSpecialTextures gSpecialTextures;
