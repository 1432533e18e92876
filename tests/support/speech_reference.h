#pragma once

#include <cstdint>
#include <vector>

/// The speech codec's shared routines, step by step as their description gives them, in wide integers.
namespace reference {

/// Moves Q15 line spectral frequencies apart until each gap, from 0 to the first and from the last to 1, is at least
/// its minimum (`min_spacings_q15` has one more value than `nlsf_q15`).
void SpaceNlsfs(std::vector<int64_t>& nlsf_q15, const std::vector<int64_t>& min_spacings_q15);

}  // namespace reference
