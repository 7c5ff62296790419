// Writes ".phys2b" physics object definition files (physics_file.h) from a
// plain description. The disc builder, the tests and the fuzz seeds all
// write through it, so there is one writer of the format.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct SPhysicsFileSource {
    // The mass block: mass, centre, and the symmetric inertia's rows.
    struct SMass {
        float mass = 0.0f;
        float centre[3] = { 0.0f, 0.0f, 0.0f };
        float inertia[9] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    };
    struct SComponent {
        int kind = 0;
        std::string subDefinition;     // a definition written before this one's, or empty
        int anchorMode = 0;
        float maxHitPoints = 0.0f;
        int propertiesIndex = -1;
        int showThreshold = -1;
        int damageLevelCount = 1;
        int gibSetIndex = -1;
        std::vector<int> neighbours;   // at most 27 are readable
    };
    struct SLogicalPart {
        int type = 1;
        int componentIndex = 0;
        int damageLevel = 0;
        SMass mass;
    };
    struct SRenderPart {
        int logicalPart = 0;
        int model = 0;
        int modelRenderPart = 0;       // a part node of the model
    };
    // The 72-byte geom record after the three indices.
    struct SCollisionPart {
        int logicalPart = 0;
        int model = -1;
        int collisionPartHandle = -1;  // a collision-part node of the model (mesh kind 6)
        int type = 1;                  // 1 box, 2 sphere, 3 capsule, 4 cylinder, 6 mesh
        float position[3] = { 0.0f, 0.0f, 0.0f };
        float size[3] = { 1.0f, 1.0f, 1.0f };
        float orientation[9] = { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f };
        int groundType = 0;
        int material = 0;
    };
    struct SDefinition {
        std::string name;
        int propertiesIndex = 0;
        std::vector<SComponent> components;
        std::vector<SLogicalPart> logicalParts;
        std::vector<SRenderPart> renderParts;
        std::vector<SCollisionPart> collisionParts;
        float breakThreshold = 1.0f;
        SMass totalMass;
        int wholeObjectTossValue = 0;
    };
    struct SProperties {
        float firstBaseFloat = 0.0f;
        float gibChance = 0.0f;
        std::string breakSound, breakEffect, slideSound, rollingSound, impactSound, secondEffect;
        float damageThreshold = 1e30f;
        float damageScale = 0.0f;
        float gravityScale = 1.0f;
        int flags = 10;
        float angularDamping = 0.0f;
        float firstDerivedFloat = 0.0f;
        int derivedInt = 0;
        std::string derivedEffect;
        float secondDerivedFloat = 0.0f;
        std::string derivedString;
        float thirdDerivedFloat = -1.0f;
    };
    struct SGib {
        int model = 0;
        int modelPart = 0;
    };

    // The version words; other values make the damaged files of tests.
    int fileVersion = 6;
    int basePropertiesVersion = 2;
    int propertiesVersion = 1;
    std::vector<std::string> models;
    std::vector<std::vector<SGib>> gibSets;
    // In file order: a definition names only those before it; the last is
    // the top-level object a lookup by file name answers.
    std::vector<SDefinition> definitions;
    std::vector<SProperties> properties;
};

// The file's bytes; false with the reason for what the reader could not
// hold (a name of more than 511 characters, more than 27 neighbours).
bool writePhysicsFile(const SPhysicsFileSource& source, std::string& bytes, std::string& error);
// One properties record alone, as the file holds it after its version
// words; false with the reason for a name the reader could not hold.
bool writePhysicsObjectProperties(const SPhysicsFileSource::SProperties& properties, std::string& bytes,
                                  std::string& error);
