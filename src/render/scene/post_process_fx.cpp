#include "render/scene/post_process_fx.h"

static CPostProcessFx thePostProcessFx;
CPostProcessFx* gPostProcessFx = &thePostProcessFx;
