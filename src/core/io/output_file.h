// Files written by the program: names are relative to the program's output
// place and never leave it.
#pragma once

void* osFileOpen(const char* name, const char* mode);   // null on failure
int   osFileSeek(void* file, int offset);               // from the start; 0 on success
int   osFileWrite(void* file, const void* data, int size);  // bytes written
int   osFileRead(void* file, void* data, int size);         // bytes read (a file opened "rb")
void  osFileClose(void* file);
