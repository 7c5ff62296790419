// A recording back end for the renderer's function table: every slot writes
// one line, its name and its arguments ("setFog(0,0,0,100,1000,1)"), and
// answers 1. Pointers are written as "ptr" or "null", u32 words in hex.
// Binding goes through the renderer's own loadDLL, so the table holds exactly
// what loadDLL stores.
#pragma once

#include <string>
#include <vector>

#include "platform/gx/apidll_table.h"

// Entries for every slot, all recording.
const SAPIDLLEntries& recordingEntries();

// Unbinds the table, makes entries loadDLL's source and binds them, sets
// APImode and forgets what was recorded. entries must last until
// unbindRecordingEntries (a later loadDLL binds them again).
void bindRecordingEntries(const SAPIDLLEntries& entries, int apiMode);
// Unbinds and makes the GX back end's entries loadDLL's source again.
void unbindRecordingEntries();

// The lines of a record, in the order of the calls.
typedef std::vector<std::string> Calls;

// What the slots recorded since the last take; forgets it.
Calls takeRecordedCalls();
// Adds a line to the record (for entries a test writes itself).
void recordCall(const std::string& line);
