// A one-dimensional damped spring: a displacement and a velocity give a
// force. calibrate tunes it so that a mass pulled by an acceleration comes
// to rest halfway into a height, damped at a ratio of critical damping.
// Floating boxes push themselves out of the water with it.
#pragma once

class CSpring {
public:
    CSpring();

    // With a maximum displacement above 0 the displacement is held to
    // 0 .. maximum (the last displacement keeps the value given). The
    // damping never pulls: when it would make the force negative the spring
    // term alone is the answer.
    float calculateForce(float displacement, float velocity);
    // Stiffness mass·ω², damping −2·ratio·mass·ω, where ω makes the rest
    // point height/2 for the acceleration. A height of 0 or an acceleration
    // that is not above 0 leaves both 0.
    void calibrate(float mass, float acceleration, float dampingRatio, float height);

    float stiffness;
    float damping;
    float height;
    float dampingRatio;
    float maxDisplacement;
    float lastDisplacement;
    float lastVelocity;
};
