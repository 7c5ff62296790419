#include "world/obsavoid.h"

CObstacleAvoidance gObstacleAvoidance;
