// The text formats: walking a level's block and property text against a
// plain line splitter over the same bytes (what any reader must at least
// do), and the message table's lookup against std::map.

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/newmsg.h"
#include "core/text/reader_writer.h"
#include "ratio.h"

namespace {

// 500 actors of 10 properties, as the writer puts them out.
const std::string& levelText()
{
    // Built on the first call and kept; both walkers take it before their loops, so they read the
    // same bytes and the writing isn't timed.
    static std::string text;
    if (!text.empty())
        return text;
    COutStreamMemory out;
    {
        // The inner scope destroys the writer before the buffer is taken, so whatever its
        // destructor may still put out is included.
        CWriter w(out);
        DynamicString err;
        w.beginBlock("actors", err);
        for (int a = 0; a < 500; a++) {
            w.beginBlock("actor", err);
            for (int p = 0; p < 10; p++) {
                char name[16], value[64];
                snprintf(name, sizeof name, "prop%d", p);
                // Actor 3's prop2 gets "3.5, 2, -5.25".
                snprintf(value, sizeof value, "%d.5, %d, -%d.25", a, p, a + p);
                COutStream* s = w.beginProperty(name, err);
                s->printf("%s", value);
                w.endProperty(err);
            }
            w.endBlock(err);
        }
        w.endBlock(err);
    }
    // The length is passed because the buffer isn't assumed to end in a zero.
    text.assign((const char*)out.getBuffer(), out.getSize());
    return text;
}

void BM_blocktext_walk(benchmark::State& state)
{
    const std::string& text = levelText();
    for (auto _ : state) {
        CInStreamMemory in(text.data(), (int)text.size());
        CReader r(in);
        DynamicString err, tag;
        int values = 0;
        for (;;) {
            // Peeking tells which call must come next; each branch then takes that tag so that the
            // walk moves on. Any other kind ends it.
            int kind = r.peek(tag, err);
            if (kind == eRWTagBlockStart) {
                r.beginBlock(nullptr, err);
            } else if (kind == eRWTagBlockEnd) {
                r.endBlock(err);
            } else if (kind == eRWTagProperty) {
                CInStream* v = r.beginProperty(err);
                // Just the first character of the value is read, '3' for "3.5, 2, -5.25";
                // endProperty is called with the rest unread, so getting past it is part of the
                // time.
                values += v->getChar();
                r.endProperty(err);
            } else {
                break;
            }
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}

void BM_sscanf_lines(benchmark::State& state)
{
    const std::string& text = levelText();
    for (auto _ : state) {
        int values = 0;
        const char* p = text.c_str();
        char name[2048], value[2048];
        while (*p) {
            // The walk goes newline by newline; text after the last newline would not be counted.
            const char* end = strchr(p, '\n');
            if (!end)
                break;
            // The copy ends at the line's end. Without it, the blanks in the sscanf format could
            // match a newline and take in the following line.
            std::string line(p, end - p);
            // "prop2 = 3.5, 2, -5.25" splits into the name "prop2" and the rest as the value.
            // Lines without both parts return less than 2 and add nothing. The limit of 2047
            // leaves room for the closing zero.
            if (sscanf(line.c_str(), " %2047[^ =] = %2047[^\n]", name, value) == 2)
                values += value[0];
            p = end + 1;
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}

// Filled once by loadTable, which takes a non-empty list to mean that the table is loaded.
std::vector<std::string> gKeys;

void loadTable()
{
    if (!gKeys.empty())
        return;
    std::vector<std::string> texts;
    for (int i = 0; i < kMaxMessages; i++) {
        // The factor scatters the numbers, so the keys aren't in sorted order: 12 gives 95028 and
        // 13 gives 2947. It shares no divisor with 100000, so keys don't repeat below 100000
        // messages.
        gKeys.push_back("Message key number " + std::to_string(i * 7919 % 100000));
        texts.push_back("Text " + std::to_string(i));
    }
    // Pointers are taken only after both lists are full, since a growing vector moves its strings
    // and would leave earlier pointers dangling.
    std::vector<const char*> k, t;
    for (int i = 0; i < kMaxMessages; i++) {
        k.push_back(gKeys[i].c_str());
        t.push_back(texts[i].c_str());
    }
    COutStreamMemory out;
    DynamicString err;
    writeMessageTable(out, k.data(), t.data(), kMaxMessages, 0, "", err);
    CInStreamMemory in(out.getBuffer(), out.getSize());
    killMessageTable();
    readMessageTable(in, out.getSize(), "bench", err);
}

void BM_messageLookup(benchmark::State& state)
{
    loadTable();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(messageLookup(gKeys[i].c_str()));
        // Goes round the keys the table was written from, so the lookups are for keys that were
        // put in.
        i = (i + 1) % gKeys.size();
    }
}

void BM_std_map_find(benchmark::State& state)
{
    loadTable();
    std::map<std::string, std::string> table;
    // The map gets its texts through the table itself, so both sides hold the same pairs.
    for (const std::string& key : gKeys)
        table[key] = messageLookup(key.c_str());
    size_t i = 0;
    for (auto _ : state) {
        // The key is already a std::string, so no temporary is made inside the timing.
        benchmark::DoNotOptimize(table.find(gKeys[i]));
        i = (i + 1) % gKeys.size();
    }
}

} // namespace

BENCHMARK(BM_blocktext_walk);
BENCHMARK(BM_sscanf_lines);
BENCHMARK(BM_messageLookup);
BENCHMARK(BM_std_map_find);

RUVU_BENCH_MAIN({
    { "BM_blocktext_walk", "BM_sscanf_lines" },
    { "BM_messageLookup", "BM_std_map_find" },
})
