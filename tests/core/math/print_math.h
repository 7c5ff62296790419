// Readable test failure messages for the math value types.
#pragma once

#include <ostream>

#include "core/math/vector.h"

inline void PrintTo(const CVector& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
