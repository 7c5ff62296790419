#include "ui/overlay.h"

static COverlay theOverlay;
COverlay* gOverlay = &theOverlay;
