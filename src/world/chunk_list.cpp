/*
 * Moves debris pieces between a shared free list and the lists of the models they broke from.
 * Adding takes the head of the free list, fills it in and hands it to the level; ageing or
 * clearing a list links the piece back. A piece must be unlinked before it is linked elsewhere,
 * since one pair of pointers serves both kinds of list. init must run before any piece can be
 * added, and kill gathers all registered lists' pieces before deleting them.
 */
#include "world/chunk_list.h"

#include <new>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "platform/system.h"
#include "render/resources/model.h"
#include "world/portal_set.h"

CChunkList* CChunkManager::chunkListsHead;
CModelChunk* CChunkManager::freeListHead;

namespace {

ProfileTag gTagProcessChunks("CChunkList_processChunks");


// "CHUNK LIST FULL!!!" comes at most once a second: the wait starts at the
// first refused piece.
bool gFullTiming;
u32 gFullLastPrint;

// The first refusal only starts the clock, and a later one prints once a full second has gone by.
// The signed difference survives a wrap of the counter: from 0xFFFFFFFB to 5 is 10. A negative one
// means the clock went back, so the wait restarts.
void noteListFull()
{
    const u32 now = getTime();
    if (!gFullTiming) {
        gFullTiming = true;
        gFullLastPrint = now;
        return;
    }
    const s32 elapsed = (s32)(now - gFullLastPrint);
    if (elapsed < 0) {
        gFullLastPrint = now;
    } else if (elapsed >= (s32)kClockUnitsPerSecond) {
        debugPrint("CHUNK LIST FULL!!!\n");
        gFullLastPrint = now;
    }
}

} // namespace

// ---- Pieces --------------------------------------------------------------------------------

void CModelChunk::linkAtHead(CModelChunk** head)
{
    // The piece must be in no list here, because both of its pointers are overwritten.
    next = *head;
    if (next)
        next->link = &next;
    *head = this;
    link = head;
}

void CModelChunk::unlink()
{
    // A null link marks a piece that is in no list, so unlinking twice does no harm.
    if (!link)
        return;
    *link = next;
    if (next)
        next->link = link;
    next = nullptr;
    link = nullptr;
}

// ---- Lists ---------------------------------------------------------------------------------

CChunkList::CChunkList()
{
    nextList = CChunkManager::chunkListsHead;
    if (nextList)
        nextList->link = &nextList;
    CChunkManager::chunkListsHead = this;
    link = &CChunkManager::chunkListsHead;
}

CChunkList::~CChunkList()
{
    returnChunksToPool();
    // link is null when init has already dropped this list from the registry; then there is
    // nothing to leave.
    if (link) {
        *link = nextList;
        if (nextList)
            nextList->link = link;
    }
}

int CChunkList::getChunkCount() const
{
    int n = 0;
    for (const CModelChunk* c = chunks; c; c = c->next)
        n++;
    return n;
}

void CChunkList::returnChunksToPool()
{
    // unlink moves chunks on to the next piece, which is what ends the loop.
    while (CModelChunk* c = chunks) {
        c->unlink();
        c->linkAtHead(&CChunkManager::freeListHead);
    }
}

bool CChunkList::addChunk(int part, const CVector& position, const CEulerAngles& orientation,
                          const CVector& velocity, float life)
{
    if (!model)
        return false;
    CModelChunk* c = CChunkManager::freeListHead;
    if (!c) {
        noteListFull();
        return false;
    }
    c->unlink();
    c->part = part;
    c->position = position;
    c->orientation = orientation;
    c->life = life;
    // A part the model does not have (a level naming the wrong model) is a
    // piece without size rather than a read past the model's parts.
    CVector size(0.0f, 0.0f, 0.0f);
    // Collision parts are numbered after the model's own: with 5 parts and 2 collision parts, 0 to
    // 6 are valid.
    if (part >= 0 && part < model->parts.n() + model->collisionPartCount) {
        const CBoundingBox3D& box = model->getPartBoundingBox(part);
        size = box.max - box.min;
    }
    gPortalSet->createChunkFromModel(c, position, orientation, velocity, size);
    // Only a piece entering an empty list sets the bounds; later ones do not widen them. The
    // radius is the longest whole side of the part's box, so 2 by 4 by 1 gives 4.
    if (!chunks) {
        boundsCentre = position;
        boundsRadius = size.x > size.y ? size.x : size.y;
        if (size.z > boundsRadius)
            boundsRadius = size.z;
    }
    c->linkAtHead(&chunks);
    return true;
}

void CChunkList::processChunks(float dt)
{
    PROFILE_ENTER(gTagProcessChunks);
    CModelChunk* c = chunks;
    while (c) {
        // Read before relinking, which points c->next into the free list and would lead the walk
        // astray.
        CModelChunk* following = c->next;
        c->life -= dt;
        if (c->life <= 0.0f) {
            c->unlink();
            c->linkAtHead(&CChunkManager::freeListHead);
        }
        c = following;
    }
    PROFILE_EXIT(gTagProcessChunks);
}

// ---- The manager ----------------------------------------------------------------------------

void CChunkManager::init()
{
    // Lists made before (static ones) leave the registry; their pieces are
    // forgotten with the pool they came from.
    while (CChunkList* list = chunkListsHead) {
        // With its pointers nulled, a dropped list's destructor does not touch the registry. reset
        // and process no longer reach that list.
        chunkListsHead = list->nextList;
        list->chunks = nullptr;
        list->nextList = nullptr;
        list->link = nullptr;
    }
    kill();
    gFullTiming = false;
    for (int i = 0; i < kPoolSize; i++) {
        CModelChunk* c = new (std::nothrow) CModelChunk;
        if (!c)
            GTFO("CChunkList::initChunkPool - out of memory");
        c->linkAtHead(&freeListHead);
    }
}

void CChunkManager::reset()
{
    for (CChunkList* list = chunkListsHead; list; list = list->nextList)
        list->returnChunksToPool();
}

void CChunkManager::kill()
{
    // Pieces still held by lists go back first, so they are deleted too and no registered list
    // keeps a pointer to freed memory.
    reset();
    while (CModelChunk* c = freeListHead) {
        c->unlink();
        delete c;
    }
}

void CChunkManager::process(float dt)
{
    for (CChunkList* list = chunkListsHead; list; list = list->nextList)
        if (list->chunks)
            list->processChunks(dt);
}

int CChunkManager::getFreePieceCount()
{
    int n = 0;
    for (const CModelChunk* c = freeListHead; c; c = c->next)
        n++;
    return n;
}
