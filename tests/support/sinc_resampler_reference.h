#pragma once

#include <span>
#include <vector>

/// A slow model of the windowed-sinc resampler: a 32-tap Blackman-windowed sinc with 32 sub-sample offsets, pulled over
/// an input buffer of five regions, and its push form of one block in and one block out. Each output sums the taps of
/// the two nearest sub-sample kernels in single precision, from the first tap on, and blends the two sums by the
/// fraction between them.
namespace test::reference {

/// Resamples a whole signal of one channel in blocks of `source_frames`, each giving `destination_frames`, starting
/// from rest. The signal is a whole number of blocks long.
std::vector<float> PushSincResample(std::span<const float> input, int source_frames, int destination_frames);

}  // namespace test::reference
