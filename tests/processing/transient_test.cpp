/*
 * Compares the typing and key click processing with plain reference models written here, and with
 * fixed expectations for filters, delays, error codes and switching points. Signals are
 * synthesised as speech, noise, tones and periodic clicks, cut into 10 ms chunks, and fed to the
 * tested object and its model side by side. The models carry state from chunk to chunk just as the
 * tested objects do, so chunks must go in order, one call per chunk, into both. WaveletModel
 * supplies the leaves from which the detector test rebuilds its score, while SuppressorModel
 * borrows the real detector and rebuilds what surrounds it. Suppress runs a whole signal through a
 * fresh suppressor for the tests that need no model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

#include "module_fixture.h"
#include "processing/transient/key_click_detector.h"
#include "processing/transient/transient_suppressor.h"
#include "processing/transient/typing_detection.h"
#include "processing/transient/wavelet_packet_tree.h"
#include "signal/real_dft.h"
#include "signal/siglib_random.h"
#include "support/measures.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

// Clicks and Suppress share this period, so a simulated key press falls in the chunk where a click
// begins: 25 chunks of 10 ms are 250 ms.
constexpr int kClickPeriodChunks = 25;

/// A burst of 5 ms every kClickPeriodChunks.
Pcm Clicks(int rate_hz, double seconds) {
  Pcm clicks = WhiteNoise(rate_hz, seconds, 8000);
  for (size_t i = 0; i < clicks.size(); ++i) {
    // At 16000 Hz the period is 4000 samples, of which the first 80 keep their noise and the other
    // 3920 become zero.
    if (static_cast<int>(i) % (kClickPeriodChunks * rate_hz / 100) >= rate_hz / 200) clicks[i] = 0;
  }
  return clicks;
}

struct Typing {
  // The default lies beyond the chunks of these signals, so there is a press for each click; 0
  // gives none and 1 gives just the one in chunk 0.
  int key_chunks = 1 << 30;  ///< A key goes down with each click before this chunk.
  // The default counts as voiced, which keeps the suppressor in soft restoration; 0 lets it go
  // over to hard restoration after a while.
  float voice_probability = 1;
  // Empty means that the suppressor gets a null reference. Otherwise it must hold at least as many
  // samples as the signal, since it is read at the same offsets.
  PcmView keyboard = {};
};

// Works on its own copy of the signal and returns it with the suppressor's delay still in it, so
// callers compare against a delayed input. Samples after the last whole chunk come back
// unprocessed.
Pcm Suppress(Pcm signal, int rate_hz, const Typing& typing) {
  const int frames = rate_hz / 100;
  TransientSuppressor suppressor;
  EXPECT_EQ(suppressor.Setup(rate_hz, rate_hz, 1), 0);
  for (int chunk = 0; chunk < std::ssize(signal) / frames; ++chunk) {
    const auto at = signal.begin() + chunk * frames;
    std::vector<float> samples(at, at + frames);
    std::vector<float> keyboard;
    if (!typing.keyboard.empty())
      keyboard.assign(&typing.keyboard[chunk * frames], &typing.keyboard[chunk * frames] + frames);
    const bool key = chunk < typing.key_chunks && chunk % kClickPeriodChunks == 0;
    EXPECT_EQ(suppressor.Process(samples.data(), frames, 1, nullptr, frames,
                                 keyboard.empty() ? nullptr : keyboard.data(), frames, typing.voice_probability, key),
              0);
    // Writes over the very samples this chunk was read from, which is harmless because later
    // chunks lie further on.
    std::ranges::transform(samples, at, ToSample);
  }
  return signal;
}

TEST(Wavelet, FiltersAreOrthonormalWithTheKnownEnds) {
  const auto& [low, high] = Daubechies8();
  EXPECT_FLOAT_EQ(low.front(), -0.000117476784f);
  EXPECT_FLOAT_EQ(low.back(), 0.0544158422f);
  EXPECT_FLOAT_EQ(high.front(), -0.0544158422f);
  EXPECT_FLOAT_EQ(high.back(), -0.000117476784f);
  // Orthonormality is needed at even shifts alone, because the halving moves the filter on by two
  // samples per output. The low filter against itself must give 1 at shift 0 and 0 at 2, 4 and so
  // on; against the high filter it must give 0.
  for (int shift = 0; shift < 16; shift += 2) {
    EXPECT_NEAR(std::inner_product(low.begin() + shift, low.end(), low.begin(), 0.0), shift == 0, 1e-6);
    EXPECT_NEAR(std::inner_product(low.begin() + shift, low.end(), high.begin(), 0.0), 0, 1e-6);
  }
}

/// The tree's halvings in double precision: node k's children 2k and 2k + 1 take the low and the high half of it,
/// filtered continuously from chunk to chunk, every second sample kept, as magnitudes.
class WaveletModel {
 public:
  /// Nodes 1 to 15 for the next chunk.
  const std::array<std::vector<double>, 16>& Update(const std::vector<float>& chunk) {
    const auto& [low, high] = Daubechies8();
    now_[1].assign(chunk.begin(), chunk.end());
    // Ascending order guarantees that the parent, node / 2, already holds this chunk's values.
    // Node 1 is the chunk itself, 2 and 3 are the first level, and 8 to 15 are the leaves.
    for (int node = 2; node < 16; ++node) {
      std::vector<double>& seen = seen_[node];
      const std::vector<double>& parent = now_[node / 2];
      // The parent's magnitudes go in here, not its signed filter output, except at node 1, which
      // keeps the sign of the input.
      seen.insert(seen.end(), parent.begin(), parent.end());
      const auto& taps = node % 2 == 0 ? low : high;
      now_[node].clear();
      // Starts at the second of the new samples and steps by two, so a parent of 160 values gives
      // 80, then 40, then 20 at the leaves. This keeps the phase of the halving the same from
      // chunk to chunk as long as the parent's length is even.
      for (size_t n = seen.size() - parent.size() + 1; n < seen.size(); n += 2) {
        double sum = 0;
        // The bound k <= n treats everything before the first chunk as zero.
        for (size_t k = 0; k < taps.size() && k <= n; ++k) sum += taps[k] * seen[n - k];
        now_[node].push_back(std::abs(sum));
      }
    }
    return now_;
  }

 private:
  std::array<std::vector<double>, 16> seen_;  // All that each node's filter has taken in.
  std::array<std::vector<double>, 16> now_;
};

/// Speech over noise with clicks in it, for the detectors.
Pcm Typed(int rate_hz, double seconds) {
  return Add(Add(Speech(rate_hz, seconds), WhiteNoise(rate_hz, seconds, 100, 4)), Clicks(rate_hz, seconds));
}

TEST(WaveletPacketTree, SplitsEachNodeIntoItsTwoHalves) {
  constexpr int kFrames = 160;
  const Pcm input = Typed(16000, 0.5);
  // One tree serves the whole signal, so filter memory lost or misplaced at a chunk boundary would
  // show as a difference.
  WaveletPacketTree tree(kFrames);
  WaveletModel model;
  for (size_t start = 0; start + kFrames <= input.size(); start += kFrames) {
    const std::vector<float> chunk(&input[start], &input[start] + kFrames);
    ASSERT_EQ(tree.Update(chunk.data(), kFrames), 0);
    const auto& nodes = model.Update(chunk);
    for (int level = 0; level <= WaveletPacketTree::kLevels; ++level) {
      for (int index = 0; index < 1 << level; ++index) {
        const WaveletPacketNode* node = tree.NodeAt(level, index);
        ASSERT_NE(node, nullptr);
        // Level and index turn into the model's node number: level 3, index 5 is node 8 + 5 = 13.
        const std::vector<double>& expected = nodes[(1 << level) + index];
        ASSERT_EQ(node->data().size(), expected.size());
        // Single precision against double: a few roundings of values up to full scale, 2^15 times 2^-24 each.
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(node->data()[i], expected[i], 0.02) << level << index;
      }
    }
  }
  // Level 1 has just the indices 0 and 1, and the leaves are at level 3, so both of these lie
  // outside the tree.
  EXPECT_EQ(tree.NodeAt(1, 2), nullptr);
  EXPECT_EQ(tree.NodeAt(4, 0), nullptr);
}

/// How far each leaf strays from its last 30 ms, weighed by what the keyboard's own microphone hears, held three
/// chunks.
TEST(KeyClickDetector, ScoresHowFarTheLeavesStrayFromTheirLastThirtyMilliseconds) {
  for (const int rate_hz : {16000, 32000}) {
    for (const bool with_reference : {false, true}) {
      SCOPED_TRACE(testing::Message() << rate_hz << " Hz, reference " << with_reference);
      const int frames = rate_hz / 100;
      const int leaf_length = frames / 8;
      // Counts leaf values, not samples: at 16000 Hz, 30 ms are 480 samples and so 60 values per
      // leaf, which is three chunks of 20.
      const int window = rate_hz * 30 / 1000 / 8 * 8 / 8;
      const Pcm input = Typed(rate_hz, 1.5);
      // The keyboard's microphone hears the clicks over a faint hiss, and then nothing at all for a while.
      const Pcm keyboard = Concat(Add(Clicks(rate_hz, 0.7), WhiteNoise(rate_hz, 0.7, 50, 8)),
                                  Concat(Silence(rate_hz, 0.3), Clicks(rate_hz, 0.5)));

      KeyClickDetector detector(rate_hz);
      WaveletModel tree;
      std::array<std::vector<double>, 8> windows;  // Each leaf's last `window` values, oldest first.
      for (auto& values : windows) values.assign(window, 0);
      std::array<double, 8> last_first{}, last_second{};
      // Starts at 1 rather than 0 because the first chunk's energy is divided by it before it is
      // updated.
      double reference_energy = 1;
      std::array<double, 3> results{};
      int chunk_index = 0;
      for (size_t start = 0; start + frames <= input.size(); start += frames, ++chunk_index) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk_index);
        const std::vector<float> chunk(&input[start], &input[start] + frames);
        const std::vector<float> reference(&keyboard[start], &keyboard[start] + frames);
        const float detected = detector.Detect(chunk.data(), frames, with_reference ? reference.data() : nullptr,
                                               with_reference ? frames : 0);

        const auto& nodes = tree.Update(chunk);
        double score = 0;
        for (int leaf = 0; leaf < 8; ++leaf) {
          for (int j = 0; j < leaf_length; ++j) {
            const double x = nodes[8 + leaf][j];
            // Both moments date from before x joins the window, so a sudden value can't hide in
            // its own average. The divisor is the mean square, not the variance: with mean 0 and
            // mean square 100, a value of 20 adds 400 / 100 = 4. The tiny constant avoids dividing
            // by zero while the window holds nothing but zeros.
            score += (x - last_first[leaf]) * (x - last_first[leaf]) /
                     (last_second[leaf] + std::numeric_limits<float>::min());
            windows[leaf].erase(windows[leaf].begin());
            windows[leaf].push_back(x);
            // Refreshed after each single value, not once per chunk, so the next value of the same
            // chunk is judged against a window that already contains this one.
            last_first[leaf] = std::accumulate(windows[leaf].begin(), windows[leaf].end(), 0.0) / window;
            last_second[leaf] =
                std::inner_product(windows[leaf].begin(), windows[leaf].end(), windows[leaf].begin(), 0.0) / window;
          }
        }
        double factor = 1;
        bool in_use = false;
        if (with_reference) {
          const double energy = std::inner_product(reference.begin() + 1, reference.end(), reference.begin() + 1, 0.0);
          // A silent reference leaves the factor at 1 and the running energy as it was, so the
          // detector then scores as if it had no reference.
          if (energy > 0) {
            // Compares this chunk with the average of earlier ones, so the average must be updated
            // afterwards. Energy at a fifth of the average gives 0.5, energy equal to it gives
            // nearly 1, and energy close to nothing gives about 0.018.
            factor = 1 / (1 + std::exp(20 * (0.2 - energy / reference_energy)));
            reference_energy = 0.99 * reference_energy + 0.01 * energy;
            in_use = true;
          }
        }
        // The first three chunks score 0 because the windows still contain some of their initial
        // zeros, which would make ordinary sound look like a jump.
        score = chunk_index < 3 ? 0 : score / leaf_length * factor;
        // A raised cosine, squared, maps the score to 0 to 1 and meets the cap without a step:
        // score 0 gives 0, score 8 gives 0.5 squared = 0.25, and 16 or more gives 1.
        const double likelihood =
            score >= 16 ? 1 : std::pow((std::cos(score * std::numbers::pi / 16 + std::numbers::pi) + 1) / 2, 2);
        // Moves the oldest of the three likelihoods to the back, where the new one replaces it;
        // their maximum then keeps a click reported for two further chunks.
        std::rotate(results.begin(), results.begin() + 1, results.end());
        results.back() = likelihood;
        // Single precision throughout, against double: the differences seen stay below 1.1e-6.
        ASSERT_NEAR(detected, *std::ranges::max_element(results), 5e-6);
        ASSERT_EQ(detector.reference_in_use(), in_use);
      }
    }
  }
}

/// The keyboard's microphone counts from its second sample on: a reference is in use once that part holds any sound.
TEST(KeyClickDetector, WeighsTheReferenceFromItsSecondSampleOn) {
  const std::vector<float> chunk(160, 100);
  const struct {
    std::vector<float> reference;
    bool in_use;
  } kCases[] = {{{}, false}, {{5}, false}, {{5, 0}, false}, {{0, 0.5}, true}, {{0, 0, 0.5}, true}, {{5, 0, 0}, false}};
  for (const auto& [reference, in_use] : kCases) {
    KeyClickDetector detector(16000);
    // The empty case passes a null pointer with length 0, the way to say that there is no keyboard
    // microphone.
    EXPECT_GE(detector.Detect(chunk.data(), 160, reference.empty() ? nullptr : reference.data(), std::ssize(reference)),
              0);
    EXPECT_EQ(detector.reference_in_use(), in_use) << reference.size() << " samples";
  }
}

TEST(Wavelet, DecimationKeepsEveryOtherSampleWhereItFits) {
  const float input[] = {1, 2, 3, 4, 5};
  // Capacity is all or nothing: five samples from index 0 need three places, so with room for two
  // the expected count is 0 and not a shortened result. With odd set, the samples at indices 1 and
  // 3 are kept.
  const struct {
    int length;
    bool odd;
    int capacity;
    std::vector<float> kept;
  } kCases[] = {{5, true, 5, {2, 4}}, {5, false, 5, {1, 3, 5}}, {4, false, 5, {1, 3}}, {1, false, 1, {1}},
                {1, true, 1, {}},     {5, false, 2, {}},        {0, false, 5, {}}};
  for (const auto& [length, odd, capacity, kept] : kCases) {
    std::vector<float> output(5, -1);
    const int count = DecimateByTwo(input, length, odd, output.data(), capacity);
    output.resize(count);
    EXPECT_EQ(output, kept) << length << (odd ? " odd" : " even") << ", room for " << capacity;
  }
  float output[5];
  // A null input or output must yield a count of 0 even when the lengths are valid.
  EXPECT_EQ(DecimateByTwo(nullptr, 5, true, output, 5), 0);
  EXPECT_EQ(DecimateByTwo(input, 5, true, nullptr, 5), 0);
}

/// The suppressor's steps around its detector, which is held on its own: key presses, restoration mode, smoothing, and
/// per channel the windowed transform, hard or soft restoration, the spectral mean and the overlap-add.
class SuppressorModel {
 public:
  // The block length is 128, 256, 512 or 1024 samples at 8, 16, 32 or 48 kHz, always more than a
  // chunk. Blocks therefore overlap, and the output lags by length less chunk, such as 256 - 160 =
  // 96 samples at 16 kHz.
  SuppressorModel(int rate_hz, int channels)
      : frames_(rate_hz / 100), length_(rate_hz == 48000 ? 1024 : rate_hz * 256 / 16000), detector_(rate_hz) {
    const int bins = length_ / 2 + 1;
    for (int i = 0; i < length_; ++i) {
      if (length_ == 1024) {
        // At 48 kHz the window is a half sine over 960 samples, two chunks of 480, with zeros on
        // both sides. Applied twice, it gives squares that add up to 1 between neighbouring
        // blocks.
        window_.push_back(i < 32 || i > 992 ? 0 : static_cast<float>(std::sin(std::numbers::pi * (i - 32) / 960)));
      } else {
        // The slopes cover exactly the overlap: at 16 kHz, 3 * 256 / 8 = 96 = 256 - 160. A falling
        // slope and the next rising one are cosine and sine, whose squares add up to 1, and the 64
        // samples between them stay at 1.
        const int slope = 3 * length_ / 8;
        const int from_edge = std::min({i, length_ - i, slope});
        window_.push_back(static_cast<float>(std::sin(std::numbers::pi / 2 * from_edge / slope)));
      }
    }
    for (int i = 0; i < bins; ++i) {
      // Limits for soft restoration without a reference, in multiples of the block mean. They are
      // about 9.5 at bin 0, near 0 around bin 30, 5 at bin 60 and close to 10 above, so bins in
      // the middle, where the voice is, hardly ever fall below their limit.
      factor_.push_back(static_cast<float>(10 / (1 + std::exp((60 - i) * 0.3)) + 10 / (1 + std::exp(i - 3))));
    }
    channels_.assign(channels, {std::vector<float>(length_), std::vector<float>(length_), std::vector<float>(bins)});
    spectrum_.resize(length_ + 2);
    magnitudes_.resize(bins);
    work_.resize(64);
    tables_.resize(length_);
  }

  // Reads and overwrites the channels laid one after another, frames_ samples each. The key state
  // must be settled first, because it decides whether blocks are analysed and which buffer is
  // played out.
  void Process(float* samples, const float* keyboard, float voice_probability, bool key) {
    // A press adds 100 and the same call takes 1 off again, so a single press peaks at 99 and
    // can't pass the threshold of 100 alone.
    if (key) counter_ += 100, since_key_ = 0, detection_ = true;
    counter_ = std::max(counter_ - 1, 0);
    if (counter_ > 100) suppression_ = true, counter_ = 0;
    // Counts the chunk of the press as 1, so detection and suppression end together in the 400th
    // chunk after it. Clearing the counter makes the next typing start afresh.
    if (detection_ && ++since_key_ > 400) detection_ = suppression_ = false, counter_ = 0;
    for (size_t c = 0; c < channels_.size(); ++c) {
      Channel& channel = channels_[c];
      channel.history.erase(channel.history.begin(), channel.history.begin() + frames_);
      channel.history.insert(channel.history.end(), samples + c * frames_, samples + (c + 1) * frames_);
      if (detection_) {
        channel.overlap.erase(channel.overlap.begin(), channel.overlap.begin() + frames_);
        channel.overlap.resize(length_, 0);
      }
    }
    if (detection_) {
      // Exactly 0.02 counts as voiced, a boundary that the test of the mode changes relies on.
      const bool unvoiced = voice_probability < 0.02F;
      // A chunk that agrees with the present mode clears the count, so only an unbroken run can
      // change it: the 81st unvoiced chunk enters hard restoration and the 4th voiced one leaves
      // it.
      if (unvoiced == hard_) {
        since_change_ = 0;
      } else if (++since_change_ > (hard_ ? 3 : 80)) {
        hard_ = unvoiced, since_change_ = 0;
      }
      // Detection listens to the newest chunk of the first channel alone, and the result steers
      // the restoration of every channel.
      const float r =
          detector_.Detect(&channels_[0].history[length_ - frames_], frames_, keyboard, keyboard ? frames_ : 0);
      reference_ = detector_.reference_in_use();
      const float f = reference_ ? 0.6F : 0.1F;
      // Rises at once and falls gradually. After a 1 followed by a 0, the value is 0.6 with a
      // reference and 0.1 without.
      smoothed_ = r >= smoothed_ ? r : r * (1 - f) + smoothed_ * f;
      for (Channel& channel : channels_) Resynthesise(channel);
    }
    for (size_t c = 0; c < channels_.size(); ++c) {
      // Both buffers start with the same oldest chunk, so switching between them changes the sound
      // but not the delay.
      const std::vector<float>& from = suppression_ ? channels_[c].overlap : channels_[c].history;
      std::copy_n(from.begin(), frames_, samples + c * frames_);
    }
  }

  bool hard() const { return hard_; }

 private:
  // The history holds the last length_ input samples, the overlap sums the resynthesised blocks
  // still being completed, and the mean tracks one magnitude per bin.
  struct Channel {
    std::vector<float> history, overlap, mean;
  };

  // Windows the history, transforms it, lowers the bins that stand out from their mean, and adds
  // the inverse transform to the overlap. It runs whenever detection is on, so the means are
  // learned and the overlap is filled before suppression needs them.
  void Resynthesise(Channel& channel) {
    for (int i = 0; i < length_; ++i) spectrum_[i] = channel.history[i] * window_[i];
    SplitRadix_RealDft(length_, 1, spectrum_.data(), work_.data(), tables_.data());
    // The transform packs the real last bin into slot 1, where the imaginary part of bin 0 would
    // be. Moving it to the end puts bin i at 2i and 2i + 1 throughout, so the loops need no
    // special cases.
    spectrum_[length_] = spectrum_[1];
    spectrum_[1] = spectrum_[length_ + 1] = 0;
    for (size_t i = 0; i < magnitudes_.size(); ++i) {
      // The sum of absolute parts stands in for the true magnitude: 3 and 4 give 7, not 5. The
      // means are in the same measure.
      magnitudes_[i] = std::abs(spectrum_[2 * i]) + std::abs(spectrum_[2 * i + 1]);
    }
    std::vector<float>& mean = channel.mean;
    if (suppression_ && hard_) {
      // The power makes even small detections count: a smoothed value of 0.01 gives 0.87 with a
      // reference and 0.39 without.
      const float d = 1 - std::pow(1 - smoothed_, reference_ ? 200.0F : 50.0F);
      for (size_t i = 0; i < mean.size(); ++i) {
        // Skipped bins draw no random number, so model and suppressor stay in step only while they
        // pick the same bins in the same order.
        if (magnitudes_[i] <= mean[i] || magnitudes_[i] <= 0) continue;
        const float phi = 2 * std::numbers::pi_v<float> * static_cast<float>(SigLib_RandomUniform(&seed_)) / 32767;
        // Blends the bin towards one of mean size and random phase; at d = 1 nothing of the
        // original is left.
        spectrum_[2 * i] = (1 - d) * spectrum_[2 * i] + d * mean[i] * std::cos(phi);
        spectrum_[2 * i + 1] = (1 - d) * spectrum_[2 * i + 1] + d * mean[i] * std::sin(phi);
        magnitudes_[i] -= d * (magnitudes_[i] - mean[i]);
      }
    } else if (suppression_) {
      float block_mean = 0;
      // Bins 3 to 59 exist at every rate used, since the shortest block, 128 samples, has 65 bins.
      for (int i = 3; i < 60; ++i) block_mean += magnitudes_[i];
      block_mean /= 57;
      for (size_t i = 0; i < mean.size(); ++i) {
        const float old = magnitudes_[i];
        // Without a reference, a bin at or above its limit is taken for voice and left alone; with
        // one, that limit doesn't apply.
        if (old <= mean[i] || old <= 0 || (!reference_ && old >= block_mean * factor_[i])) continue;
        // Both parts are scaled alike, so the phase survives: from 100 with mean 20 and detection
        // 0.5 the bin goes to 60, a gain of 0.6.
        magnitudes_[i] = old - smoothed_ * (old - mean[i]);
        spectrum_[2 * i] *= magnitudes_[i] / old;
        spectrum_[2 * i + 1] *= magnitudes_[i] / old;
      }
    }
    // Follows the magnitudes after restoration, so a click that has been lowered raises the mean
    // less than the raw one would.
    for (size_t i = 0; i < mean.size(); ++i) mean[i] = 0.5F * mean[i] + 0.5F * magnitudes_[i];
    // Undoes the move made after the forward transform, as the inverse expects the last bin in
    // slot 1 again.
    spectrum_[1] = spectrum_[length_];
    SplitRadix_RealDft(length_, -1, spectrum_.data(), work_.data(), tables_.data());
    for (int i = 0; i < length_; ++i) {
      // The window is applied a second time here, completing the squares that add up to 1, and 2 /
      // length cancels the gain of the transform pair.
      channel.overlap[i] += spectrum_[i] * window_[i] * (2.0F / static_cast<float>(length_));
    }
  }

  const int frames_, length_;
  KeyClickDetector detector_;
  std::vector<float> window_, factor_, spectrum_, magnitudes_, tables_;
  std::vector<int> work_;
  std::vector<Channel> channels_;
  int counter_ = 0, since_key_ = 0, since_change_ = 0;
  bool detection_ = false, suppression_ = false, hard_ = false, reference_ = false;
  float smoothed_ = 0;
  // Hard restoration compares sample by sample, so this start value and the order of the draws
  // have to agree with the suppressor's.
  uint32_t seed_ = 182;
};

TEST(TransientSuppressor, FollowsItsStepsThroughHardAndSoftRestoration) {
  // Typing over speech on two channels, keys pressed with each click for a while, the voice coming and going, with and
  // without a keyboard microphone.
  for (const auto& [rate_hz, with_keyboard] : {std::pair{16000, false}, {16000, true}, {48000, false}, {8000, true}}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, keyboard " << with_keyboard);
    const int frames = rate_hz / 100;
    const Pcm left = Typed(rate_hz, 3);
    Pcm right = Scale(Typed(rate_hz, 3), 0.5);
    // Twice, once in each kind of restoration, the right channel falls to a near silence whose peaks are a unit or
    // less: those are restored too.
    for (const double from_s : {1.0, 1.6}) {
      for (int i = 0; i < rate_hz * 0.4; ++i) right[static_cast<size_t>(from_s * rate_hz) + i] = i % 97 == 0 ? 1 : 0;
    }
    const Pcm keyboard = Add(Clicks(rate_hz, 3), WhiteNoise(rate_hz, 3, 50, 8));
    TransientSuppressor suppressor;
    ASSERT_EQ(suppressor.Setup(rate_hz, rate_hz, 2), 0);
    SuppressorModel model(rate_hz, 2);
    int hard_chunks = 0;
    for (int chunk = 0; chunk < 300; ++chunk) {
      SCOPED_TRACE(chunk);
      std::vector<float> samples(&left[chunk * frames], &left[chunk * frames] + frames);
      samples.insert(samples.end(), &right[chunk * frames], &right[chunk * frames] + frames);
      // Copied before the suppressor overwrites its samples, so that the model starts from the
      // same input.
      std::vector<float> expected = samples;
      const std::vector<float> keys(&keyboard[chunk * frames], &keyboard[chunk * frames] + frames);
      const bool key = chunk % kClickPeriodChunks == 0;
      // Unvoiced for 150 chunks, voiced for 50, then unvoiced again. Hard restoration thus holds
      // in chunks 80 to 152 and from 280 on, 93 in all.
      const float voice = chunk % 200 < 150 ? 0.01F : 0.7F;
      const float* reference = with_keyboard ? keys.data() : nullptr;
      ASSERT_EQ(suppressor.Process(samples.data(), frames, 2, nullptr, frames, reference, frames, voice, key), 0);
      model.Process(expected.data(), reference, voice, key);
      // Single precision both; the tables are made in another precision here.
      for (int i = 0; i < 2 * frames; ++i) ASSERT_NEAR(samples[i], expected[i], 1e-3F) << i;
      hard_chunks += model.hard();
    }
    // Guards the test itself: without enough hard chunks the comparison would pass while leaving
    // that branch untried.
    EXPECT_GT(hard_chunks, 50);
  }
}

TEST(TransientSuppressor, OnlyDelaysUnlessTypingAndClicksCoincide) {
  // The delays are block length less chunk length, for instance 128 - 80 = 48 and 1024 - 480 =
  // 544.
  for (auto [rate_hz, delay] : {std::pair{8000, 48}, {16000, 96}, {32000, 192}, {48000, 544}}) {
    const Pcm clicks = Add(Clicks(rate_hz, 6), WhiteNoise(rate_hz, 6, 100, 2));
    EXPECT_EQ(Suppress(clicks, rate_hz, {.key_chunks = 0}), Delay(clicks, delay)) << rate_hz;
    EXPECT_EQ(Suppress(clicks, rate_hz, {.key_chunks = 1}), Delay(clicks, delay)) << "one key, " << rate_hz;
    // The presses fall in chunks 0, 25, 50 and 75, so suppression ends in chunk 475, or 4.75 s,
    // and the comparison from 4.8 s on must be exact.
    const Pcm stopped = Suppress(clicks, rate_hz, {.key_chunks = 100});
    EXPECT_TRUE(std::ranges::equal(Between(stopped, rate_hz, 4.8), Between(Delay(clicks, delay), rate_hz, 4.8)));

    const Pcm tone = Sine(440, rate_hz, 2);
    // Here keys keep being pressed but nothing clicks, so blocks are resynthesised and the result
    // may differ by rounding and slight restoration, though not by more than 40 dB below the tone.
    EXPECT_GT(SnrDb(Delay(tone, delay), Suppress(tone, rate_hz, {})), 40) << rate_hz;
  }
}

/// Each press is remembered for a second and fades a chunk at a time: suppression comes on when presses come close
/// enough for their memories to add up, and goes off four seconds after the last one. While it is off the output is
/// the input, only delayed.
TEST(TransientSuppressor, SwitchesOnWithRepeatedPressesAndOffAfterFourQuietSeconds) {
  constexpr int kRateHz = 16000, kFrames = 160, kDelay = 256 - kFrames;
  TransientSuppressor suppressor;
  ASSERT_EQ(suppressor.Setup(kRateHz, kRateHz, 1), 0);
  const Pcm input = Add(WhiteNoise(kRateHz, 30, 300, 2), Speech(kRateHz, 30));
  const Pcm delayed = Concat(Pcm(kDelay, 0), input);
  int counter = 0, chunks_since_press = 0;
  bool detecting = false, suppressing = false;
  uint32_t random = 5;
  int switches = 0;
  for (int chunk = 0; chunk * kFrames < std::ssize(input); ++chunk) {
    // Two presses close together; two just too far apart, and two just close enough; two just too far apart again, the
    // first in the chunk after the pause switched detection off; a burst; each time long pauses.
    random = random * 1664525 + 1013904223;
    // A second press k chunks after the first brings the counter to 199 - k, which must exceed
    // 100: 98 chunks apart gives 101 and switches on, 99 apart gives 100 and does not. The press
    // at 1298 ends detection in chunk 1698, just before the one at 1699.
    const bool key = chunk == 10 || chunk == 11 || chunk == 600 || chunk == 699 || chunk == 1200 || chunk == 1298 ||
                     chunk == 1699 || chunk == 1798 || (chunk >= 2000 && chunk < 2500 && (random >> 8) % 3 == 0);
    if (key) {
      counter += 100;
      chunks_since_press = 0;
      detecting = true;
    }
    counter = std::max(counter - 1, 0);
    if (counter > 100) {
      // Counts changes from off to on alone, so further threshold crossings within the burst add
      // nothing.
      switches += !suppressing;
      suppressing = true;
      counter = 0;
    }
    if (detecting && ++chunks_since_press > 400) detecting = suppressing = false, counter = 0;

    std::vector<float> samples(&input[chunk * kFrames], &input[chunk * kFrames] + kFrames);
    ASSERT_EQ(suppressor.Process(samples.data(), kFrames, 1, nullptr, kFrames, nullptr, 0, 0.5f, key), 0);
    const bool as_delayed = std::equal(samples.begin(), samples.end(), &delayed[chunk * kFrames]);
    // Demands equality both ways: while suppression is on, a chunk that equals the delayed input
    // fails as well.
    ASSERT_EQ(as_delayed, !suppressing) << "chunk " << chunk;
  }
  EXPECT_EQ(switches, 3);
}

TEST(TransientSuppressor, LowersClicksAndKeepsATone) {
  for (const int rate_hz : {8000, 16000, 32000, 48000}) {
    const Pcm clicks = Clicks(rate_hz, 4);
    const Pcm tone = Sine(440, rate_hz, 4, 1000);
    // The tone without any keys is merely delayed, so subtracting it from the processed mix leaves
    // what remains of the clicks.
    const Pcm clean = Suppress(tone, rate_hz, {.key_chunks = 0});
    for (const Typing& typing : {Typing{}, Typing{.voice_probability = 0}, Typing{.keyboard = clicks}}) {
      const Pcm output = Suppress(Add(tone, clicks), rate_hz, typing);
      // Measured from 2 s on, when suppression has long been switched on and the means have
      // settled.
      const double drop_db = -GainDb(Between(clicks, rate_hz, 2), Between(Add(output, Scale(clean, -1)), rate_hz, 2));
      const double tone_db = Db(FitSine(Between(output, rate_hz, 2), 440, rate_hz).amplitude / 1000);
      // During speech only a reference unlocks the bins of the voice, and at the lower rates those are most bins.
      const bool voiced = typing.voice_probability > 0;
      EXPECT_GT(drop_db, voiced && typing.keyboard.empty() && rate_hz <= 16000 ? 1 : 6) << rate_hz;
      if (!voiced) continue;  // Then whatever is under the click may go with it.
      EXPECT_NEAR(tone_db, 0, 1) << rate_hz;
    }
  }
}

/// Hard restoration, which gives peaks new phases, is entered only after more than 80 unvoiced chunks and left after
/// more than 3 voiced ones. A run differs from one that stays in the other mode from the first chunk restored
/// otherwise.
TEST(TransientSuppressor, EntersHardRestorationSlowlyAndLeavesItQuickly) {
  constexpr int kRateHz = 16000, kFrames = 160, kChunks = 300;
  const Pcm input = Add(Clicks(kRateHz, 3), WhiteNoise(kRateHz, 3, 300, 2));
  // Every run gets a fresh suppressor and the same input, so two runs can differ only through the
  // voice probabilities.
  const auto run = [&](const auto& voice_probability) {
    TransientSuppressor suppressor;
    EXPECT_EQ(suppressor.Setup(kRateHz, kRateHz, 1), 0);
    std::vector<std::vector<float>> chunks;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      std::vector<float> samples(&input[chunk * kFrames], &input[chunk * kFrames] + kFrames);
      // Two presses at once switch suppression on.
      EXPECT_EQ(suppressor.Process(samples.data(), kFrames, 1, nullptr, kFrames, nullptr, 0, voice_probability(chunk),
                                   chunk < 2),
                0);
      chunks.push_back(samples);
    }
    return chunks;
  };
  const auto first_difference = [](const auto& a, const auto& b) {
    // Gives the index of the first differing chunk, or the number of chunks if the runs are equal.
    return std::ranges::mismatch(a, b).in1 - a.begin();
  };
  constexpr int kUnvoicedFrom = 50, kVoicedFrom = 200;
  const auto voiced = [](int) { return 1.0f; };
  // The values 0.019 here and 0.02 in the next function lie on either side of the voice threshold,
  // so the test also pins down which side the threshold itself belongs to.
  const auto unvoiced_later = [](int chunk) { return chunk < kUnvoicedFrom ? 0.5f : 0.019f; };
  const auto unvoiced_for_a_while = [](int chunk) {
    return chunk < kUnvoicedFrom || chunk >= kVoicedFrom ? 0.02f : 0.0f;
  };
  // The run of unvoiced chunks starts at 50, and its 81st is chunk 130. Suppression stays on for
  // all 300 chunks, because the last press, in chunk 1, holds it until chunk 401.
  EXPECT_EQ(first_difference(run(voiced), run(unvoiced_later)), kUnvoicedFrom + 80);
  EXPECT_EQ(first_difference(run(unvoiced_later), run(unvoiced_for_a_while)), kVoicedFrom + 3);
}

TEST(TransientSuppressor, RefusesWhatItWasNotSetUpFor) {
  TransientSuppressor suppressor;
  std::vector<float> samples(160, 5);
  const auto process = [&](int frames, int channels, int detection_frames, float voice) {
    return suppressor.Process(samples.data(), frames, channels, nullptr, detection_frames, nullptr, 0, voice, true);
  };
  // Before any successful Setup even sizes of zero, which match an empty state, must be refused.
  EXPECT_EQ(process(0, 0, 0, 1), -1);
  EXPECT_EQ(suppressor.Setup(44100, 16000, 1), -1);
  EXPECT_EQ(suppressor.Setup(16000, 44100, 1), -1);
  EXPECT_EQ(suppressor.Setup(16000, 16000, 0), -1);
  ASSERT_EQ(suppressor.Setup(16000, 16000, 1), 0);
  EXPECT_EQ(process(80, 1, 160, 1), -1);
  EXPECT_EQ(process(160, 2, 160, 1), -1);
  EXPECT_EQ(process(160, 1, 80, 1), -1);
  EXPECT_EQ(process(160, 1, 160, 1.1f), -1);
  ASSERT_EQ(suppressor.Setup(16000, 48000, 1), 0);
  EXPECT_EQ(process(160, 1, 480, 1), -1) << "the chunk is too short to detect in";
  // Every refused call has to leave the samples as they were.
  EXPECT_EQ(samples, std::vector<float>(160, 5));
}

TEST(TransientSuppressor, RunsInTheModuleOnEveryChannelWhileItsOptionIsOn) {
  constexpr int kRateHz = 32000;
  const Pcm left = Add(Clicks(kRateHz, 2), WhiteNoise(kRateHz, 2, 100, 2));
  const Pcm input = Interleave(left, Scale(left, 0.5));
  const Module module = NewModule();
  ProcessingOptions options;
  options.Set(TransientSuppressionOption{true});
  module->ApplyOptions(options);
  // The samples of the two channels are interleaved, so a delay of 192 per channel is 384
  // positions here.
  EXPECT_EQ(Process(*module, input, kRateHz, 2), Delay(input, 2 * 192));

  module->set_key_pressed(true);
  const Pcm output = Process(*module, input, kRateHz, 2);
  for (const int channel : {0, 1}) EXPECT_LT(GainDb(Channel(input, channel), Channel(output, channel)), -3);

  module->ApplyOptions(ProcessingOptions());
  // With the option off the delay must vanish too, not just the suppression.
  EXPECT_EQ(Process(*module, input, kRateHz, 2), input);
}

TEST(TypingDetection, ReportsKeysThatKeepStartingAVoice) {
  TypingDetection detection;
  detection.Configure(0, 0, 0, 0, 0, 0);
  // Each chunk adds 100 and loses 1, so the penalty is 297 after three chunks and passes 300 in
  // the fourth. From chunk 10 on the voice has lasted too long to count as just started.
  for (int chunk = 1; chunk <= 12; ++chunk) EXPECT_EQ(detection.Update(true, true), chunk >= 4 && chunk < 10) << chunk;
  for (int chunk = 1; chunk <= 150; ++chunk) {
    EXPECT_FALSE(detection.Update(false, false));
    // The seconds are rounded to the nearest: 49 chunks still give 0, 50 give 1 and 150 give 2.
    EXPECT_EQ(detection.SecondsSinceTyping(), (chunk >= 50) + (chunk >= 150));
  }

  TypingDetection slow;
  slow.Configure(0, 0, 50, 0, 0, 3);
  // One press costs 100, over the threshold of 50, but is reported only when the period of three
  // chunks ends. The report then stands for chunks 3 to 5, until the next period ends without a
  // new one.
  for (int chunk = 1; chunk <= 7; ++chunk) EXPECT_EQ(slow.Update(chunk == 1, chunk == 1), chunk >= 3 && chunk < 6);
}

/// The detector written out plainly, one chunk at a time.
class TypingModel {
 public:
  explicit TypingModel(const std::array<int, 6>& settings) { Configure(settings); }

  void Configure(const std::array<int, 6>& settings) {
    // The order of the pointers is the order of Configure's arguments and of the settings in the
    // test cases.
    int* const fields[] = {&time_window_, &cost_per_key_, &threshold_, &decay_, &key_delay_, &report_period_};
    for (size_t i = 0; i < settings.size(); ++i) {
      // Zero keeps the present value, not the default, so a second call changes just what it
      // names.
      if (settings[i] != 0) *fields[i] = settings[i];
    }
  }

  bool Update(bool key_pressed, bool voice) {
    voice_run_ = voice ? voice_run_ + 1 : 0;
    chunks_since_key_ = key_pressed ? 0 : chunks_since_key_ + 1;
    // With the defaults, a key in this chunk or the one before counts, as long as the voice is in
    // its first nine chunks. The count since the last key starts at 0, so a voice in the very
    // first chunk is treated as if a key had just preceded it.
    if (chunks_since_key_ < key_delay_ && voice && voice_run_ < time_window_) {
      penalty_ += cost_per_key_;
      if (penalty_ > threshold_) pending_ = true;
    }
    // Comes after the threshold check, so a chunk is judged before its own decay. A large decay
    // can take the penalty below zero, where it stays until the next cost: 10 less 30 leaves -20.
    if (penalty_ > 0) penalty_ -= decay_;
    // What was found during a period is published at its end and held until the next one ends;
    // with a period of 1 that is the current chunk.
    if (++chunks_since_report_ == report_period_) {
      reported_ = pending_;
      pending_ = false;
      chunks_since_report_ = 0;
    }
    return reported_;
  }

 private:
  int voice_run_ = 0, chunks_since_key_ = 0, penalty_ = 0, chunks_since_report_ = 0;
  bool reported_ = false, pending_ = false;
  int time_window_ = 10, cost_per_key_ = 100, threshold_ = 300, decay_ = 1, key_delay_ = 2, report_period_ = 1;
};

TEST(TypingDetection, FollowsItsRulesForEverySetting) {
  using Settings = std::array<int, 6>;
  // The defaults, each setting changed on its own, and settings changed twice, the second time to 1.
  const std::pair<Settings, Settings> kCases[] = {
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},      {{4, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {{0, 40, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},     {{0, 0, 120, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 30, 0, 0}, {0, 0, 0, 0, 0, 0}},     {{0, 0, 0, 0, 5, 0}, {0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 7}, {0, 0, 0, 0, 0, 0}},      {{20, 150, 250, 9, 3, 4}, {0, 0, 0, 1, 1, 1}},
      {{20, 150, 250, 9, 3, 4}, {0, 0, 1, 0, 0, 0}}, {{20, 150, 250, 9, 3, 4}, {0, 1, 0, 30, 0, 0}},
      {{20, 150, 250, 9, 3, 4}, {1, 0, 0, 0, 0, 0}}};
  for (const auto& [first, second] : kCases) {
    SCOPED_TRACE(testing::PrintToString(first) + " then " + testing::PrintToString(second));
    TypingDetection detection;
    detection.Configure(first[0], first[1], first[2], first[3], first[4], first[5]);
    // Zeros in the second set must leave the first set's values standing, which the model's
    // Configure does as well.
    detection.Configure(second[0], second[1], second[2], second[3], second[4], second[5]);
    TypingModel model(first);
    model.Configure(second);
    // Talk in bursts, typing now fast, now slow, now not at all.
    uint32_t random = 12345;
    for (int chunk = 0; chunk < 3000; ++chunk) {
      random = random * 1664525 + 1013904223;
      const int phase = chunk / 500;
      // The voice is silent for one stretch in three, and stretches grow from 7 to 12 chunks over
      // the six phases, so voice runs last 14 to 24 chunks and cross the time windows under test.
      const bool voice = (chunk / (7 + phase)) % 3 != 0;
      // The chance of a key falls from one in two to one in seven as the phases go by, with no
      // keys at all in phase 4, which lets the penalty decay.
      const bool key = phase != 4 && (random >> 24) % (phase + 2) == 0;
      ASSERT_EQ(detection.Update(key, voice), model.Update(key, voice)) << "chunk " << chunk;
    }
  }
}

}  // namespace
}  // namespace vozerididozirar
