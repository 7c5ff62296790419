// The script machine's view of the joint description (actors/joint_data.h):
// the enumeration "EPhysicsJointType" and the class "SJointData" with its
// constructor, destructor and setPosFromTag, which reads an actor's model
// tag.
#pragma once

class PhysicsJointGlobals {
public:
    // Declares "EPhysicsJointType" and its values.
    static void initClass();
    // Declares "SJointData": the class (48 bytes), "void constructor()",
    // "void destructor()", "bool setPosFromTag(@CActor actor, string
    // tagName)" and its members at their offsets.
    static void initJointDataClass();
};
