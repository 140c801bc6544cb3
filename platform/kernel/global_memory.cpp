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
// A block's handle names its slot among the 8191 blocks there can be. In a
// program's table of 8192 descriptors the slot is the block's first
// descriptor, so the handle is its first selector (with the lowest bit
// clear when movable). A tool may grow the table (SizeGlobalMemoryForTool)
// so that its blocks take several gigabytes; their selectors then pass 16
// bits, and a block whose first descriptor lies beyond the first 8192 takes
// a slot that is free.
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
#include <type_traits>
#include <unistd.h>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define W16_MAPPED_TABLE 1
#endif

namespace w16 {

namespace {

// A program's descriptor table, and the owner of each descriptor.
BYTE* programBase[kDescriptorCount + kDescriptorMargin];
DWORD programLimit[kDescriptorCount + kDescriptorMargin];
uint64_t programReach[kDescriptorCount];
WORD programBlock[kDescriptorCount];
WORD programOwner[kDescriptorCount];
bool programRetired[kDescriptorCount];

} // namespace

DescriptorTable kernel::descriptors = {programBase,      programLimit,
                                       programReach,     programBlock,
                                       kDescriptorCount, kDescriptorCount + kDescriptorMargin};
using kernel::descriptors;

namespace {

constexpr DWORD kPiece = 65536;
constexpr WORD kSelectorBits = 7;    // table indicator and privilege: local, ring 3
constexpr WORD kLocalOwner = 0xFFFF; // owner mark of a selector for a program's local buffer

void SetDescriptor(unsigned index, BYTE* base, DWORD limit, DWORD reach, WORD slot) {
    descriptors.base[index] = base;
    descriptors.limit[index] = limit;
    descriptors.reach[index] = reach;
    descriptors.block[index] = slot;
}

struct Block {
    // The block's bytes are char8_t objects. The pixel-byte accessors store
    // them as char8_t, a type no other object can be reached through, so a
    // pixel stored never obliges the compiler to reread the descriptor
    // table; everything else reads and writes them as BYTE, which may reach
    // the bytes of any object.
    BlockBytes storage;
    DWORD size = 0;
    unsigned first = 0; // index of the first descriptor
    unsigned pieces = 0;
    WORD lockCount = 0;
    UINT flags = 0;
    HGLOBAL handle = 0;
    bool live = false;
};

struct Heap {
    std::array<Block, kDescriptorCount> blocks; // by slot, the handle shifted right by 3
    // By descriptor, as many as the table has.
    WORD* owner = programOwner;     // slot of the owning block; 0 free
    bool* retired = programRetired; // last owner was freed
    unsigned cursor = 1;
    unsigned slotCursor = 1;
    unsigned liveBlocks = 0;
    unsigned lockedBlocks = 0;
    uint64_t inUse = 0;
    uint64_t limit = 0;
    bool limitSet = false;
    bool hostRefused = false; // the last failed allocation was the host's refusal
    bool growable = false;    // a tool's table, grown when its blocks need it
};

// Grows the table of a tool to kDescriptorCapacity, keeping every entry.
// The new arrays are mapped, not written: their pages cost nothing until
// blocks reach them. False, with the table as it was, when the host gives
// no room for them.
bool GrowTable(Heap& heap) {
#ifdef W16_MAPPED_TABLE
    if (!heap.growable || descriptors.count >= kDescriptorCapacity)
        return false;
    constexpr std::size_t n = kDescriptorCapacity, entries = n + kDescriptorMargin;
    constexpr std::size_t bytes = entries * (sizeof(BYTE*) + sizeof(DWORD)) +
                                  n * (sizeof(uint64_t) + 2 * sizeof(WORD) + sizeof(bool));
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    char* at = static_cast<char*>(mapped);
    auto take = [&at](std::size_t count, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        T* p = reinterpret_cast<T*>(at);
        at += count * sizeof(T);
        return p;
    };
    // Widest first, so that each array is aligned for its type.
    BYTE** base = take(entries, static_cast<BYTE**>(nullptr));
    uint64_t* reach = take(n, static_cast<uint64_t*>(nullptr));
    DWORD* limit = take(entries, static_cast<DWORD*>(nullptr));
    WORD* block = take(n, static_cast<WORD*>(nullptr));
    WORD* owner = take(n, static_cast<WORD*>(nullptr));
    bool* retired = take(n, static_cast<bool*>(nullptr));
    const std::size_t old = descriptors.count;
    std::copy(descriptors.base, descriptors.base + old, base);
    std::copy(descriptors.limit, descriptors.limit + old, limit);
    std::copy(descriptors.reach, descriptors.reach + old, reach);
    std::copy(descriptors.block, descriptors.block + old, block);
    std::copy(heap.owner, heap.owner + old, owner);
    std::copy(heap.retired, heap.retired + old, retired);
    descriptors = DescriptorTable{base, limit, reach, block, DWORD(n), DWORD(entries)};
    heap.owner = owner;
    heap.retired = retired;
    return true;
#else
    (void)heap;
    return false;
#endif
}

// Pictures come and go a megabyte at a time. Blocks live in the regions of
// block_memory.h, which keep what they once held; where those cannot be
// had, blocks come from the host allocator, as do the platform's own
// buffers. That allocator would hand each large buffer back to the system
// when it is freed and take fresh, zero-filled pages for the next one, a
// fault for every 4 KB each time. Up to the memory limit, freed memory stays
// in the process instead, as a global heap keeps what it has.
void KeepFreedMemory(uint64_t limit) {
#ifdef M_MMAP_MAX // an allocator without these settings (WebAssembly's) never returns memory
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, int(std::min<uint64_t>(limit, INT_MAX)));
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

DWORD SelectorOf(unsigned index) {
    return DWORD((index << 3) | kSelectorBits);
}

// The slot for a block whose first descriptor is `first`: that index when
// it can be a slot and is free, else the next free slot; 0 when none is.
unsigned FreeSlot(Heap& heap, unsigned first) {
    if (first < kDescriptorCount && !heap.blocks[first].live)
        return first;
    for (unsigned tried = 1; tried < kDescriptorCount; ++tried) {
        unsigned slot = heap.slotCursor;
        heap.slotCursor = slot + 1 < kDescriptorCount ? slot + 1 : 1;
        // A slot that is some descriptor's index stays free for the block
        // that may begin there.
        if (!heap.blocks[slot].live && heap.owner[slot] != 0)
            return slot;
    }
    for (unsigned slot = 1; slot < kDescriptorCount; ++slot)
        if (!heap.blocks[slot].live)
            return slot;
    return 0;
}

// Next-fit search for `count` consecutive free descriptors; 0 when none.
unsigned FindFreeRun(Heap& heap, unsigned count) {
    const unsigned n = descriptors.count;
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
    unsigned slot = handle >> 3;
    if (slot == 0 || slot >= kDescriptorCount)
        return nullptr;
    Block& b = heap.blocks[slot];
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
    const DWORD index = p.sel >> 3;
    const BYTE* base = index < descriptors.entries ? descriptors.base[index] : nullptr;
    char why[160];
    if (p.sel == 0)
        std::snprintf(why, sizeof why, "through the null selector");
    else if (index >= descriptors.count)
        std::snprintf(why, sizeof why, "through selector %04lX, beyond the descriptor table",
                      (unsigned long)p.sel);
    else if (base == nullptr && heap.retired[index])
        std::snprintf(why, sizeof why, "through selector %04lX of a freed block",
                      (unsigned long)p.sel);
    else if (base == nullptr)
        std::snprintf(why, sizeof why, "through selector %04lX, which belongs to no block",
                      (unsigned long)p.sel);
    else
        std::snprintf(why, sizeof why, "past the limit of selector %04lX (%lu bytes, block %04X)",
                      (unsigned long)p.sel, (unsigned long)descriptors.limit[index],
                      heap.blocks[descriptors.block[index]].handle);
    std::fprintf(stderr, "w16: far-pointer fault: %s of %lu bytes at %04lX:%04X %s\n",
                 AccessName(what), (unsigned long)len, (unsigned long)p.sel, p.off, why);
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
uint64_t GlobalBytesInUse() {
    return TheHeap().inUse;
}
uint64_t GlobalBytesLimit() {
    return TheHeap().limit;
}
void SetGlobalMemoryLimit(uint64_t bytes) {
    TheHeap().limit = bytes;
    KeepFreedMemory(bytes);
}
bool GlobalHostRefused() {
    return TheHeap().hostRefused;
}
uint64_t GlobalBytesAddressable() {
    const Heap& heap = TheHeap();
    return uint64_t((heap.growable ? kDescriptorCapacity : descriptors.count) - 1) * kPiece;
}
void SizeGlobalMemoryForTool() {
    SetFirstRegionReadied(false);
#ifdef W16_MAPPED_TABLE
    TheHeap().growable = true;
#endif
    // No more than the machine has: the blocks' pages are only promised,
    // and a promise beyond the machine's memory would end the process when
    // its pages were touched, not fail the allocation.
    uint64_t most = GlobalBytesAddressable();
    const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageBytes > 0)
        most = std::min<uint64_t>(most, uint64_t(pages) * uint64_t(pageBytes));
    const Settings& settings = GetSettings();
    SetGlobalMemoryLimit(settings.memoryGiven ? std::min<uint64_t>(settings.memoryBytes, most)
                                              : most);
}

} // namespace w16

using w16::Block;
using w16::BlockBytes;
using w16::descriptors;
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
    unsigned first = pieces < descriptors.count ? FindFreeRun(heap, pieces) : 0;
    if (first == 0 && GrowTable(heap))
        first = pieces < descriptors.count ? FindFreeRun(heap, pieces) : 0;
    if (first == 0)
        return 0;
    unsigned slot = FreeSlot(heap, first);
    if (slot == 0)
        return 0;

    BlockBytes storage = BlockBytes::Take(bytes);
    heap.hostRefused = !storage;
    if (!storage)
        return 0;
    if (flags & GMEM_ZEROINIT)
        std::memset(storage.get(), 0, bytes);

    Block& b = heap.blocks[slot];
    b.size = bytes;
    b.first = first;
    b.pieces = pieces;
    b.lockCount = 0;
    b.flags = flags;
    const WORD handle = WORD(SelectorOf(slot));
    b.handle = (flags & GMEM_MOVEABLE) ? WORD(handle & ~1u) : handle;
    b.live = true;
    for (unsigned i = 0; i < pieces; ++i) {
        DWORD offset = DWORD(i) * kPiece;
        SetDescriptor(first + i, reinterpret_cast<BYTE*>(storage.get()) + offset,
                      bytes - offset < kPiece ? bytes - offset : kPiece, bytes - offset,
                      WORD(slot));
        heap.owner[first + i] = WORD(slot);
        heap.retired[first + i] = false;
    }
    b.storage = std::move(storage);
    heap.cursor = first + pieces < descriptors.count ? first + pieces : 1;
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
    return FARPTR{0, SelectorOf(b->first)};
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
    const unsigned first = b->first;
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

HGLOBAL GlobalHandle(DWORD selector) {
    Heap& heap = TheHeap();
    const DWORD index = selector >> 3;
    if (index == 0 || index >= descriptors.count || heap.owner[index] == 0 ||
        heap.owner[index] == kLocalOwner)
        return 0;
    return heap.blocks[heap.owner[index]].handle;
}

FARPTR MapLocalBuffer(void* buffer, WORD bytes) {
    if (buffer == nullptr || bytes == 0)
        return NULLFAR;
    Heap& heap = TheHeap();
    unsigned index = FindFreeRun(heap, 1);
    if (index == 0)
        return NULLFAR;
    SetDescriptor(index, static_cast<BYTE*>(buffer), bytes, bytes, 0);
    heap.owner[index] = kLocalOwner;
    heap.retired[index] = false;
    heap.cursor = index + 1 < descriptors.count ? index + 1 : 1;
    return FARPTR{0, SelectorOf(index)};
}

void UnmapLocalBuffer(FARPTR pointer) {
    Heap& heap = TheHeap();
    const DWORD index = pointer.sel >> 3;
    if (index == 0 || index >= descriptors.count || heap.owner[index] != kLocalOwner)
        return;
    SetDescriptor(index, nullptr, 0, 0, 0);
    heap.owner[index] = 0;
    heap.retired[index] = true;
}

DWORD GlobalSize(HGLOBAL mem) {
    Block* b = FindBlock(TheHeap(), mem);
    return b == nullptr ? 0 : b->size;
}
