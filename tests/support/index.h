// A signed loop counter as a container position: the tests count with int so that the same
// counter enters their double arithmetic unchanged.
#pragma once

#include <cstddef>

namespace smfreq::testing {

template <class I>
constexpr std::size_t ix(I i) {
  return static_cast<std::size_t>(i);
}

}  // namespace smfreq::testing
