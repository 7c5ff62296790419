/*
 * Keeps the pool's free count: 300 after init, 0 after kill.
 */
#include "framework/chunk_list.h"

int CChunkManager::freePieces;

void CChunkManager::init()
{
    freePieces = kPoolSize;
}

void CChunkManager::reset()
{
}

void CChunkManager::kill()
{
    freePieces = 0;
}

int CChunkManager::getFreePieceCount()
{
    return freePieces;
}
