#include "actorbase/actorbase_seams.h"

#include "core/text/reader_writer.h"
#include "framework/entity.h"

static const SPropertyTypeText kPropertyTypeText = {
    CRWBase::readText_HActor,
    CRWBase::writeText_HActor,
    CRWBase::readText_CModelInstance,
    CRWBase::writeText_CModelInstance,
    CRWBase::readText_CDFMInstance,
    CRWBase::writeText_CDFMInstance,
    CRWBase::readText_textureStruct,
    CRWBase::writeText_textureStruct,
    CRWBase::readText_CKeyFramedARGB,
    CRWBase::writeText_CKeyFramedARGB,
};

void installActorBaseSeams()
{
    gPropertyTypeText.install(&kPropertyTypeText);
}
