// The seams of the object model: what it asks of the libraries above it.
#pragma once

#include "core/seam.h"
#include "framework/entity.h"

// The text forms of the property types whose values belong to later
// libraries: models, textures and colour curves (the renderer), skinned
// models (the skeletal animation) and actor handles (the actor base), the
// readText_ and writeText_ functions those libraries declare beside the
// types. The actor base installs the table at start-up
// (installActorBaseSeams, actorbase/actorbase_seams.h); reading or
// writing such a property before that is fatal.
struct SPropertyTypeText {
    int (*readActor)(CInStream& in, HActor* value, String& error);
    int (*writeActor)(COutStream& out, const HActor* value, String& error);
    int (*readModelInstance)(CInStream& in, CModelInstance* value, String& error);
    int (*writeModelInstance)(COutStream& out, const CModelInstance* value, String& error);
    int (*readDFMInstance)(CInStream& in, CDeformableModelInstance* value, String& error);
    int (*writeDFMInstance)(COutStream& out, const CDeformableModelInstance* value, String& error);
    int (*readTexture)(CInStream& in, textureStruct* value, String& error);
    int (*writeTexture)(COutStream& out, const textureStruct* value, String& error);
    int (*readKeyFramedARGB)(CInStream& in, CKeyFramedARGB* value, String& error);
    int (*writeKeyFramedARGB)(COutStream& out, const CKeyFramedARGB* value, String& error);
};

extern TSeam<const SPropertyTypeText> gPropertyTypeText;
