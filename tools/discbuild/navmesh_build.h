// The disc builder's walkable-mesh converter: a glTF scene under a level
// set's folder ("sets/NAME.gltf") is the level's walkable surface and
// becomes its navigation data "sets\NAME.nav": the version word 62, then
// the navigation block (world/navmesh.h, written by
// world/navmesh_writer.h).
//
// Every node with a mesh is a part of the mesh, named after the node (nodes
// of one name are one part); its extras may give "terrain" (the terrain
// mask: land 1, air 2, sea 4; 3 by default) and "altitude" (how far above
// the floor flying movers may go; 10 by default). Each face is a convex
// polygon of at most 12 corners: a triangle-fan primitive is one face of
// all its corners, a triangle primitive one face per triangle. Corners at
// one place (to 1/10000) are one corner, so faces that meet along an edge
// are neighbours there. z is mirrored as for models: the engine's space is
// left-handed. The reference points stand at the faces' centroids, and the
// clearances of the shared edges are measured on the mesh as built.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

// The navigation data of a walkable glTF file (the version word, then the
// block); false with the reason.
bool convertWalkableGltf(const std::string& path, std::vector<u8>& nav, std::string& error);

// The disc builder's converter for glTF files: under sets/ a walkable
// surface (renamed to ".nav"), elsewhere a model (model_build.h).
bool buildGltfSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
