// Deeply nested JSON text, for the readers' limit on nesting:
//
//   std::string doc = R"({"x":)" + testing_support::NestedArrays(20000) + R"(,"login":"hero"})";
//
// A member after the deep one matters: it is what made building a tree of such a document
// costly.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

// "[[...]]": levels arrays, each the only item of the one around it.
inline std::string NestedArrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace testing_support
