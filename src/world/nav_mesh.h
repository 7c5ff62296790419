// The level's navigation mesh and the obstacle avoidance that steers the
// characters over it.
#pragma once

class CNavMesh {
public:
    // Starts the mesh's state again; the mesh itself stays.
    void reset() {}
    // Drops the mesh (at every level unload).
    void empty() { cellCount = 0; }
    int getCellCount() const { return cellCount; }

private:
    int cellCount = 0;
};

class CObstacleAvoidance {
public:
    // Forgets every obstacle and agent and the time they ran.
    void reset() { elapsed = 0.0f; }
    // Advances by dt seconds.
    void process(float dt) { elapsed += dt; }
    float getElapsed() const { return elapsed; }

private:
    float elapsed = 0.0f;
};

extern CNavMesh gNavMesh;
extern CObstacleAvoidance gObstacleAvoidance;
