// The debris pieces that fly off breaking physics objects come from one
// fixed pool, which the chunk manager makes at start-up and frees at
// shut-down. The lists of live pieces arrive with the breakable objects.
#pragma once

class CChunkManager {
public:
    enum { kPoolSize = 300 };

    // Empties the pool and makes its 300 pieces.
    static void init();
    // Returns every live piece to the pool.
    static void reset();
    // Returns every piece and frees the pool.
    static void kill();
    static int getFreePieceCount();

private:
    static int freePieces;
};
