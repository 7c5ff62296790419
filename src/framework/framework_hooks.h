// The seams of the object model: what it asks of the libraries above it.
#pragma once

#include "core/seam.h"
#include "framework/entity.h"

// The text forms of the property types whose values belong to later
// libraries: models, textures and colour curves (the renderer), skinned
// models (the skeletal animation) and actor handles (the actor base), the
// readText_ and writeText_ functions those libraries declare beside the
// types. The object model knows such a value only as the property's
// storage: an actor handle is an entity handle, and the others are the
// bytes of a CModelInstance, a CDeformableModelInstance, a textureStruct or
// a CKeyFramedARGB, as the property's data type says. The actor base
// installs the table at start-up (installActorBaseSeams,
// actorbase/actorbase_seams.h); reading or writing such a property before
// that is fatal.
struct SPropertyTypeText {
    int (*readActor)(CInStream& in, CEntityHandleBase* value, String& error);
    int (*writeActor)(COutStream& out, const CEntityHandleBase* value, String& error);
    int (*readModelInstance)(CInStream& in, void* value, String& error);
    int (*writeModelInstance)(COutStream& out, const void* value, String& error);
    int (*readDFMInstance)(CInStream& in, void* value, String& error);
    int (*writeDFMInstance)(COutStream& out, const void* value, String& error);
    int (*readTexture)(CInStream& in, void* value, String& error);
    int (*writeTexture)(COutStream& out, const void* value, String& error);
    int (*readKeyFramedARGB)(CInStream& in, void* value, String& error);
    int (*writeKeyFramedARGB)(COutStream& out, const void* value, String& error);
};

extern TSeam<const SPropertyTypeText> gPropertyTypeText;
