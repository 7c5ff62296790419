// The title-safe area of the renderer's window, in pixels: 95 % of its width
// and 84 % of its height, centred. The game base's getSafeArea* answer these;
// the HUDs, the menus and the debug texts lay themselves out in it.
#pragma once

int getSafeAreaSizeX();
int getSafeAreaSizeY();
int getSafeAreaBorderX();
int getSafeAreaBorderY();
