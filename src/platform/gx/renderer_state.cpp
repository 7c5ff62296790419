/*
 * Defines the seam that the wrappers in renderer_state.h call through.
 */
#include "platform/gx/renderer_state.h"

TSeam<const SRendererCalls> gRendererCalls("gRendererCalls", "render");
