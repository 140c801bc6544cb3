// The host memory under the global blocks: mapped regions in 2 MB pages,
// carved first-fit.
#include "internal/block_memory.h"
#include "internal/sanitizers.h"

#include <cstdint>
#include <new>
#include <utility>

#if defined(__linux__) && !defined(__EMSCRIPTEN__) // as kBlockRegionsMapped
#include <sys/mman.h>
#define W16_MAPPED_REGIONS 1
#endif

#ifdef W16_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace w16 {

namespace {

constexpr std::size_t kAlign = 64;
#ifdef W16_MAPPED_REGIONS
constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kSmallestRegion = std::size_t(8) << 20;
// The first region's first pages, made ready when it is mapped (at the
// program's first block): a page first touched later is cleared by the
// system, 2 MB at once, while the program waits for it, which took an eighth
// of the demonstration's turn to its two enlarged pictures. Its pictures and
// their results fit these pages.
constexpr std::size_t kReadyBytes = std::size_t(4) << 20;
bool firstRegionReadied = true;
#endif
#ifdef W16_ASAN
constexpr std::size_t kGap = 64; // poisoned bytes after every block
#else
constexpr std::size_t kGap = 0;
#endif

void Poison(char8_t* p, std::size_t n) {
#ifdef W16_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

void Unpoison(char8_t* p, std::size_t n) {
#ifdef W16_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

} // namespace

void SetFirstRegionReadied(bool ready) {
#ifdef W16_MAPPED_REGIONS
    firstRegionReadied = ready;
#else
    (void)ready;
#endif
}

BlockRegions::~BlockRegions() {
#ifdef W16_MAPPED_REGIONS
    for (const auto& [region, size] : regions_) {
        Unpoison(static_cast<char8_t*>(region), size);
#ifdef W16_ASAN
        __lsan_unregister_root_region(region, size);
#endif
        munmap(region, size);
    }
#endif
}

std::size_t BlockRegions::LengthFor(std::size_t bytes) {
    if (bytes > SIZE_MAX - kGap - kAlign)
        return 0;
    const std::size_t want = bytes + kGap == 0 ? 1 : bytes + kGap;
    return (want + kAlign - 1) / kAlign * kAlign;
}

char8_t* BlockRegions::Carve(std::size_t bytes) {
    const std::size_t length = LengthFor(bytes);
    if (length == 0)
        return nullptr;
    char8_t* p = CarveFree(length);
    if (p == nullptr && MapRegion(length))
        p = CarveFree(length);
    if (p != nullptr)
        Unpoison(p, bytes);
    return p;
}

void BlockRegions::Return(char8_t* p, std::size_t bytes) {
    Free(p, LengthFor(bytes));
}

// A range merges with the free ranges on either side. Ranges of two regions
// that the system placed end to end merge too: the memory is contiguous and
// mapped alike.
void BlockRegions::Free(char8_t* p, std::size_t length) {
    Poison(p, length);
    auto next = free_.lower_bound(p);
    if (next != free_.end() && p + length == next->first) {
        length += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto before = std::prev(next);
        if (before->first + before->second == p) {
            before->second += length;
            return;
        }
    }
    free_.emplace_hint(next, p, length);
}

char8_t* BlockRegions::CarveFree(std::size_t length) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < length)
            continue;
        char8_t* p = it->first;
        const std::size_t rest = it->second - length;
        free_.erase(it);
        if (rest > 0)
            free_.emplace(p + length, rest);
        return p;
    }
    return nullptr;
}

// Maps a region with room for `length` bytes, aligned to the large page so
// that all of it can be backed by large pages, and adds it to the free
// ranges.
bool BlockRegions::MapRegion(std::size_t length) {
#ifdef W16_MAPPED_REGIONS
    if (length > SIZE_MAX / 2)
        return false;
    std::size_t size = (length + kLargePage - 1) / kLargePage * kLargePage;
    if (size < kSmallestRegion)
        size = kSmallestRegion;
    // One large page more than needed, then the ends cut off to leave an
    // aligned region.
    void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + size), start + kLargePage - aligned);
    auto* region = reinterpret_cast<char8_t*>(aligned);
    // Only a wish: without large pages the region works the same.
    madvise(region, size, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Also a wish: a system without it touches the pages on first use.
    if (regions_.empty() && firstRegionReadied)
        madvise(region, size < kReadyBytes ? size : kReadyBytes, MADV_POPULATE_WRITE);
#endif
#ifdef W16_ASAN
    // Blocks may hold pointers to the host allocator's memory.
    __lsan_register_root_region(region, size);
#endif
    regions_.emplace_back(region, size);
    Free(region, size);
    return true;
#else
    (void)length;
    return false;
#endif
}

namespace {

// Never destroyed: blocks that live until the process ends give their bytes
// back after every other static object has gone.
BlockRegions& TheRegions() {
    static BlockRegions& regions = *new BlockRegions;
    return regions;
}

} // namespace

BlockBytes BlockBytes::Take(std::size_t bytes) {
    BlockBytes b;
    b.size_ = bytes;
    b.bytes_ = TheRegions().Carve(bytes);
    b.carved_ = b.bytes_ != nullptr;
    if (!b.carved_)
        b.bytes_ = new (std::nothrow) char8_t[bytes == 0 ? 1 : bytes];
    return b;
}

BlockBytes::BlockBytes(BlockBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)),
      carved_(std::exchange(other.carved_, false)) {}

BlockBytes& BlockBytes::operator=(BlockBytes&& other) noexcept {
    if (this != &other) {
        Release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        carved_ = std::exchange(other.carved_, false);
    }
    return *this;
}

BlockBytes::~BlockBytes() {
    Release();
}

void BlockBytes::Release() {
    if (bytes_ == nullptr)
        return;
    if (carved_)
        TheRegions().Return(bytes_, size_);
    else
        delete[] bytes_;
    bytes_ = nullptr;
    size_ = 0;
    carved_ = false;
}

} // namespace w16
