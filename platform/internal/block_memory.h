// The host memory under the global blocks.
//
// A block's bytes are carved from regions of address space that the
// process maps for them and asks the system to back with 2 MB pages where
// it can. The first touch of a fresh 4 KB page costs a fault, and on a
// virtual machine a dear one: writing 2 MB of fresh 4 KB pages took 1.4 ms
// on one, 2.7 µs a page, and the same in one fresh 2 MB page 85 µs. A
// 920 KB picture meets 225 such faults, a 4096 x 4096 picture 12 288; in
// 2 MB pages they meet one or two, and 25, and a walk across the rows of a
// large picture needs far fewer address translations.
//
// Blocks are carved first-fit, 64-byte aligned; a freed range merges with
// the free ranges beside it and serves the next blocks, so that memory once
// touched is used again. Regions are never handed back to the system, as a
// global heap keeps what it has. A new region is as large as the block
// that asks for it, and at least 8 MB, so that small blocks share their
// 2 MB pages. Where regions cannot be mapped (WebAssembly, or an exhausted
// address space), a block's bytes come from the host allocator instead.
//
// Under AddressSanitizer, every byte of a region outside a live block is
// poisoned, and each block is followed by at least 64 poisoned bytes, so an
// access past a block's end is reported as it is with the host allocator.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace w16 {

// Whether this system lets the process map regions for blocks; where it
// does not, every block comes from the host allocator.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
inline constexpr bool kBlockRegionsMapped = true;
#else
inline constexpr bool kBlockRegionsMapped = false;
#endif

// Whether the process's first region has its first pages made ready when
// it is mapped (the default): the demonstration's pictures and their
// results fit them, and a page first touched in a turn would be cleared by
// the system while the turn waits. A tool, whose pictures are the user's,
// turns it off before its first block, so that a small picture's run does
// not pay for pages it never touches.
void SetFirstRegionReadied(bool ready);

// Mapped regions and their free ranges. One serves all the blocks of the
// process; tests make their own. Like the global heap it serves, it is
// used by one thread at a time.
class BlockRegions {
  public:
    BlockRegions() = default;
    BlockRegions(const BlockRegions&) = delete;
    BlockRegions& operator=(const BlockRegions&) = delete;
    ~BlockRegions(); // unmaps every region

    // The length of the range that a block of `bytes` bytes takes: a
    // multiple of 64, with the poisoned bytes after the block under
    // AddressSanitizer; 0 when no range can be that large.
    static std::size_t LengthFor(std::size_t bytes);
    // The range of a block of `bytes` bytes, 64-byte aligned; nullptr when
    // no region has room and no new one can be mapped.
    char8_t* Carve(std::size_t bytes);
    // Gives back the range that Carve gave for a block of `bytes` bytes.
    void Return(char8_t* p, std::size_t bytes);

  private:
    char8_t* CarveFree(std::size_t length);
    void Free(char8_t* p, std::size_t length);
    bool MapRegion(std::size_t length);

    std::map<char8_t*, std::size_t> free_; // by address
    std::vector<std::pair<void*, std::size_t>> regions_;
};

// The bytes of one block, freed when it goes. Not initialised.
class BlockBytes {
  public:
    BlockBytes() = default;
    // Empty when the memory cannot be had.
    static BlockBytes Take(std::size_t bytes);
    BlockBytes(BlockBytes&& other) noexcept;
    BlockBytes& operator=(BlockBytes&& other) noexcept;
    BlockBytes(const BlockBytes&) = delete;
    BlockBytes& operator=(const BlockBytes&) = delete;
    ~BlockBytes();

    char8_t* get() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }
    // Whether the bytes were carved from a mapped region (false: from the
    // host allocator).
    bool Carved() const { return carved_; }

  private:
    void Release();
    char8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    bool carved_ = false;
};

} // namespace w16
