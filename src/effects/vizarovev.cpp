#include "effects/vizarovev.h"

bool CVizarovev::initialised;

void CVizarovev::init()
{
    initialised = true;
}

void CVizarovev::kill()
{
    initialised = false;
}

bool CVizarovev::isInitialised()
{
    return initialised;
}
