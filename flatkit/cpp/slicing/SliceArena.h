// Where the slices take their arenas' blocks and their large working lists:
// blocks given back are kept (up to 64 MB in all) for later slices, whose
// pages are then already touched; a fresh page costs a fault on first use,
// which outweighs much of the work done in it.
#pragma once

#include <memory_resource>

namespace flatkit {

std::pmr::memory_resource* SliceArenaBlocks();

}  // namespace flatkit
