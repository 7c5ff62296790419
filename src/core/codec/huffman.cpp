#include "core/codec/huffman.h"

#include <string.h>

// ---- Tree -----------------------------------------------------------------------

void CHuffmanTree::clearTree()
{
    memset(nodes, 0, sizeof nodes);
    escape = kHuffmanRoot;
}

// The tree's operations, over its nodes and the hooks of the codec that
// keeps it: a template, so that the decoder's table refresh and the
// encoder's symbol map are called directly, not through the virtual hooks.
template <class Hooks>
struct TTreeOps {
    CHuffmanTree& tree;
    Hooks& hooks;
    CHuffmanTree::SNode* nodes;

    TTreeOps(CHuffmanTree& t, Hooks& h) : tree(t), hooks(h), nodes(t.nodes) {}

    unsigned short add(unsigned char symbol)
    {
        u16 e = tree.escape;
        if (e == 0)
            return 0;
        u16 leaf;
        if (e >= 2) {
            nodes[e].weight = 1;
            nodes[e].child = (u16)(e - 1);
            nodes[e - 1].parent = e;
            nodes[e - 1].weight = 0;
            nodes[e - 1].child = symbol;
            nodes[e - 2].parent = e;
            nodes[e - 2].weight = 0;
            nodes[e - 2].child = 0;
            tree.escape = (u16)(e - 2);
            leaf = (u16)(e - 1);
            hooks.nodeReshaped(e);
        } else {
            nodes[1].weight = 0;
            nodes[1].child = symbol;
            tree.escape = 0;
            leaf = 1;
        }
        hooks.setValNode(symbol, leaf);
        return leaf;
    }

    void increment(unsigned short node)
    {
        if (nodes[node].parent == node + 1) {
            nodes[node].weight += 2;
            node = (u16)(node + 1);
        } else {
            node = makeLeader(node);
        }
        climb(node);
    }

    // The climb of increment from a node whose count has not been raised yet.
    void climb(unsigned short node)
    {
        for (;;) {
            nodes[node].weight += 2;
            u16 up = nodes[node].parent;
            if (up == 0)
                break;
            while (node < kHuffmanRoot && nodes[node].weight > nodes[node + 1].weight)
                node = slideNode(node);
            node = (nodes[node].weight & 1) ? up : nodes[node].parent;
        }
    }

    // increment for a leaf reached from the root through path[0] (the
    // root) to path[depth - 1]: the nodes a decoder walked. Knowing them
    // spares the climb its chain of parent loads.
    inline void incrementPath(unsigned short leaf, const unsigned short* path, int depth)
    {
        // Most updates move nothing: the leaf leads its weight and stays below
        // the next node, and so does each node above it. Then every node of the
        // path just gains 2, and the path's nodes are known without climbing.
        // The first node that would move hands over to the general climb, which
        // starts from exactly the state it would have reached. The leaf's two
        // tests are taken together: one branch that is seldom taken costs less
        // than two that are hard to predict.
        if ((nodes[leaf].parent != leaf + 1) & (nodes[leaf + 1].weight < nodes[leaf].weight + 2)) {
            increment(leaf);
            return;
        }
        nodes[leaf].weight += 2;
        for (int k = depth - 1; k > 0; k--) {
            u16 node = path[k];
            if (nodes[node].weight + 2 > nodes[node + 1].weight) {
                climb(node);
                return;
            }
            nodes[node].weight += 2;
        }
        nodes[kHuffmanRoot].weight += 2;
    }

    unsigned short makeLeader(unsigned short node)
    {
        u32 weight = nodes[node].weight;
        u16 leader = node;
        while (leader < kHuffmanRoot && nodes[leader + 1].weight == weight)
            leader++;
        if (leader == node)
            return node;
        u16 symbol = nodes[node].child;
        nodes[node].child = nodes[leader].child;
        nodes[leader].child = symbol;
        hooks.setValNode((u8)nodes[node].child, node);
        hooks.setValNode((u8)nodes[leader].child, leader);
        return leader;
    }

    // After contents moved to a position: an internal node's children point back
    // at it, a leaf's symbol is recorded there.
    void relink(unsigned short node)
    {
        if (nodes[node].weight & 1) {
            u16 child = nodes[node].child;
            nodes[child].parent = node;
            nodes[child - 1].parent = node;
        } else if (node != tree.escape) {
            hooks.setValNode((u8)nodes[node].child, node);
        }
    }

    unsigned short slideNode(unsigned short node)
    {
        u32 weight = nodes[node].weight;
        u16 next = (u16)(node + 1);
        if (weight & 1) {
            while (next < kHuffmanRoot && weight > nodes[next + 1].weight)
                next++;
        }
        CHuffmanTree::SNode moved = nodes[node];
        nodes[node].weight = nodes[next].weight;
        nodes[node].child = nodes[next].child;
        nodes[next].weight = moved.weight;
        nodes[next].child = moved.child;
        relink(node);
        relink(next);
        hooks.nodeReshaped(node);
        hooks.nodeReshaped(next);
        return next;
    }
};

unsigned short CHuffmanTree::add(unsigned char symbol)
{
    return TTreeOps<CHuffmanTree>(*this, *this).add(symbol);
}

int CHuffmanTree::getCode(unsigned short node, unsigned int& code, unsigned short& length) const
{
    u32 bits = 0;
    int n = 0;
    while (node != kHuffmanRoot) {
        u16 up = nodes[node].parent;
        if (n == 32 || up == 0)
            return 0;
        bits = bits << 1 | (nodes[up].child == node ? 1u : 0u);
        n++;
        node = up;
    }
    // The last step pushed was the root's decision, so it sits in bit 0.
    code = bits;
    length = (u16)n;
    return 1;
}

void CHuffmanTree::increment(unsigned short node)
{
    TTreeOps<CHuffmanTree>(*this, *this).increment(node);
}

void CHuffmanTree::incrementWalked(unsigned short leaf, const unsigned short* path, int depth)
{
    TTreeOps<CHuffmanTree>(*this, *this).incrementPath(leaf, path, depth);
}

bool CHuffmanTree::treeIsSound() const
{
    for (int i = 1; i < kHuffmanRoot; i++) {
        if (nodes[i].weight > nodes[i + 1].weight)
            return false;
    }
    // Walk from the root: every child points back at its parent and every
    // internal weight is the sum of its children's counts.
    u16 stack[kHuffmanNodes];
    int depth = 0;
    stack[depth++] = kHuffmanRoot;
    int seen = 0;
    while (depth > 0) {
        u16 n = stack[--depth];
        if (++seen > kHuffmanNodes)
            return false;
        if (!(nodes[n].weight & 1))
            continue;
        u16 one = nodes[n].child;
        if (one < 2 || one > kHuffmanRoot)
            return false;
        u16 zero = (u16)(one - 1);
        if (nodes[one].parent != n || nodes[zero].parent != n)
            return false;
        if (nodes[one].weight / 2 + nodes[zero].weight / 2 != nodes[n].weight / 2)
            return false;
        stack[depth++] = one;
        stack[depth++] = zero;
    }
    return true;
}

// ---- Encoder --------------------------------------------------------------------

CHuffmanCompress::CHuffmanCompress()
    : pendingCode(0), pendingLiteral(-1), pendingCodeLength(0), padded(0)
{
    memset(symbolMap, 0, sizeof symbolMap);
}

void CHuffmanCompress::start()
{
    bits.reset();
    memset(symbolMap, 0, sizeof symbolMap);
    clearTree();
    pendingCode = 0;
    pendingLiteral = -1;
    pendingCodeLength = 0;
    padded = 0;
}

int CHuffmanCompress::outputCode(COutStream& out)
{
    if (pendingCodeLength) {
        int r = bits.putWholeBytes(out);
        if (r < 0)
            return r == -1 ? 2 : 0;
        r = bits.put(pendingCodeLength, pendingCode, out);
        if (r == -1)
            return 2;
        if (r == -3)
            return 0;
        pendingCodeLength = 0;
        if (r == -2)
            return 2;
    }
    if (pendingLiteral >= 0) {
        int r = bits.putWholeBytes(out);
        if (r < 0)
            return r == -1 ? 2 : 0;
        r = bits.put(8, (u32)pendingLiteral, out);
        if (r == -1)
            return 2;
        if (r == -3)
            return 0;
        pendingLiteral = -1;
        if (r == -2)
            return 2;
    }
    return 1;
}

int CHuffmanCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = outputCode(out);
        if (r != 1)
            return r;
        int c = in.getChar();
        if (c < 0)
            return c == -1 ? 1 : 0;
        u16 node = symbolMap[c];
        if (node == 0) {
            node = escape;
            pendingLiteral = (s16)c;
        }
        if (!getCode(node, pendingCode, pendingCodeLength))
            return 0;
        TTreeOps<CHuffmanCompress> tree(*this, *this);
        if (node == escape) {
            node = tree.add((u8)c);
            if (!node)
                return 0;
        }
        tree.increment(node);
    }
}

u32 CHuffmanCompress::paddingPath() const
{
    // Through the escape node a literal follows, whose 8 bits the padding
    // cannot complete; with no escape node, a leaf at depth 8 or more exists
    // (256 leaves) and the padding stops inside its path.
    u16 node = escape;
    if (node == 0) {
        int deepest = 0;
        for (int i = 1; i < kHuffmanRoot; i++) {
            if (nodes[i].weight & 1)
                continue;
            int depth = 0;
            for (u16 n = (u16)i; n != kHuffmanRoot && depth < kHuffmanNodes; n = nodes[n].parent)
                depth++;
            if (depth > deepest) {
                deepest = depth;
                node = (u16)i;
            }
        }
    }
    // The root-side bits of the node's path, root first in bit 0.
    u8 path[kHuffmanNodes];
    int length = 0;
    for (u16 n = node; n != kHuffmanRoot && length < kHuffmanNodes; n = nodes[n].parent)
        path[length++] = nodes[nodes[n].parent].child == n ? 1 : 0;
    u32 bitsOut = 0;
    for (int i = 0; i < 8 && i < length; i++)
        bitsOut |= (u32)path[length - 1 - i] << i;
    return bitsOut;
}

int CHuffmanCompress::end(COutStream& out)
{
    int r = outputCode(out);
    if (r != 1)
        return r;
    if (!padded) {
        int partial = bits.bitCount & 7;
        if (partial) {
            r = bits.put(8 - partial, paddingPath(), out);
            if (r == -1)
                return 2;
            if (r == -3)
                return 0;
            padded = 1;
            if (r == -2)
                return 2;
        }
        padded = 1;
    }
    r = bits.flush(out);
    if (r == -1)
        return 2;
    if (r < 0)
        return 0;
    padded = 0;
    return 1;
}

// ---- Decoder --------------------------------------------------------------------

CHuffmanDecompress::CHuffmanDecompress()
    : bitBuffer(0), bitCount(0), current(kHuffmanRoot), remaining(-1)
{
    start();
}

void CHuffmanDecompress::start()
{
    CChunkDecoder::start();
    bitBuffer = 0;
    bitCount = 0;
    clearTree();
    memset(shallow, 0, sizeof shallow);
    u16 path[kLookupBits];
    fillLookup(kHuffmanRoot, 0, 0, path);
    current = kHuffmanRoot;
    remaining = -1;
}

void CHuffmanDecompress::fillLookup(u16 node, int depth, u32 bits, u16* path)
{
    if (depth < kLookupBits)
        shallow[node] = 1;
    if (depth == kLookupBits || !(nodes[node].weight & 1)) {
        for (int rest = 0; rest < 1 << (kLookupBits - depth); rest++) {
            SLookup& entry = lookup[bits | (u32)rest << depth];
            memcpy(entry.path, path, depth * sizeof(u16));
            entry.node = node;
            entry.length = (u16)depth;
        }
        return;
    }
    path[depth] = node;
    u16 one = nodes[node].child;
    fillLookup((u16)(one - 1), depth + 1, bits, path);
    fillLookup(one, depth + 1, bits | 1u << depth, path);
}

void CHuffmanDecompress::nodeReshaped(unsigned short node)
{
    // The entries that pass the node are those whose bits begin with its
    // code; a node at kLookupBits or deeper is passed by none (an entry
    // that ends there looks at it afresh when it is used).
    if (!shallow[node])
        return;
    u16 above[kLookupBits];
    u32 prefix = 0;
    int depth = 0;
    for (u16 n = node; n != kHuffmanRoot; n = nodes[n].parent) {
        if (++depth >= kLookupBits) {
            shallow[node] = 0;
            return;
        }
        u16 up = nodes[n].parent;
        prefix = prefix << 1 | (nodes[up].child == n ? 1u : 0u);
        above[kLookupBits - depth] = up;
    }
    // The ancestors were gathered from the node up; the path lists them
    // from the root down.
    u16 path[kLookupBits];
    memcpy(path, above + kLookupBits - depth, depth * sizeof(u16));
    fillLookup(node, depth, prefix, path);
}

int CHuffmanDecompress::decodeSpan(const u8*& srcIn, const u8* srcEnd, u8*& dstIn, u8* dstEnd)
{
    const u8* src = srcIn;
    u8* dst = dstIn;
    u64 buffer = bitBuffer;
    int count = bitCount;
    u16 node = current;
    int result = kStalled;
    // The internal nodes a code passes, root first; a code resumed from an
    // earlier call has no complete path and takes the general update.
    u16 path[kHuffmanNodes];
    // The symbols asked for end the output early.
    u8* stop = remaining >= 0 && remaining < dstEnd - dst ? dst + remaining : dstEnd;
    u8* begin = dst;
    TTreeOps<CHuffmanDecompress> tree(*this, *this);
    while (dst < stop) {
        if (count < 32)
            refillBits(buffer, count, src, srcEnd);
        bool fromRoot = node == kHuffmanRoot;
        int depth = 0;
        const u16* walked = path;
        if (fromRoot && count >= kLookupBits) {
            const SLookup& entry = lookup[buffer & ((1u << kLookupBits) - 1)];
            depth = entry.length;
            node = entry.node;
            buffer >>= depth;
            count -= depth;
            // A code that goes on past the table's bits extends a copy.
            walked = entry.path;
            if (nodes[node].weight & 1) {
                memcpy(path, entry.path, sizeof entry.path);
                walked = path;
            }
        }
        // Down from where the code has got to, a bit a step, to a leaf.
        while (nodes[node].weight & 1) {
            if (count == 0) {
                if (src == srcEnd)
                    goto out;
                buffer = *src++;
                count = 8;
            }
            path[depth++] = node;
            node = (u16)(nodes[node].child - 1 + (u16)(buffer & 1));
            buffer >>= 1;
            count--;
            if (node == 0) {
                result = 0;
                goto out;
            }
        }
        if (node == escape) {
            while (count < 8 && src < srcEnd) {
                buffer |= (u64)*src++ << count;
                count += 8;
            }
            if (count < 8)
                goto out;
            u8 literal = (u8)buffer;
            buffer >>= 8;
            count -= 8;
            node = tree.add(literal);
            if (!node) {
                result = 0;
                goto out;
            }
            fromRoot = false;   // the new leaf hangs below the path walked
        }
        *dst++ = (u8)nodes[node].child;
        if (fromRoot) {
            tree.incrementPath(node, walked, depth);
        } else {
            tree.increment(node);
        }
        node = kHuffmanRoot;
    }
out:
    if (remaining > 0)
        remaining -= (int)(dst - begin);
    srcIn = src;
    dstIn = dst;
    bitBuffer = buffer;
    bitCount = count;
    current = node;
    return result && remaining == 0 ? kDone : result;
}

int CHuffmanDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int)
{
    int r = decodeBuffer(src, srcSize, dst, dstSize);
    if (r == 0)
        return 0;
    // Full, or the symbols asked for are all out: 2; the input used up: 1.
    return dstSize == 0 || r == kDone ? 2 : 1;
}
