// The engine heaps against the C library's allocator, replaying the engine's
// own heap operations (heap_trace.txt: start-up, disc mount, the logo film,
// the front end and a level load) at 500, 2000 and 8000 live blocks.
//
// The replay runs the trace pass after pass, each pass with blocks of its
// own. A block the trace releases is released where the trace releases it.
// Of the blocks the trace keeps, a buffer (64 KB and more) is released at the
// end of its pass, and an object stays live in later passes: whenever more
// objects are live than the count asked for, one of them, picked by a fixed
// pseudo-random sequence, is released. Setting up fills the heap to the count;
// each timed iteration is one pass. Requests of 32 MB and more (the
// start-up's largest-block search) are left out: the C library maps them
// apart whatever its tunables, which would time the system's mapping.
//
// The C library runs in a steady state: it neither trims its heap nor maps
// blocks apart below 32 MB, so it takes no page faults once set up, as the
// engine heaps, laid over the console's arenas, never do.

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/memory/woxiheap.h"
#include "ratio.h"

namespace {

const int kLeftOut = 32 << 20;
const int kBufferSize = 65536;

struct SOp {
    char kind;    // 'a' allocate, 'f' free, 'r' reallocate
    int id;       // the block
    int newId;    // 'r': the moved block
    int size;
    int alignment;
};

struct STrace {
    std::vector<SOp> ops;
    std::vector<bool> kept;   // by id: the trace never releases the block
    int ids = 0;
};

STrace loadTrace()
{
    STrace t;
    FILE* f = fopen(RUVU_HEAP_TRACE, "r");
    if (!f) {
        fprintf(stderr, "can't read %s\n", RUVU_HEAP_TRACE);
        exit(1);
    }
    std::vector<bool> leftOut;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        SOp op = {};
        op.kind = line[0];
        bool ok = (op.kind == 'a' && sscanf(line + 1, "%d %d %d", &op.id, &op.size, &op.alignment) == 3) ||
                  (op.kind == 'f' && sscanf(line + 1, "%d", &op.id) == 1) ||
                  (op.kind == 'r' && sscanf(line + 1, "%d %d %d", &op.id, &op.newId, &op.size) == 3);
        if (!ok)
            continue;   // comments
        int highest = op.id > op.newId ? op.id : op.newId;
        if (highest >= t.ids) {
            t.ids = highest + 1;
            t.kept.resize(t.ids, false);
            leftOut.resize(t.ids, false);
        }
        if (op.kind == 'a' && op.size >= kLeftOut) {
            leftOut[op.id] = true;
            continue;
        }
        if (leftOut[op.id])
            continue;
        t.ops.push_back(op);
        t.kept[op.kind == 'r' ? op.newId : op.id] = op.kind != 'f';
        if (op.kind != 'a')
            t.kept[op.id] = false;
    }
    fclose(f);
    return t;
}

const STrace& trace()
{
    static const STrace t = loadTrace();
    return t;
}

struct SLibc {
    static void* alloc(int alignment, int size)
    {
        return alignment > 16 ? memalign(alignment, size) : malloc(size);
    }
    static void* realloc(void* p, int size) { return ::realloc(p, size); }
    static void release(void* p) { free(p); }
};

struct SEngine {
    static void* alloc(int alignment, int size) { return ourMemAlign(alignment, size); }
    static void* realloc(void* p, int size) { return ourRealloc(p, size); }
    static void release(void* p) { ourFree(p); }
};

template <typename A>
class CReplay {
public:
    explicit CReplay(int liveObjects) : limit(liveObjects), blocks(trace().ids, nullptr), seed(12345)
    {
        objects.reserve(liveObjects + trace().ids);
    }
    ~CReplay()
    {
        for (void* p : objects)
            A::release(p);
    }

    void pass()
    {
        const STrace& t = trace();
        for (const SOp& op : t.ops) {
            switch (op.kind) {
            case 'a':
                blocks[op.id] = A::alloc(op.alignment, op.size);
                check(blocks[op.id]);
                keep(op.id, op.size);
                break;
            case 'r':
                blocks[op.newId] = A::realloc(blocks[op.id], op.size);
                check(blocks[op.newId]);
                blocks[op.id] = nullptr;
                keep(op.newId, op.size);
                break;
            default:
                A::release(blocks[op.id]);
                blocks[op.id] = nullptr;
                break;
            }
        }
        for (int id = 0; id < t.ids; id++) {
            if (blocks[id]) {
                A::release(blocks[id]);   // the pass's buffers
                blocks[id] = nullptr;
            }
        }
    }
    int liveObjects() const { return (int)objects.size(); }

private:
    static void check(void* p)
    {
        if (!p) {
            fprintf(stderr, "the replay ran out of memory\n");
            exit(1);
        }
    }
    // An object the trace keeps joins the live objects; past the limit one
    // of them goes.
    void keep(int id, int size)
    {
        if (!trace().kept[id] || size >= kBufferSize)
            return;
        objects.push_back(blocks[id]);
        blocks[id] = nullptr;
        if ((int)objects.size() <= limit)
            return;
        seed = seed * 1103515245 + 12345;
        size_t victim = (seed >> 8) % objects.size();
        A::release(objects[victim]);
        objects[victim] = objects.back();
        objects.pop_back();
    }

    int limit;
    std::vector<void*> blocks;    // this pass's blocks by id
    std::vector<void*> objects;   // objects kept from earlier passes
    unsigned seed;
};

template <typename A>
void runReplay(benchmark::State& state)
{
    int live = (int)state.range(0);
    CReplay<A> replay(live);
    while (replay.liveObjects() < live)
        replay.pass();
    for (int i = 0; i < 4 * live / 100 + 10; i++)
        replay.pass();   // into the steady state
    for (auto _ : state)
        replay.pass();
    state.SetItemsProcessed(state.iterations() * (int64_t)trace().ops.size());
}

void BM_engine_heap(benchmark::State& state) { runReplay<SEngine>(state); }
void BM_libc_malloc(benchmark::State& state) { runReplay<SLibc>(state); }

} // namespace

BENCHMARK(BM_engine_heap)->Arg(500)->Arg(2000)->Arg(8000);
BENCHMARK(BM_libc_malloc)->Arg(500)->Arg(2000)->Arg(8000);

int main(int argc, char** argv)
{
    // The C library keeps what it took and serves every request from its heap.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, kLeftOut);
    mallopt(M_TOP_PAD, 16 << 20);
    printf("Trace: %d operations a pass (%s)\n\n", (int)trace().ops.size(), RUVU_HEAP_TRACE);
    return runWithRatios(argc, argv,
                         { { "BM_engine_heap/500", "BM_libc_malloc/500" },
                           { "BM_engine_heap/2000", "BM_libc_malloc/2000" },
                           { "BM_engine_heap/8000", "BM_libc_malloc/8000" } });
}
