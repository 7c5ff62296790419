// The renderer's developer switches: what the views draw. All on unless a
// developer turns them off in the tweak table.
#pragma once

extern int gDiffuseMapFlag;
extern int gSpecMapFlag;
extern int gBumpMapFlag;
extern bool gRenderSet;
extern bool gRenderActors;
extern bool gRenderOpaqueSet;
extern bool gRenderTransparentSet;
extern bool gRenderLightMappedSetGeometry;
extern bool gRenderVertexLitSetGeometry;
extern bool gRenderDynamicLightsOnSetGeometry;
extern bool gRenderSetShadows;
extern bool gRenderActorShadows;
extern bool gRenderGlobalWater;
extern bool gRenderPostProcessFX;
