/*
 * Defines the switches with their starting values: the three map flags are ints that start at 1,
 * the rest bools that start true.
 */
#include "render/scene/render_switches.h"

int gDiffuseMapFlag = 1;
int gSpecMapFlag = 1;
int gBumpMapFlag = 1;
bool gRenderSet = true;
bool gRenderActors = true;
bool gRenderOpaqueSet = true;
bool gRenderTransparentSet = true;
bool gRenderLightMappedSetGeometry = true;
bool gRenderVertexLitSetGeometry = true;
bool gRenderDynamicLightsOnSetGeometry = true;
bool gRenderSetShadows = true;
bool gRenderActorShadows = true;
bool gRenderGlobalWater = true;
bool gRenderPostProcessFX = true;
