// Debris: when a physics object breaks, pieces of its model fly off. A
// chunk list belongs to one model and holds the pieces of that model now
// alive, newest first; each piece comes from one fixed pool of 300 shared
// by every list and is also handed to the level, which moves and draws it.
// The chunk manager owns the pool and the registry of all lists, ages the
// pieces each frame and returns expired ones to the pool. Nothing is
// allocated after init: pieces move between the pool and the lists by
// relinking.
//
// The pool and the lists are intrusive and doubly linked through "link",
// the address of the pointer that points to the element, so an element
// leaves its list in constant time.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "physics/world/gib_chunk_list.h"

class CModel;

// One debris piece.
class CModelChunk {
public:
    s32 part = -1;                       // the model part; -1 until first used
    CVector position{ 0.0f, 0.0f, 0.0f };
    CEulerAngles orientation{ 0.0f, 0.0f, 0.0f };
    float life = 0.0f;                   // seconds left
    CModelChunk* next = nullptr;
    CModelChunk** link = nullptr;

    // Into the list whose head is *head, at its front.
    void linkAtHead(CModelChunk** head);
    void unlink();
};

// A gib model's debris list is one of these (physics' CGibChunkList).
class CChunkList final : public CGibChunkList {
public:
    // Empty, with no model; the list enters the registry at its head.
    CChunkList();
    // Every piece back to the pool; the list leaves the registry.
    ~CChunkList() override;

    void setup(const CModel* model) { this->model = model; }
    // A new piece of the part, handed to the level with the velocity and
    // the part's size; false when the list has no model or the pool is empty
    // (then "CHUNK LIST FULL!!!" at most once a second).
    bool addChunk(int part, const CVector& position, const CEulerAngles& orientation, const CVector& velocity,
                  float life);
    // Every piece back to the pool.
    void returnChunksToPool();
    // Ages the pieces by dt; those whose life is over go back to the pool.
    void processChunks(float dt);

    const CModel* getModel() const { return model; }
    CModelChunk* getFirstChunk() const { return chunks; }
    int getChunkCount() const;
    CChunkList* getNextList() const { return nextList; }
    const CVector& getBoundsCentre() const { return boundsCentre; }
    float getBoundsRadius() const { return boundsRadius; }

private:
    friend class CChunkManager;

    const CModel* model = nullptr;
    CVector boundsCentre{ 0.0f, 0.0f, 0.0f };
    float boundsRadius = 1.0f;
    CModelChunk* chunks = nullptr;
    CChunkList* nextList = nullptr;
    CChunkList** link = nullptr;

    CChunkList(const CChunkList&) = delete;
    CChunkList& operator=(const CChunkList&) = delete;
};

class CChunkManager {
public:
    enum { kPoolSize = 300 };

    // Empties the registry and the pool, then makes the pool's 300 pieces
    // (fatal "CChunkList::initChunkPool - out of memory" when it can't).
    static void init();
    // Returns the pieces of every list to the pool.
    static void reset();
    // Returns every piece to the pool, then deletes them all.
    static void kill();
    // Ages every piece by dt seconds.
    static void process(float dt);

    static int getFreePieceCount();
    static CChunkList* getFirstList() { return chunkListsHead; }
    static CModelChunk* getFirstFreePiece() { return freeListHead; }

private:
    friend class CChunkList;
    static CChunkList* chunkListsHead;
    static CModelChunk* freeListHead;
};
