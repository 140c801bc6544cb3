// The copies between a caller's rows and a record's: red, green, blue
// pixels one way, blue, green, red the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkorin::detail {

// Copies `pixels` three-byte pixels from `from` to `to` with their first and
// third bytes exchanged. The two runs do not overlap.
void SwapRedBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

} // namespace zelkorin::detail
