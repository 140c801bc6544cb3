// Global memory as on 16-bit Windows in protected mode.
//
// A block gets one selector per 64 KB piece, consecutive in the descriptor
// table and so 8 apart as selector values; each piece's descriptor holds its
// own limit. Handles are 16-bit: a fixed block's handle is its first
// selector, a movable block's handle is that selector with the lowest bit
// clear, so a handle can never be used as a pointer by mistake.
//
// Memory is not cleared unless GMEM_ZEROINIT asks for it. The total is
// limited (W16_MEMORY); an allocation beyond what is free fails.
//
// Freed selectors are reused as late as possible (the search for free
// descriptors continues where the last one ended), so a stale far pointer
// meets an empty descriptor and faults instead of reaching another block.
#include "internal/block_memory.h"
#include "internal/faults.h"
#include "internal/settings.h"
#include "internal/trace.h"
#include "w16/testing.h"
#include "w16/w16.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>

namespace w16 {

DescriptorTable kernel::descriptors;
using kernel::descriptors;

namespace {

constexpr DWORD kPiece = 65536;
constexpr WORD kSelectorBits = 7;    // table indicator and privilege: local, ring 3
constexpr WORD kLocalOwner = 0xFFFF; // owner mark of a selector for a program's local buffer

void SetDescriptor(unsigned index, BYTE* base, DWORD limit, DWORD reach, WORD block) {
    descriptors.base[index] = base;
    descriptors.limit[index] = limit;
    descriptors.reach[index] = reach;
    descriptors.block[index] = block;
}

struct Block {
    // The block's bytes are char8_t objects. The pixel-byte accessors store
    // them as char8_t, a type no other object can be reached through, so a
    // pixel stored never obliges the compiler to reread the descriptor
    // table; everything else reads and writes them as BYTE, which may reach
    // the bytes of any object.
    BlockBytes storage;
    DWORD size = 0;
    WORD pieces = 0;
    WORD lockCount = 0;
    UINT flags = 0;
    HGLOBAL handle = 0;
    bool live = false;
};

struct Heap {
    std::array<Block, kDescriptorCount> blocks;   // by first descriptor index
    std::array<WORD, kDescriptorCount> owner{};   // first index of the owning block + 1; 0 free
    std::array<bool, kDescriptorCount> retired{}; // last owner was freed
    unsigned cursor = 1;
    unsigned liveBlocks = 0;
    unsigned lockedBlocks = 0;
    DWORD inUse = 0;
    DWORD limit = 0;
    bool limitSet = false;
    bool hostRefused = false; // the last failed allocation was the host's refusal
};

// Pictures come and go a megabyte at a time. Blocks live in the regions of
// block_memory.h, which keep what they once held; where those cannot be
// had, blocks come from the host allocator, as do the platform's own
// buffers. That allocator would hand each large buffer back to the system
// when it is freed and take fresh, zero-filled pages for the next one, a
// fault for every 4 KB each time. Up to the memory limit, freed memory stays
// in the process instead, as a global heap keeps what it has.
//
// Under a limit of the address space (ulimit -v), the allocator's arenas
// for each thread (64 MB of address space reserved each, on a 64-bit host)
// would take the room that pictures and threads' stacks need: the threads
// share the one arena instead.
void KeepFreedMemory(DWORD limit) {
#ifdef M_MMAP_MAX // an allocator without these settings (WebAssembly's) never returns memory
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, int(std::min<DWORD>(limit, INT_MAX)));
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 1);
#else
    (void)limit;
#endif
}

Heap& TheHeap() {
    static Heap heap;
    if (!heap.limitSet) {
        heap.limit = GetSettings().memoryBytes;
        heap.limitSet = true;
        KeepFreedMemory(heap.limit);
    }
    return heap;
}

WORD SelectorOf(unsigned index) {
    return WORD((index << 3) | kSelectorBits);
}

// Next-fit search for `count` consecutive free descriptors; 0 when none.
unsigned FindFreeRun(Heap& heap, unsigned count) {
    const unsigned n = kDescriptorCount;
    for (int pass = 0; pass < 2; ++pass) {
        unsigned start = pass == 0 ? heap.cursor : 1;
        unsigned end = pass == 0 ? n : heap.cursor + count;
        if (end > n)
            end = n;
        unsigned run = 0;
        for (unsigned i = start; i < end; ++i) {
            run = heap.owner[i] == 0 ? run + 1 : 0;
            if (run == count)
                return i - count + 1;
        }
    }
    return 0;
}

Block* FindBlock(Heap& heap, HGLOBAL handle) {
    if (handle == 0)
        return nullptr;
    unsigned index = handle >> 3;
    if (index == 0 || index >= kDescriptorCount)
        return nullptr;
    Block& b = heap.blocks[index];
    if (!b.live || b.handle != handle)
        return nullptr;
    return &b;
}

const char* AccessName(FarAccess what) {
    switch (what) {
    case FarAccess::Read:
        return "read";
    case FarAccess::Write:
        return "write";
    case FarAccess::ReadWrite:
        return "access";
    case FarAccess::FileRead:
        return "_lread into memory";
    }
    return "access";
}

} // namespace

[[noreturn]] void FarFault(FarAccess what, FARPTR p, DWORD len) {
    Heap& heap = TheHeap();
    unsigned index = p.sel >> 3;
    const BYTE* base = descriptors.base[index];
    char why[160];
    if (p.sel == 0)
        std::snprintf(why, sizeof why, "through the null selector");
    else if (base == nullptr && heap.retired[index])
        std::snprintf(why, sizeof why, "through selector %04X of a freed block", p.sel);
    else if (base == nullptr)
        std::snprintf(why, sizeof why, "through selector %04X, which belongs to no block", p.sel);
    else
        std::snprintf(why, sizeof why, "past the limit of selector %04X (%lu bytes, block %04X)",
                      p.sel, (unsigned long)descriptors.limit[index],
                      heap.blocks[descriptors.block[index]].handle);
    std::fprintf(stderr, "w16: far-pointer fault: %s of %lu bytes at %04X:%04X %s\n",
                 AccessName(what), (unsigned long)len, p.sel, p.off, why);
    trace::Line("fault")
        .Utf8("what", AccessName(what))
        .Num("selector", p.sel)
        .Num("offset", p.off)
        .Num("length", (long long)len);
    trace::Flush();
    std::fflush(stderr);
    std::_Exit(70);
}

unsigned LiveBlockCount() {
    return TheHeap().liveBlocks;
}
unsigned LockedBlockCount() {
    return TheHeap().lockedBlocks;
}
DWORD GlobalBytesInUse() {
    return TheHeap().inUse;
}
DWORD GlobalBytesLimit() {
    return TheHeap().limit;
}
void SetGlobalMemoryLimit(DWORD bytes) {
    TheHeap().limit = bytes;
    KeepFreedMemory(bytes);
}
bool GlobalHostRefused() {
    return TheHeap().hostRefused;
}
DWORD GlobalBytesAddressable() {
    return DWORD(kDescriptorCount - 1) * kPiece;
}
void SizeGlobalMemoryForTool() {
    const Settings& settings = GetSettings();
    DWORD most = GlobalBytesAddressable();
    SetGlobalMemoryLimit(settings.memoryGiven ? std::min<DWORD>(settings.memoryBytes, most) : most);
}

} // namespace w16

using w16::Block;
using w16::BlockBytes;
using w16::FailCall;
using w16::FindBlock;
using w16::FindFreeRun;
using w16::Heap;
using w16::kDescriptorCount;
using w16::kLocalOwner;
using w16::kPiece;
using w16::SelectorOf;
using w16::SetDescriptor;
using w16::ShouldFail;
using w16::TheHeap;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    if (ShouldFail(FailCall::GlobalAlloc, bytes))
        return 0;
    Heap& heap = TheHeap();
    heap.hostRefused = false;
    if (bytes > heap.limit - heap.inUse)
        return 0;
    unsigned pieces = bytes == 0 ? 1 : unsigned((bytes - 1) / kPiece + 1);
    if (pieces >= kDescriptorCount)
        return 0;
    unsigned first = FindFreeRun(heap, pieces);
    if (first == 0)
        return 0;

    BlockBytes storage = BlockBytes::Take(bytes);
    heap.hostRefused = !storage;
    if (!storage)
        return 0;
    if (flags & GMEM_ZEROINIT)
        std::memset(storage.get(), 0, bytes);

    Block& b = heap.blocks[first];
    b.size = bytes;
    b.pieces = WORD(pieces);
    b.lockCount = 0;
    b.flags = flags;
    b.handle = (flags & GMEM_MOVEABLE) ? WORD(SelectorOf(first) & ~1u) : SelectorOf(first);
    b.live = true;
    for (unsigned i = 0; i < pieces; ++i) {
        DWORD offset = DWORD(i) * kPiece;
        SetDescriptor(first + i, reinterpret_cast<BYTE*>(storage.get()) + offset,
                      bytes - offset < kPiece ? bytes - offset : kPiece, bytes - offset,
                      WORD(first));
        heap.owner[first + i] = WORD(first + 1);
        heap.retired[first + i] = false;
    }
    b.storage = std::move(storage);
    heap.cursor = first + pieces < kDescriptorCount ? first + pieces : 1;
    heap.inUse += bytes;
    ++heap.liveBlocks;
    return b.handle;
}

FARPTR GlobalLock(HGLOBAL mem) {
    if (mem == 0)
        return NULLFAR;
    if (ShouldFail(FailCall::GlobalLock))
        return NULLFAR;
    Heap& heap = TheHeap();
    Block* b = FindBlock(heap, mem);
    if (b == nullptr)
        return NULLFAR;
    if (b->lockCount == 0)
        ++heap.lockedBlocks;
    ++b->lockCount;
    return FARPTR{0, SelectorOf(mem >> 3)};
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Heap& heap = TheHeap();
    Block* b = FindBlock(heap, mem);
    if (b == nullptr || b->lockCount == 0)
        return FALSE;
    --b->lockCount;
    if (b->lockCount == 0)
        --heap.lockedBlocks;
    return b->lockCount != 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (mem == 0)
        return 0;
    Heap& heap = TheHeap();
    Block* b = FindBlock(heap, mem);
    if (b == nullptr)
        return mem;
    unsigned first = mem >> 3;
    for (unsigned i = 0; i < b->pieces; ++i) {
        SetDescriptor(first + i, nullptr, 0, 0, 0);
        heap.owner[first + i] = 0;
        heap.retired[first + i] = true;
    }
    if (b->lockCount != 0)
        --heap.lockedBlocks;
    heap.inUse -= b->size;
    --heap.liveBlocks;
    *b = Block{};
    return 0;
}

HGLOBAL GlobalHandle(WORD selector) {
    Heap& heap = TheHeap();
    unsigned index = selector >> 3;
    if (index == 0 || heap.owner[index] == 0 || heap.owner[index] == kLocalOwner)
        return 0;
    return heap.blocks[heap.owner[index] - 1].handle;
}

FARPTR MapLocalBuffer(void* buffer, WORD bytes) {
    if (buffer == nullptr || bytes == 0)
        return NULLFAR;
    Heap& heap = TheHeap();
    unsigned index = FindFreeRun(heap, 1);
    if (index == 0)
        return NULLFAR;
    SetDescriptor(index, static_cast<BYTE*>(buffer), bytes, bytes, WORD(index));
    heap.owner[index] = kLocalOwner;
    heap.retired[index] = false;
    heap.cursor = index + 1 < kDescriptorCount ? index + 1 : 1;
    return FARPTR{0, SelectorOf(index)};
}

void UnmapLocalBuffer(FARPTR pointer) {
    Heap& heap = TheHeap();
    unsigned index = pointer.sel >> 3;
    if (index == 0 || index >= kDescriptorCount || heap.owner[index] != kLocalOwner)
        return;
    SetDescriptor(index, nullptr, 0, 0, 0);
    heap.owner[index] = 0;
    heap.retired[index] = true;
}

DWORD GlobalSize(HGLOBAL mem) {
    Block* b = FindBlock(TheHeap(), mem);
    return b == nullptr ? 0 : b->size;
}
