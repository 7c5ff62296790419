/*
 * Defines the single shared CNavMesh and CObstacleAvoidance objects, both starting at zero.
 */
#include "world/nav_mesh.h"

CNavMesh gNavMesh;
CObstacleAvoidance gObstacleAvoidance;
