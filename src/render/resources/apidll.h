// Binding the renderer to the graphics back end: loadDLL fills the back-end
// function table (platform/gx/apidll_table.h) with the back end's APIDLL entry
// points, unloadDLL empties it, and initAccelerator / killAccelerator start and
// stop the back end around them.
#pragma once

#include "platform/gx/apidll_table.h"

class String;

extern bool isDLLLoaded;         // between loadDLL and unloadDLL
extern int  rendererVideoCard;   // handed to APIDLLinitCard
extern int  gWindowedMode;       // handed to APIDLLinitCard
// The back end loadDLL binds: the GX back end's entries (tests point it at
// recorders).
extern const SAPIDLLEntries* gAPIDLLEntries;

// Forgets the texture cache's bindings, then fills the table: 60 slots with
// the back end's implementations and 27 with entries that only print that
// they are not implemented; the other 18 stay null. Answers 1; error is not
// touched.
int  loadDLL(String& error);
// Clears isDLLLoaded and APImode and empties every slot but
// pAPIDLLdrawSpriteFloat.
void unloadDLL();
// Binds and starts the back end for the window (null: the last one given);
// 0 with the back end's reason in error.
int  initAccelerator(void* window, String& error);
// Stops the back end and unbinds the table.
void killAccelerator();
