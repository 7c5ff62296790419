// What a collision query asks of an actor it meets, leaves out or is made
// for. The query record names actors only through this interface, which the
// actor base implements; code that needs the actor itself converts back
// where the actor's class is known.
#pragma once

class ICollisionActor {
public:
    // False when the actor takes no part in collision queries.
    virtual bool collidesWithQueries() const = 0;
    // Whether the actor's class matches the class-type expression (names
    // joined by "|").
    virtual bool isOfClassType(const char* expression) const = 0;

protected:
    ~ICollisionActor() = default;
};
