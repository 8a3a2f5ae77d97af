#pragma once
// The pools the program's register rows and movement records come from
// (core/RowPool.cpp), for code that makes many of them at once.
#include "core/BlockPool.h"

namespace dh {

BlockPool& MovementPool();
BlockPool& RegisterRowPool();

} // namespace dh
