// The disc-error handling behind the platform's disc reads.
#pragma once

// Handles a drive or command status met during a read: waits while the
// drive reports the problem. True when the caller must start its read again
// (the disc was changed).
bool checkDVDStatusCode(int status);
