#include "animation/dfm_instance.h"

#include "core/text/reader_writer.h"

void CDeformableModelInstance::setModelName(const char* name)
{
    modelName = name ? name : "";
    rebuildMatrices = true;
}

int CRWBase::readText_CDFMInstance(CInStream& in, CDFMInstance* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    value->setModelName(text);
    return 1;
}

int CRWBase::writeText_CDFMInstance(COutStream& out, const CDFMInstance* value, String& err)
{
    return writeText_cstring(out, value ? value->getModelName() : nullptr, err);
}
