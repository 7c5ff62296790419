// The obstacle avoidance that steers the characters over the navigation
// mesh. So far it keeps the time it has run; the avoidance itself arrives
// with its own work.
#pragma once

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

extern CObstacleAvoidance gObstacleAvoidance;
