/*
 * Turns a displacement and a velocity into a force through two coefficients, which calibrate
 * derives from a mass, an acceleration and a height.
 */
#include "physics/world/spring.h"

#include <math.h>

CSpring::CSpring()
    : stiffness(0.0f), damping(0.0f), height(0.0f), dampingRatio(0.0f), maxDisplacement(0.0f),
      lastDisplacement(0.0f), lastVelocity(0.0f)
{
}

float CSpring::calculateForce(float displacement, float velocity)
{
    float x = displacement;
    if (maxDisplacement > 0.0f) {
        if (x < 0.0f)
            x = 0.0f;
        if (x > maxDisplacement)
            x = maxDisplacement;
    }
    const float spring = stiffness * x;
    const float total = spring + damping * velocity;
    lastDisplacement = displacement;
    lastVelocity = velocity;
    // Without a maximum, a negative displacement is not clamped, so the spring term returned here
    // can itself be negative.
    return total < 0.0f ? spring : total;
}

void CSpring::calibrate(float mass, float acceleration, float ratio, float newHeight)
{
    height = newHeight;
    dampingRatio = ratio;
    const float rest = newHeight * 0.5f;
    float frequency = 0.0f;
    if (rest != 0.0f) {
        // 4π²: the rest point's ω² = acceleration / rest.
        const float t = acceleration / (39.47842f * rest);
        if (t > 0.0f)
            frequency = sqrtf(t);
    }
    // Mass 2, acceleration 10, height 1 and ratio 0.5 give ω² = 20, stiffness 40 and damping about
    // −8.94. At the rest point 0.5 the spring gives 20, which balances 2 · 10.
    const float omega = 6.2831855f * frequency;
    stiffness = mass * omega * omega;
    damping = -(omega * (2.0f * ratio * mass));
}
