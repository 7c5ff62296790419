// Files built into the program. This system has none.
#pragma once

class CInStreamMemory;

// Always false, with a message on the debug output.
bool getEmbeddedFile(const char* name, CInStreamMemory* out);
