/*
 * Models a voice activity detector in integer arithmetic. RunVad brings the signal to 8 kHz, cuts
 * it into whole frames and feeds them in order to one Detector, taking a snapshot after each. For
 * a frame, Features splits the samples into six bands and stores a log energy for each; Decide
 * then weighs these under a noise and a speech model of two Gaussian components per band, and
 * adapts the models by the decision just made. Filter states, models, minima and hangover carry
 * over, so a result depends on the frames before it.
 */
#include "support/vad_reference.h"

#include <algorithm>

#include "support/fixed_resamplers.h"

namespace test::reference {
namespace {

// Plain C integer semantics: 32-bit words that wrap, and narrowings to 16 bits that keep the low bits.
int16_t W16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF)); }
int32_t W32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFF)); }

int32_t DivI32ByI16(int32_t numerator, int32_t denominator) {
  const int16_t d = W16(denominator);
  return d == 0 ? 0x7FFFFFFF : numerator / d;
}

int SizeInBits(uint32_t n) {
  int bits = 0;
  for (; n != 0; n >>= 1) ++bits;
  return bits;
}

int Norm32(int32_t v) {
  if (v == 0) return 0;
  uint32_t u = static_cast<uint32_t>(v < 0 ? ~v : v);
  int shifts = 0;
  while ((u << shifts) < 0x40000000u) ++shifts;
  return shifts;
}

/// 31 for 0.
int NormOrAll(int32_t v) { return v == 0 ? 31 : Norm32(v); }

// Sums the squares, each shifted right by scale to make the sum fit 32 bits. The shift is the bit
// count of the length less the headroom of the largest square: 10 samples with a peak of 32767
// have 4 bits and 1 shift of headroom, so scale is 3.
int32_t Energy(const int16_t* x, int length, int& scale) {
  int16_t largest = -1;
  for (int i = 0; i < length; ++i) largest = std::max(largest, W16(x[i] < 0 ? -x[i] : x[i]));
  scale = 0;
  if (largest != 0) {
    const int bits = SizeInBits(static_cast<uint32_t>(length));
    const int t = Norm32(largest * largest);
    scale = t > bits ? 0 : bits - t;
  }
  int32_t sum = 0;
  for (int i = 0; i < length; ++i) sum = W32(sum + ((x[i] * x[i]) >> scale));
  return sum;
}

// The two weights of a band, at b and b + 6, add up to 128 in this table and the next, for
// instance 34 + 94. PairValue is therefore 128 times the weighted mean.
constexpr std::array<int16_t, 12> kNoiseWeights = {34, 62, 72, 66, 53, 25, 94, 66, 56, 62, 75, 103};
constexpr std::array<int16_t, 12> kSpeechWeights = {48, 82, 45, 87, 50, 47, 80, 46, 83, 41, 78, 81};
constexpr std::array<int16_t, 12> kNoiseMeans = {6738, 4892, 7065, 6715, 6771, 3369,
                                                 7646, 3863, 7820, 7266, 5020, 4362};
constexpr std::array<int16_t, 12> kSpeechMeans = {8306, 10085, 10078, 11823, 11843, 6309,
                                                  9473, 9571,  10879, 7581,  8180,  7483};
constexpr std::array<int16_t, 12> kNoiseDeviations = {378, 1064, 493, 582, 688, 593, 474, 697, 475, 688, 421, 455};
constexpr std::array<int16_t, 12> kSpeechDeviations = {555, 505, 567, 524, 585, 1231, 509, 828, 492, 1540, 1079, 850};
constexpr std::array<int16_t, 6> kBandWeights = {6, 8, 10, 12, 14, 16};
constexpr std::array<int16_t, 6> kMinimumSeparation = {544, 544, 576, 576, 576, 576};
constexpr std::array<int16_t, 6> kMaximumSpeechMean = {11392, 11392, 11520, 11520, 11520, 11520};
constexpr std::array<int16_t, 2> kMinimumSpeechMean = {640, 768};
constexpr std::array<int16_t, 6> kMaximumNoiseMean = {9216, 9088, 8960, 8832, 8704, 8576};
constexpr std::array<int16_t, 6> kBandOffsets = {368, 368, 272, 176, 176, 176};

struct ModeRow {
  std::array<int16_t, 3> short_hangover, long_hangover, band_threshold, total_threshold;
};
constexpr std::array<ModeRow, 4> kModes = {{
    {{8, 4, 3}, {14, 7, 5}, {24, 21, 24}, {57, 48, 57}},
    {{8, 4, 3}, {14, 7, 5}, {37, 32, 37}, {100, 80, 100}},
    {{6, 3, 2}, {9, 5, 3}, {82, 78, 82}, {285, 260, 285}},
    {{6, 3, 2}, {9, 5, 3}, {94, 94, 94}, {1100, 1050, 1100}},
}};

// Even and odd samples run through separate all-pass filters, 0.5 * (a + z^-1) / (1 + a * z^-1)
// with a = 5243/8192 and 1392/8192. Each has gain one half, so the sum keeps a steady level but
// for rounding.
void Decimate2(const int16_t* in, int length, int16_t* out, int32_t* state) {
  for (int i = 0; i < length / 2; ++i) {
    const int16_t even = in[2 * i];
    const int16_t odd = in[2 * i + 1];
    const int16_t upper = W16((state[0] >> 1) + ((5243 * even) >> 14));
    state[0] = W32(even - ((5243 * upper) >> 12));
    const int16_t lower = W16((state[1] >> 1) + ((1392 * odd) >> 14));
    state[1] = W32(odd - ((1392 * lower) >> 12));
    out[i] = W16(upper + lower);
  }
}

/// Every other sample of `in`, from the first one.
std::vector<int16_t> AllPassSection(const int16_t* in, int out_length, int32_t c, int16_t& state) {
  int32_t state32 = W32(int64_t{state} * 65536);
  std::vector<int16_t> out(out_length);
  for (int i = 0; i < out_length; ++i) {
    const int32_t x = in[2 * i];
    const int32_t t = W32(int64_t{state32} + c * x);
    out[i] = W16(t >> 16);
    state32 = W32(2 * (int64_t{x} * 16384 - int64_t{c} * out[i]));
  }
  // Only the upper 16 bits survive between calls, so the same signal cut into other frame lengths
  // can give slightly different bands.
  state = W16(state32 >> 16);
  return out;
}

struct Split {
  std::vector<int16_t> high, low;
};

Split HalfBandSplit(const std::vector<int16_t>& in, int16_t& upper_state, int16_t& lower_state) {
  const int half = static_cast<int>(in.size()) / 2;
  const std::vector<int16_t> upper = AllPassSection(in.data(), half, 20972, upper_state);
  const std::vector<int16_t> lower = AllPassSection(in.data() + 1, half, 5571, lower_state);
  Split split{std::vector<int16_t>(half), std::vector<int16_t>(half)};
  for (int i = 0; i < half; ++i) {
    split.high[i] = W16(upper[i] - lower[i]);
    split.low[i] = W16(upper[i] + lower[i]);
  }
  return split;
}

class Detector {
 public:
  explicit Detector(int mode) : mode_(mode) {
    noise_means_ = kNoiseMeans;
    speech_means_ = kSpeechMeans;
    noise_deviations_ = kNoiseDeviations;
    speech_deviations_ = kSpeechDeviations;
    for (auto& band : smallest_) band.fill(10000);
    for (auto& band : ages_) band.fill(0);
    medians_.fill(1600);
  }

  VadSnapshot Frame8k(const int16_t* frame, int length) {
    total_ = 0;
    Features(frame, length);
    const int decision = Decide(length);
    return {decision,  features_, total_,   noise_means_,   speech_means_,  noise_deviations_, speech_deviations_,
            smallest_, ages_,     medians_, frame_counter_, hangover_left_, speech_run_};
  }

 private:
  void BandLogEnergy(const std::vector<int16_t>& band, int b) {
    int r = 0;
    int32_t energy = Energy(band.data(), static_cast<int>(band.size()), r);
    if (energy == 0) {
      features_[b] = kBandOffsets[b];
      return;
    }
    // Normalizes to 15 bits with bit 14 set, so that the true energy is about energy * 2^r. The
    // log is then 14 plus a linear fraction, in 1/1024, and 24660/512 turns each doubling into
    // 48.16 sixteenths of a decibel. An energy of 16384 with r = 0 gives log2 = 14336 and 674, or
    // 42.1 dB.
    int leading_zeros = 0;
    while (((static_cast<uint32_t>(energy) << leading_zeros) & 0x80000000u) == 0) ++leading_zeros;
    const int n = 17 - leading_zeros;
    r += n;
    energy = n >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(energy) >> n) : W32(int64_t{energy} << -n);
    const int32_t log2 = 14336 + ((energy & 0x3FFF) >> 4);
    int16_t feature = W16(((24660 * log2) >> 19) + ((r * 24660) >> 9));
    if (feature < 0) feature = 0;
    features_[b] = W16(feature + kBandOffsets[b]);
    // Decide only asks whether total_ exceeds 10. With r >= 0 the energy is at least 16384, so 11
    // settles it; otherwise the shift restores the small energy, as 20480 >> 12 gives 5 again.
    if (total_ <= 10) total_ = W16(total_ + (r >= 0 ? 11 : energy >> -r));
  }

  void Features(const int16_t* frame, int length) {
    const std::vector<int16_t> whole(frame, frame + length);
    const Split stage0 = HalfBandSplit(whole, upper_[0], lower_[0]);
    const Split stage1 = HalfBandSplit(stage0.high, upper_[1], lower_[1]);
    // Bands go from 5 down to 0, and total_ stops growing once it passes 10, so another order
    // could leave another total. A frame of 80 samples leaves 20 in bands 5 to 3, 10 in band 2 and
    // 5 in bands 1 and 0.
    BandLogEnergy(stage1.high, 5);
    BandLogEnergy(stage1.low, 4);
    const Split stage2 = HalfBandSplit(stage0.low, upper_[2], lower_[2]);
    BandLogEnergy(stage2.high, 3);
    const Split stage3 = HalfBandSplit(stage2.low, upper_[3], lower_[3]);
    BandLogEnergy(stage3.high, 2);
    const Split stage4 = HalfBandSplit(stage3.low, upper_[4], lower_[4]);
    BandLogEnergy(stage4.high, 1);
    std::vector<int16_t> lowest = stage4.low;
    for (int16_t& x : lowest) {
      // The input weights 6631, -13262 and 6631 add up to zero, which removes a constant offset.
      // The sum needs the old history, so high_pass_ is shifted after it.
      const int32_t acc =
          6631 * x - 13262 * high_pass_[0] + 6631 * high_pass_[1] + 7756 * high_pass_[2] - 5620 * high_pass_[3];
      high_pass_[1] = high_pass_[0];
      high_pass_[0] = x;
      high_pass_[3] = high_pass_[2];
      high_pass_[2] = W16(acc >> 14);
      x = high_pass_[2];
    }
    BandLogEnergy(lowest, 0);
  }

  // Approximates (1/s) * exp(-(x - m)^2 / (2 * s^2)), scaled by 2^20, with x in 1/16 and m and s
  // in 1/128; delta becomes (x - m) / s^2 in 1/2048. With s = 512 and x one deviation above m, inv
  // = 256, delta = 512 and e = 512, which is 0.5 in 1/1024. Then t = -738, value = 1310 >> 1 =
  // 655, and the result is 256 * 655.
  static int32_t Likelihood(int16_t x, int16_t m, int16_t s, int16_t& delta) {
    const int16_t inv = W16(DivI32ByI16(131072 + (s >> 1), s));
    const int16_t inv2 = W16(((inv >> 2) * (inv >> 2)) >> 2);
    const int16_t d = W16((x << 3) - m);
    delta = W16((inv2 * d) >> 10);
    const int32_t e = (delta * d) >> 9;
    int32_t value = 0;
    if (e < 22005) {
      const int16_t t = W16(-((5909 * e) >> 12));
      value = (0x400 | (t & 0x3FF)) >> (W16(~t >> 10) + 1);
    }
    return W32(int64_t{inv} * value);
  }

  static void ShiftMeans(std::array<int16_t, 12>& means, int b, int offset) {
    means[b] = W16(means[b] + offset);
    means[b + 6] = W16(means[b + 6] + offset);
  }
  static int32_t PairValue(const std::array<int16_t, 12>& means, int b, const std::array<int16_t, 12>& weights) {
    return means[b] * weights[b] + means[b + 6] * weights[b + 6];
  }

  // Keeps the 16 smallest recent features of a band in ascending order and smooths a low one of
  // them into the median. A value is dropped once its age has reached 100, so this must run once
  // per band in each frame that adapts the models.
  int16_t TrackMinimum(int16_t x, int b) {
    auto& values = smallest_[b];
    auto& ages = ages_[b];
    for (int i = 0; i < 16; ++i) {
      if (ages[i] == 100) {
        for (int j = i; j < 15; ++j) {
          values[j] = values[j + 1];
          ages[j] = ages[j + 1];
        }
        values[15] = 10000;
        ages[15] = 101;
      } else {
        ++ages[i];
      }
    }
    if (x < values[15]) {
      int place = 0;
      while (!(x < values[place])) ++place;
      for (int j = 15; j > place; --j) {
        values[j] = values[j - 1];
        ages[j] = ages[j - 1];
      }
      values[place] = x;
      ages[place] = 1;
    }
    const int32_t percentile = frame_counter_ == 0 ? 1600 : frame_counter_ <= 2 ? values[0] : values[2];
    // The median follows a fall quickly and a rise slowly: from 1600, a percentile of 1000 takes
    // it to 1120, but one of 2200 only to 1606.
    const int32_t a = frame_counter_ == 0 ? 0 : percentile < medians_[b] ? 6553 : 32439;
    medians_[b] = W16(((a + 1) * medians_[b] + (32767 - a) * percentile + 16384) >> 15);
    return medians_[b];
  }

  int Decide(int length) {
    const int index = length == 80 ? 0 : length == 160 ? 1 : 2;
    const ModeRow& row = kModes[mode_];
    if (mode_ == 3 && noise_deviations_[0] > 800) noise_deviations_ = kNoiseDeviations;
    int decision = 0;
    // Frames with a total of 10 or less skip the adaptation, the minima and frame_counter_, yet
    // still run down the hangover below.
    if (total_ > 10) {
      std::array<std::array<int32_t, 2>, 6> noise_terms, speech_terms;
      std::array<std::array<int16_t, 2>, 6> noise_deltas, speech_deltas, noise_shares, speech_shares;
      int32_t sum = 0;
      for (int b = 0; b < 6; ++b) {
        int32_t h0 = 0, h1 = 0;
        for (int k = 0; k < 2; ++k) {
          const int i = b + 6 * k;
          noise_terms[b][k] =
              kNoiseWeights[i] * Likelihood(features_[b], noise_means_[i], noise_deviations_[i], noise_deltas[b][k]);
          speech_terms[b][k] = kSpeechWeights[i] *
                               Likelihood(features_[b], speech_means_[i], speech_deviations_[i], speech_deltas[b][k]);
          h0 += noise_terms[b][k];
          h1 += speech_terms[b][k];
        }
        // The difference of the norms approximates log2(h1 / h0): h0 = 2^20 and h1 = 2^24 give 10
        // - 6 = 4. One band above its threshold is enough for speech, as is the weighted sum over
        // the bands.
        const int ratio = NormOrAll(h0) - NormOrAll(h1);
        sum += ratio * kBandWeights[b];
        if (4 * ratio > row.band_threshold[index]) decision = 1;
        if (W16(h0 >> 12) > 0) {
          noise_shares[b][0] = W16(DivI32ByI16(W32(int64_t{noise_terms[b][0] & W32(0xFFFFF000)} * 4), h0 >> 12));
          noise_shares[b][1] = W16(16384 - noise_shares[b][0]);
        } else {
          noise_shares[b] = {16384, 0};
        }
        if (W16(h1 >> 12) > 0) {
          speech_shares[b][0] = W16(DivI32ByI16(W32(int64_t{speech_terms[b][0] & W32(0xFFFFF000)} * 4), h1 >> 12));
          speech_shares[b][1] = W16(16384 - speech_shares[b][0]);
        } else {
          speech_shares[b] = {0, 0};
        }
      }
      if (sum >= row.total_threshold[index]) decision = 1;

      int32_t cap = 12800;
      for (int b = 0; b < 6; ++b) {
        const int16_t minimum = TrackMinimum(features_[b], b);
        const int16_t noise_level = W16(PairValue(noise_means_, b, kNoiseWeights) >> 6);
        for (int k = 0; k < 2; ++k) {
          const int i = b + 6 * k;
          // The old means are kept because the deltas were measured from them, and the deviation
          // updates below need them after the stored means have changed.
          const int16_t n = noise_means_[i];
          const int16_t sm = speech_means_[i];
          int32_t n2 = n;
          if (decision == 0) n2 += (W16((noise_shares[b][k] * noise_deltas[b][k]) >> 11) * 655) >> 22;
          // Pulls the mean about 0.6 of the way towards the tracked minimum. With minimum 500 and
          // noise_level 9024 the difference is -1024 in 1/256, and the term is -308 against a
          // distance of 512 in the mean's 1/128.
          int32_t n3 = n2 + ((((minimum << 4) - noise_level) * 154) >> 9);
          n3 = std::max(n3, (k + 5) * 128);
          n3 = std::min(n3, (72 + k - b) * 128);
          noise_means_[i] = W16(n3);
          if (decision == 1) {
            const int16_t t = W16((W16((speech_shares[b][k] * speech_deltas[b][k]) >> 11) * 6554) >> 21);
            int32_t sm2 = sm + ((t + 1) >> 1);
            sm2 = std::max<int32_t>(sm2, kMinimumSpeechMean[k]);
            // cap still holds the limit of the band before, or 12800 for band 0, so the bands must
            // be walked in ascending order.
            sm2 = std::min(sm2, cap + 640);
            speech_means_[i] = W16(sm2);
            // This is (x - m)^2 / s^2 - 1 in 1/4096. It is 0 at one deviation from the mean, so
            // nearer features narrow the deviation and farther ones widen it.
            const int32_t u = ((speech_deltas[b][k] * W16(features_[b] - ((sm + 4) >> 3))) >> 3) - 4096;
            const int32_t v = W32((int64_t{speech_shares[b][k] >> 2} * u) >> 4);
            int32_t step = DivI32ByI16(v < 0 ? -v : v, 10 * speech_deviations_[i]);
            if (v <= 0) step = -step;
            int16_t ss = W16(speech_deviations_[i] + (W16(step + 128) >> 8));
            speech_deviations_[i] = std::max<int16_t>(ss, 384);
          } else {
            const int32_t u = ((noise_deltas[b][k] * W16(features_[b] - (n >> 3))) >> 3) - 4096;
            const int32_t v = W32((int64_t{W16((noise_shares[b][k] + 2) >> 2)} * u) >> 14);
            int32_t step = DivI32ByI16(v < 0 ? -v : v, noise_deviations_[i]);
            if (v <= 0) step = -step;
            int16_t ns = W16(noise_deviations_[i] + (W16(step + 32) >> 6));
            noise_deviations_[i] = std::max<int16_t>(ns, 384);
          }
        }
        int32_t gn = PairValue(noise_means_, b, kNoiseWeights);
        int32_t gs = PairValue(speech_means_, b, kSpeechWeights);
        const int16_t diff = W16((gs >> 9) - (gn >> 9));
        const int16_t d = kMinimumSeparation[b];
        // Closes a gap that is too small. The difference is in 1/32 and the means in 1/128, so a
        // shortfall of 100 is 400 there: speech rises by 325 and noise falls by 75. The limits
        // below need the pair values taken anew.
        if (diff < d) {
          ShiftMeans(speech_means_, b, ((d - diff) * 13) >> 2);
          gs = PairValue(speech_means_, b, kSpeechWeights);
          ShiftMeans(noise_means_, b, -(((d - diff) * 3) >> 2));
          gn = PairValue(noise_means_, b, kNoiseWeights);
        }
        if ((gs >> 7) > kMaximumSpeechMean[b]) ShiftMeans(speech_means_, b, -((gs >> 7) - kMaximumSpeechMean[b]));
        if ((gn >> 7) > kMaximumNoiseMean[b]) ShiftMeans(noise_means_, b, -((gn >> 7) - kMaximumNoiseMean[b]));
        cap = kMaximumSpeechMean[b];
      }
      ++frame_counter_;
    }
    if (decision == 1) {
      ++speech_run_;
      // The seventh speech frame in a row earns the long hangover. In mode 0 at 10 ms, a shorter
      // burst is followed by up to 8 frames that report 10 down to 3.
      if (speech_run_ > 6) {
        speech_run_ = 6;
        hangover_left_ = row.long_hangover[index];
      } else {
        hangover_left_ = row.short_hangover[index];
      }
    } else {
      if (hangover_left_ > 0) {
        decision = 2 + hangover_left_;
        --hangover_left_;
      }
      speech_run_ = 0;
    }
    return decision;
  }

  int mode_;
  std::array<int16_t, 12> noise_means_, speech_means_, noise_deviations_, speech_deviations_;
  std::array<std::array<int16_t, 16>, 6> smallest_, ages_;
  std::array<int16_t, 6> medians_;
  std::array<int16_t, 5> upper_{}, lower_{};
  std::array<int16_t, 4> high_pass_{};  // Last two inputs, last two outputs.
  std::array<int16_t, 6> features_{};
  int16_t total_ = 0;
  int32_t frame_counter_ = 0;
  int16_t hangover_left_ = 0, speech_run_ = 0;
};

}  // namespace

Pcm VadDecimate2(PcmView in) {
  int32_t state[2] = {};
  Pcm out(in.size() / 2);
  Decimate2(in.data(), static_cast<int>(in.size()), out.data(), state);
  return out;
}

std::vector<VadSnapshot> RunVad(PcmView signal, int rate_hz, int mode, int frame_ms) {
  Pcm at_8khz(signal.begin(), signal.end());
  if (rate_hz == 16000) at_8khz = VadDecimate2(signal);
  if (rate_hz == 32000) at_8khz = VadDecimate2(VadDecimate2(signal));
  if (rate_hz == 48000) at_8khz = Resample48To8(signal);
  const int frame = 8 * frame_ms;
  Detector detector(mode);
  std::vector<VadSnapshot> snapshots;
  for (size_t at = 0; at + frame <= at_8khz.size(); at += frame) {
    snapshots.push_back(detector.Frame8k(&at_8khz[at], frame));
  }
  return snapshots;
}

}  // namespace test::reference
