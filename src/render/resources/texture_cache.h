// The texture cache's life: its slot table made once at start-up, before
// the back end is bound, and dropped at shut-down. Textures themselves are
// loaded and cached with the texture formats.
#pragma once

// Called with the reason when a texture cannot be cached; null for none.
extern void (*gTextureFailHook)(const char* reason);

// Makes the table of cache slots (the game asks for 768).
void initTexture(int cacheSlots);
void killTexture();
// The number of slots made by initTexture; 0 before it and after killTexture.
int getTextureCacheSlotCount();
