/*
 * Widens the worst gap, one per round, for up to 20 rounds and returns once none is too small. If
 * that does not settle, it sorts the values and forces the gaps in two sweeps.
 */
#include "support/speech_reference.h"

#include <algorithm>
#include <numeric>

namespace reference {

void SpaceNlsfs(std::vector<int64_t>& nlsf, const std::vector<int64_t>& m) {
  constexpr int64_t kOne = 32768;
  const size_t order = nlsf.size();
  // The gap below NLSF i, and the last one above NLSF order - 1.
  const auto gap = [&](size_t i) {
    const int64_t below = i == 0 ? 0 : nlsf[i - 1];
    const int64_t above = i == order ? kOne : nlsf[i];
    return above - below - m[i];
  };
  for (int round = 0; round < 20; ++round) {
    size_t smallest = 0;
    for (size_t i = 1; i <= order; ++i) {
      if (gap(i) < gap(smallest)) smallest = i;
    }
    if (gap(smallest) >= 0) return;
    if (smallest == 0) {
      nlsf[0] = m[0];
    } else if (smallest == order) {
      nlsf[order - 1] = kOne - m[order];
    } else {
      const size_t i = smallest;
      const int64_t half = m[i] / 2;
      // The centre must leave room for the minimum gaps on both sides of the pair.
      const int64_t lowest = std::accumulate(m.begin(), m.begin() + static_cast<int64_t>(i), int64_t{0}) + half;
      const int64_t highest =
          kOne - std::accumulate(m.begin() + static_cast<int64_t>(i) + 1, m.end(), int64_t{0}) - (m[i] - half);
      const int64_t sum = nlsf[i - 1] + nlsf[i];
      const int64_t centre = std::clamp((sum >> 1) + (sum & 1), lowest, highest);  // Rounded half up.
      // With a minimum of 5, the pair 100 and 101 has centre 101 and becomes 99 and 104, if the
      // limits allow.
      nlsf[i - 1] = centre - half;
      nlsf[i] = nlsf[i - 1] + m[i];
    }
  }
  std::sort(nlsf.begin(), nlsf.end());
  nlsf[0] = std::max(nlsf[0], m[0]);
  // This sweep pushes values up and may pass the top; the one below pulls them back from there.
  for (size_t i = 1; i < order; ++i) nlsf[i] = std::max(nlsf[i], nlsf[i - 1] + m[i]);
  nlsf[order - 1] = std::min(nlsf[order - 1], kOne - m[order]);
  for (size_t i = order - 1; i-- > 0;) nlsf[i] = std::min(nlsf[i], nlsf[i + 1] - m[i + 1]);
}

}  // namespace reference
