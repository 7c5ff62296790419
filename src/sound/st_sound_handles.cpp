#include "sound/st_sound_handles.h"

#include "sound/st_sample.h"
#include "sound/st_sample_cache.h"

// ---- Samples --------------------------------------------------------------------------

bool HSample::isValid(int i)
{
    return i >= 0 && i < CSampleCache::kMaxSamples;
}

void HSample::addReference() const
{
    if (CSample* s = dereference())
        s->addReference();
}

void HSample::removeReference() const
{
    if (CSample* s = dereference())
        s->removeReference();
}

HSample& HSample::operator=(int i)
{
    if (i == index)
        return *this;
    removeReference();
    index = i;
    addReference();
    return *this;
}

void HSample::release()
{
    if (index == kInvalidHandle)
        return;
    removeReference();
    index = kInvalidHandle;
}

CSample* HSample::dereference() const
{
    return isValid(index) ? gSampleCache->getSample(index) : nullptr;
}

const char* HSample::getName() const
{
    const CSample* s = dereference();
    return s ? (const char*)s->name : nullptr;
}

float HSample::getLengthInSeconds() const
{
    const CSample* s = dereference();
    return s ? s->samplesToSeconds(s->sampleCount) : -1.0f;
}
