#include "platform/gx/apidll_table.h"

// Every slot null until the renderer binds the back end.
#define APIDLL_DEFINE_SLOT(result, name, params) result(*pAPIDLL##name) params;
APIDLL_SLOTS(APIDLL_DEFINE_SLOT)
#undef APIDLL_DEFINE_SLOT

int APImode;
int PIXX = 640;
int PIXY = 480;
