#include "render/resources/model_instance.h"

#include "core/text/reader_writer.h"

void CModelInstance::setModelName(const char* name)
{
    modelName = name ? name : "";
}

int CRWBase::readText_CModelInstance(CInStream& in, CModelInstance* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    value->setModelName(text);
    return 1;
}

int CRWBase::writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& err)
{
    return writeText_cstring(out, value ? value->getModelName() : nullptr, err);
}
