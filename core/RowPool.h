#pragma once
// The pool the program's movement records come from (core/RowPool.cpp), for code that
// makes many of them at once.
#include "core/BlockPool.h"

namespace dh {

BlockPool& MovementPool();

} // namespace dh
