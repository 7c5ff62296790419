// PENDING: replaced by the texture cache's side once it lands.
#include "render/resources/font.h"
#include "core/memory/gtfo.h"
#include "core/text/woxstring.h"
bool CBitFont::cache(String& error, CStrList&) { if (!glyphs) return true; error = "no texture cache"; return false; }
bool CBitFont::isCached() const { return false; }
void CBitFont::selectTexture(int page, int) { GTFO("CBitFont::selectTexture called with invalid index %d", page); }
void CBitFont::drawBatch() {}
