/*
 * Computes automatic gain control in two parts that share one State: a compressor that scales the
 * samples through a 32-entry gain table, and a slow loop that proposes a new microphone level. For
 * each 10 ms frame AnalyzeCapture, or EmulateMicLevel which ends in it, queues peaks and energies.
 * Process then compresses the samples in place, adapts the level from the oldest queued frame and
 * takes that frame off the queue. FeedRender only updates a detector of far-end speech, which
 * makes the compressor less eager. SetConfig rebuilds the table, and the constructor calls it
 * once, so a table exists before the first frame.
 */
#include "gain_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "fixed_point_notation.h"
#include "signal/resampler/siglib_resample.h"
#include "signal/siglib_math.h"
#include "signal/siglib_vector.h"

namespace reference {
namespace {

using vozerididozirar::SigLib_DivI32ByI16;
using vozerididozirar::SigLib_DivI32ByI16ToI16;

// Eight straight pieces, chosen by CurveIndex, of a factor in Q14 by which the microphone level is
// raised; the factor shrinks as the level grows. The outer pair serves large errors and gives
// bigger steps than the inner pair.
constexpr int32_t kOuterSlope[8] = {21793, 12517, 7189, 4129, 2372, 1362, 472, 78};
constexpr int32_t kOuterOffset[8] = {25395, 23911, 22206, 20737, 19612, 18805, 17951, 17367};
constexpr int32_t kInnerSlope[8] = {2063, 1731, 1452, 1218, 1021, 857, 597, 337};
constexpr int32_t kInnerOffset[8] = {18432, 18379, 18290, 18177, 18052, 17920, 17670, 17286};

// Gains in Q10, where 1024 is unity. RaiseTable(127) is 2043, about +6 dB, and
// AttenuationTable(127) is 102, about -20 dB.
int32_t RaiseTable(int k) { return RoundToInt(1024 * std::pow(10.0, 3.0 * (k + 1) / 1280)); }
int32_t AttenuationTable(int k) { return RoundToInt(1024 * std::pow(10.0, -k / 127.0)); }
// The soft knee log2(1 + e^k) in Q8; GenFunc(0) is 256.
int32_t GenFunc(int k) { return RoundToInt(256 * std::log2(1 + std::exp(static_cast<double>(k)))); }

// Zero counts as the quietest level, the same as a value of 1. With the plain 0 for zero, silence
// would look like the loudest input.
int NormU32Or31(uint32_t value) { return value == 0 ? 31 : NormU32(value); }

int CurveIndex(int32_t n) {
  constexpr int32_t kEdges[] = {1311, 2621, 3932, 5243, 6554, 7864, 12124};
  int c = 0;
  while (c < 7 && n > kEdges[c]) ++c;
  return c;
}

// Judges how far the current frame stands above the usual level. It keeps short-term and long-term
// means and mean squares of the logarithmic energy, and log_ratio is the smoothed distance from
// the long-term mean in units of the long-term deviation. Everything carries over between frames,
// so each signal needs a detector of its own.
struct LevelDetector {
  std::array<int32_t, vozerididozirar::kResampleBy2StateWords> downsampling{};
  int16_t high_pass = 0;
  int16_t counter = 3;
  int16_t log_ratio = 0;
  int16_t long_mean = 15360;
  int32_t long_variance = 128000;
  int16_t long_deviation = 0;
  int16_t short_mean = 15360;
  int32_t short_variance = 128000;
  int16_t short_deviation = 0;

  int16_t Run(const int16_t* samples, int count) {
    uint32_t energy = 0;
    for (int ms = 0; ms < 10; ++ms) {
      std::array<int16_t, 8> values{};
      for (int k = 0; k < 8; ++k) {
        // Both rates end up as 8 values per ms: pairs are averaged at 16 kHz, and samples are
        // taken as they are at 8 kHz.
        values[k] =
            count == 160 ? Low16((samples[ms * 16 + 2 * k] + samples[ms * 16 + 2 * k + 1]) >> 1) : samples[ms * 8 + k];
      }
      std::array<int16_t, 4> halved{};
      vozerididozirar::SigLib_DownsampleBy2(values.data(), 8, halved.data(), downsampling.data());
      for (int16_t v : halved) {
        const int32_t o = v + high_pass;
        // Gives o[n] = v[n] - v[n-1] + (600/1024) * o[n-1], a high-pass that removes a constant
        // offset. The square of o is taken unsigned because o can exceed 16 bits and its square
        // INT32_MAX.
        high_pass = Low16(((600 * o) >> 10) - v);
        energy += (static_cast<uint32_t>(o) * static_cast<uint32_t>(o)) >> 6;
      }
    }
    // Each doubling of the energy adds 2048: 65536 gives 0, 131072 gives 2048, and silence gives
    // -32768, which still fits 16 bits.
    const int16_t db = Low16((15 - NormU32Or31(energy)) * 2048);
    // The counter is the weight of the past in the long-term averages. It grows from 3 to 250, so
    // the first frames shape the averages quickly, and later each frame weighs 1/251.
    if (counter < 250) ++counter;
    short_mean = Low16((15 * short_mean + db) >> 4);
    short_variance = (15 * short_variance + ((db * db) >> 12)) / 16;
    short_deviation = Low16(vozerididozirar::SigLib_Sqrt((short_variance << 12) - short_mean * short_mean));
    const int32_t next = std::min(counter + 1, 32767);
    long_mean = SigLib_DivI32ByI16ToI16(long_mean * counter + db, next);
    long_variance = SigLib_DivI32ByI16(((db * db) >> 12) + long_variance * counter, next);
    long_deviation = Low16(vozerididozirar::SigLib_Sqrt((long_variance << 12) - long_mean * long_mean));
    // A frame one long-term deviation above the mean adds 12288 / 64 = 192 while 52/64 of the old
    // ratio stays, so a steady excess of that size settles near 1024. The clamp keeps a very small
    // deviation from sending the ratio away.
    const int64_t ratio =
        (int64_t{SigLib_DivI32ByI16(12288 * Low16(db - long_mean), long_deviation)} + 52 * log_ratio) >> 6;
    log_ratio = static_cast<int16_t>(std::clamp<int64_t>(ratio, -2048, 2048));
    return log_ratio;
  }
};

}  // namespace

// Holds the level adaptation first and the compressor after it. The two meet in low_level and in
// the samples, which are analysed before they are compressed.
struct GainCore::State {
  int32_t rate = 0;
  int16_t compression_gain = 9, target_level = 3;
  int mode = 0;
  bool limiter = true;
  int32_t target_energy = 0, start_upper = 0, start_lower = 0, upper_primary = 0, lower_primary = 0,
          upper_secondary = 0, lower_secondary = 0;
  int16_t analog_target = 0;
  std::array<int32_t, vozerididozirar::kResampleBy2StateWords> downsampling{};
  int32_t upper_limit = 0, lower_limit = 0;
  // The sum of 1250 matches the history that the constructor fills with ten values of 1000, each
  // counted at an eighth. Changing one without the other would leave a lasting offset in the
  // running sum.
  int32_t long_energy_sum = 1250, short_smoothed = 16284, long_smoothed = 0, short_maximum = 0;
  std::array<int32_t, 10> history{};
  // Row 0 is the frame that the next Process call adapts to; row 1 holds a second frame analysed
  // before that call.
  std::array<std::array<int32_t, 5>, 2> energies{};
  std::array<std::array<int32_t, 10>, 2> envelopes{};
  int history_position = 0;
  int32_t envelope_sum = 0;
  int16_t voice_threshold = 400;
  int32_t too_low = 0, too_high = 0, slow_mode = 0;
  bool first_call_done = false;
  int32_t zero_time = 0, outer_change = 340, inner_change = 520, active_speech = 0, mute_guard = 0;
  int queue = 0;
  int32_t reference_level = 0, emulated_index = 127, mic_level = 0, maximum_level = 0, maximum_analog = 0,
          initial_maximum = 0, minimum_level = 0, minimum_output = 0, silence_ceiling = 0, last_input_level = 0;
  LevelDetector microphone;
  bool low_level = false;

  // Compressor.
  int32_t slow = 0, fast = 0, gain = 65536;
  // Gains in Q16, indexed by the leading zeros of an envelope, so low entries belong to loud
  // input.
  std::array<int32_t, 32> table{};
  int16_t gate_memory = 0;
  LevelDetector near_detector, render_detector;

  int samples_per_ms() const { return rate == 8000 ? 8 : 16; }
  bool BuildGainTable();
  void Compress(const std::vector<int16_t*>& bands);
  bool CheckSaturation();
  void CheckSilence(int32_t& t);
  bool AdaptMicLevel(int32_t level_in, int32_t* level_out, int16_t log_ratio, bool echo, bool* warning);
};

// The order matters: SetConfig reads the mode, and long_smoothed can start at the target only once
// SetConfig has set it. For mode 2 the range is fixed at 0..255, which gives maximum_level = 255 +
// 63 = 318 and minimum_output = 3180 >> 8 = 12.
GainCore::GainCore(int32_t min_level, int32_t max_level, int mode, int32_t rate_hz) : state_(new State) {
  State& st = *state_;
  st.slow = mode == 3 ? 0 : 134217728;
  st.rate = rate_hz;
  st.mode = mode;
  if (mode == 2) {
    min_level = 0;
    max_level = 255;
  }
  st.maximum_level = st.initial_maximum = max_level + (max_level - min_level) / 4;
  st.maximum_analog = max_level;
  st.minimum_level = min_level;
  st.minimum_output = min_level + (((st.maximum_level - min_level) * 10) >> 8);
  st.silence_ceiling = max_level;
  st.mic_level = st.reference_level = mode == 2 ? 191 : max_level;
  st.history.fill(1000);
  SetConfig(3, 9, true);
  st.long_smoothed = st.target_energy;
}

GainCore::~GainCore() { delete state_; }

bool GainCore::SetConfig(int target_level_dbfs, int compression_gain_db, bool limiter) {
  State& st = *state_;
  // The cast turns negative values into huge ones, so one comparison refuses everything outside
  // 0..31 before any setting changes.
  if (static_cast<uint32_t>(target_level_dbfs) > 31) return false;
  st.limiter = limiter;
  st.compression_gain = Low16(compression_gain_db + (st.mode == 3 ? target_level_dbfs : 0));
  st.target_level = Low16(target_level_dbfs);
  st.analog_target = Low16(std::max(4 + SigLib_DivI32ByI16ToI16(5 * st.compression_gain + 5, 11), 4));
  if (st.mode == 3) st.analog_target = st.compression_gain;
  // The bounds lie around the target energy at about 1 dB (start), 2 dB (primary) and 5 dB
  // (secondary) on either side; 16895980 / 13420950 is 1.259, for example.
  st.target_energy = 13420950;
  st.start_upper = 16895980;
  st.start_lower = 10660640;
  st.upper_primary = 21270780;
  st.lower_primary = 8468050;
  st.upper_secondary = 42440780;
  st.lower_secondary = 4244080;
  st.upper_limit = st.start_upper;
  st.lower_limit = st.start_lower;
  return st.BuildGainTable();
}

bool GainCore::State::BuildGainTable() {
  const int32_t c = compression_gain, t_level = target_level, a_target = analog_target;
  // With the default gain of 9 and target of 3, the analog target is 8. That makes t = 1, max_gain
  // = 6 and d_gain = 6, and limiter_index = 4, so the limiter rules entries 0 to 3.
  const int32_t t = SigLib_DivI32ByI16ToI16(2 * (c - a_target) + 1, 3);
  const int32_t max_gain = std::max(a_target - t_level + t, a_target - t_level);
  const int32_t d_gain = SigLib_DivI32ByI16ToI16(2 * c + 1, 3);
  // Refused from 125 on, not only above 127: the first entry's interpolation reads the knee table three entries beyond
  // the gain's own, past the table's end for 125..127.
  if (static_cast<uint16_t>(d_gain) > 127 - 3) return false;
  const int32_t limiter_index = 2 + SigLib_DivI32ByI16ToI16(a_target << 13, 24660);
  const int32_t k_gen = GenFunc(d_gain);
  const int32_t den = 20 * k_gen;
  const int32_t base = Low32(int64_t{max_gain} * k_gen * 64);
  for (int i = 0; i < 32; ++i) {
    // Entry i stands for an envelope (i - 1) * 3.01 dB below full scale, since full scale, 2^30,
    // has one leading zero. The value is two thirds of that distance in Q14.
    const int32_t in = SigLib_DivI32ByI16(Low32(int64_t{Low16(2 * (i - 1))} * 49321 + 1), 3);
    const int32_t d = d_gain * 16384 - in;
    const uint32_t a = static_cast<uint32_t>(std::abs(d));
    const int n = static_cast<int>(a >> 14);
    const uint32_t f = a & 0x3FFF;
    // Interpolates the knee linearly between whole arguments, which gives Q22.
    uint32_t x = static_cast<uint32_t>(GenFunc(n + 1) - GenFunc(n)) * f + (static_cast<uint32_t>(GenFunc(n)) << 14);
    int32_t lg = static_cast<int32_t>(x >> 8);
    // Below zero the knee follows from log2(1 + e^-a) = log2(1 + e^a) - a * log2(e), with 23637 as
    // log2(e) in Q14. The shifts keep x and y at a common scale within 32 bits, and the result is
    // held at 0 where rounding would make the difference negative.
    if (d < 0) {
      const int z = NormU32(a);
      uint32_t y;
      int s = 0;
      if (z < 15) {
        y = (a >> (15 - z)) * 23637;
        if (z < 9) {
          x >>= 9 - z;
          s = 9 - z;
        } else {
          y >>= z - 9;
        }
      } else {
        y = (a * 23637) >> 6;
      }
      lg = y < x ? static_cast<int32_t>((x - y) >> (8 - s)) : 0;
    }
    const int32_t num = Low32(int64_t{base} - int64_t{lg} * d_gain);
    const int z = num > (den >> 8) ? Norm32(num) : Norm32(den) + 8;
    // The normalised numerator is kept whole: cut to 32 bits, a large negative one wraps round, and the loudest
    // entries of a table without limiter would lose their compression.
    const int64_t wide_num = Shift(num, z);
    const int64_t q = Shift(den, z - 8);
    int32_t y = Low32(wide_num < 0 ? (wide_num - q / 2) / q : (wide_num + q / 2) / q);
    // For loud entries the limiter replaces the curve by the gain that lands exactly on the
    // target: entry 1, full scale, with a target of 3 gets -3 dB, stored as -3/20 of a decade in
    // Q14.
    if (limiter && i < limiter_index) {
      y = SigLib_DivI32ByI16(Low32(int64_t{Low16(i - 1)} * 49321 - (t_level << 14) + 10), 20);
    }
    // Turns decades into powers of two, with 54426 as log2(10) in Q14. The 16 added next makes the
    // result Q16: y = 0 ends as 2^16 = 65536, unity gain.
    int32_t p = y > 39000 ? Low32(((int64_t{y >> 1} * 54426) + 4096) >> 13) : Low32((int64_t{y} * 54426 + 8192) >> 14);
    p += 16 << 14;
    if (p > 0) {
      const int pn = p >> 14;
      const int32_t pf = p & 0x3FFF;
      // Approximates 2^f - 1 with two straight lines that meet at f = 0.5, where both give 6433.
      const int32_t fp = pf >= 8192 ? 16384 - (((16384 - pf) * 9951) >> 13) : (pf * 6433) >> 13;
      // Beyond 90 dB of fixed gain the top entry passes 2^31, where the sum would wrap to a gain below zero; it is
      // held at the largest instead, as the code does.
      table[i] = Low32(std::min<int64_t>(Shift(1, pn) + Shift(fp, pn - 14), INT32_MAX));
    } else {
      table[i] = 0;
    }
  }
  return true;
}

std::vector<int32_t> GainCore::GainTable() const { return {std::begin(state_->table), std::end(state_->table)}; }

void GainCore::FeedRender(const int16_t* render, int samples) { state_->render_detector.Run(render, samples); }

// The first call after an empty queue fills row 0 and the next one row 1. Further calls without a
// Process overwrite row 1, as the queue stays at 2.
void GainCore::AnalyzeCapture(const std::vector<int16_t*>& bands, int) {
  State& st = *state_;
  const int row = st.queue > 0 ? 1 : 0;
  const int per_ms = st.samples_per_ms();
  for (int k = 0; k < 10; ++k) {
    int32_t largest = 0;
    for (int i = k * per_ms; i < (k + 1) * per_ms; ++i) largest = std::max(largest, bands[0][i] * bands[0][i]);
    st.envelopes[row][k] = largest;
  }
  // Five stretches of 2 ms, each 16 samples at 8 kHz.
  for (int i = 0; i < 5; ++i) {
    std::array<int16_t, 16> v{};
    if (st.rate == 16000) {
      vozerididozirar::SigLib_DownsampleBy2(bands[0] + 32 * i, 32, v.data(), st.downsampling.data());
    } else {
      std::copy_n(bands[0] + 16 * i, 16, v.begin());
    }
    st.energies[row][i] = vozerididozirar::SigLib_ScaledDotProduct(v.data(), v.data(), 16, 4);
  }
  st.queue = st.queue == 0 ? 1 : 2;
  st.microphone.Run(bands[0], 10 * per_ms);
}

// Plays the part of a microphone volume by scaling the samples, and returns the index it ended on.
// An unchanged level_in means that the loop's own mic_level applies; a changed one starts again
// from 191.
int32_t GainCore::EmulateMicLevel(const std::vector<int16_t*>& bands, int samples, int32_t level_in) {
  State& st = *state_;
  const int16_t* x = bands[0];
  const int32_t limit = st.rate == 8000 ? 5500 : 11000;
  int32_t energy = x[0] * x[0];
  int sign_changes = 0;
  for (int i = 1; i < samples; ++i) {
    if (energy < limit) energy += x[i] * x[i];
    if ((x[i - 1] < 0) != (x[i] < 0)) ++sign_changes;
  }
  // Marks frames that are weak or whose number of sign changes is out of range. From 6 to 15
  // changes an energy of 500 suffices, from 16 to 19 it must exceed the limit, and 20 or more
  // always mark the frame.
  st.low_level = energy < 500 || sign_changes < 6 || (sign_changes > 15 && (energy <= limit || sign_changes >= 20));

  int32_t level_out;
  int32_t index;
  if (level_in == st.reference_level) {
    index = std::min(st.mic_level, st.maximum_analog);
    level_out = index;
  } else {
    st.mic_level = 191;
    st.reference_level = level_in;
    index = st.emulated_index = 191;
  }
  int32_t gain;
  if (index > 127) {
    gain = RaiseTable(index - 128);
  } else {
    // Attenuation starts no lower than index 114, a gain of 809 in Q10, about -2 dB.
    index = std::max(index, 114);
    gain = AttenuationTable(127 - index);
  }
  for (int i = 0; i < samples; ++i) {
    const int32_t y = (bands[0][i] * gain) >> 10;
    bands[0][i] = Saturate16(y);
    // A clipped sample lowers the index for what follows, so the gain backs off inside the frame.
    // The upper bands use the new gain from this very sample on.
    if (y > 32767 || y < -32768) {
      --index;
      gain = index >= 127 ? RaiseTable(index - 127) : AttenuationTable(127 - index);
    }
    for (size_t band = 1; band < bands.size(); ++band) bands[band][i] = Saturate16((bands[band][i] * gain) >> 10);
  }
  st.emulated_index = index;
  level_out = index;
  // Runs after the scaling, so that the level loop sees the signal as the emulated microphone
  // delivers it.
  AnalyzeCapture(bands, samples);
  return level_out;
}

void GainCore::State::Compress(const std::vector<int16_t*>& bands) {
  const int per_ms = samples_per_ms();
  const int ramp_shift = rate == 8000 ? 1 : 0;
  int32_t r = near_detector.Run(bands[0], 10 * per_ms);
  // Once the render detector has run eight times, far-end speech lowers r, so the gain climbs less
  // on echo.
  if (render_detector.counter > 10) r = (3 * r - render_detector.log_ratio) >> 2;
  int32_t decay = r > 1024 ? -65 : r < 0 ? 0 : (r * -65) >> 10;
  // A steady signal has a small deviation, and its slow envelope must not sink, or background
  // noise would be amplified. Between 4000 and 8096 the decay fades in linearly.
  if (mode != 3) {
    const int32_t deviation = near_detector.long_deviation;
    if (deviation < 4000) {
      decay = 0;
    } else if (deviation < 8096) {
      decay = ((deviation - 4000) * decay) >> 12;
    }
    if (low_level) decay = 0;
  }
  std::array<int32_t, 10> env{};
  for (int k = 0; k < 10; ++k) {
    for (int i = k * per_ms; i < (k + 1) * per_ms; ++i) env[k] = std::max(env[k], bands[0][i] * bands[0][i]);
  }
  std::array<int32_t, 11> gains{};
  gains[0] = gain;
  int z = 0;
  int32_t f = 0;
  for (int k = 0; k < 10; ++k) {
    // The fast envelope loses about 1.5 % per ms and jumps to each peak; the slow one rises by
    // about 0.8 % of the gap. Multiplying the high and low 16 bits apart keeps the products within
    // 32 bits.
    fast = fast + (fast >> 16) * -1000 + (((fast & 0xFFFF) * -1000) >> 16);
    fast = std::max(fast, env[k]);
    if (env[k] > slow) {
      slow += ((env[k] - slow) >> 16) * 500 + ((((env[k] - slow) & 0xFFFF) * 500) >> 16);
    } else {
      slow += (slow >> 16) * decay + (((slow & 0xFFFF) * decay) >> 16);
    }
    const int32_t level = std::max(fast, slow);
    // The leading zeros pick the entry and the next 12 bits blend towards the louder one: a level
    // of 3 * 2^28 gives z = 2 and f = 2048, halfway between table[2] and table[1].
    z = NormU32Or31(static_cast<uint32_t>(level));
    f = static_cast<int32_t>(((static_cast<uint32_t>(level) << z) >> 19) & 0xFFF);
    gains[k + 1] = table[z] + Low32((int64_t{table[z - 1] - table[z]} * f) >> 12);
  }

  const int zf = NormU32Or31(static_cast<uint32_t>(fast));
  // Compares logarithms in Q9. The gate grows when the fast envelope has fallen below the level
  // used last, as in a pause, and shrinks with the short-term deviation.
  int32_t g = 1000 + 512 * zf - static_cast<int32_t>(((static_cast<uint32_t>(fast) << zf) & 0x7FFFFFFF) >> 22) -
              (512 * z - (f >> 3)) - near_detector.short_deviation;
  if (g < 0) {
    gate_memory = 0;
  } else {
    g = (g + 7 * gate_memory) >> 3;
    gate_memory = Low16(g);
  }
  if (g > 0) {
    // Pulls the gains towards table[0]. The factor runs from 256/256, no change, for a g near 0
    // down to 178/256 from 2500 on, so the gate closes without a jump.
    const int32_t a = g < 2500 ? (2500 - g) >> 5 : 0;
    for (int k = 0; k < 10; ++k) {
      const int32_t d = gains[k + 1] - table[0];
      gains[k + 1] = table[0] + (d > 8388608 ? (d >> 8) * (178 + a) : (d * (178 + a)) >> 8);
    }
  }

  for (int k = 0; k < 10; ++k) {
    const int zz = gains[k + 1] > 47453132 ? 16 - Norm32(gains[k + 1]) : 10;
    auto squared = [&] {
      const int64_t root = (gains[k + 1] >> zz) + 1;
      return root * root;
    };
    auto product = [](int64_t x, int64_t big_g) { return (big_g >> 13) * x + (((big_g & 0x1FFF) * x) >> 13); };
    int64_t big_g = squared();
    const int64_t bound = Shift(32767, 2 * (11 - zz));
    // Lowers the gain by about 0.1 dB at a time until the peak of this millisecond fits. Envelope
    // and gain are both rounded up, so the test errs towards a lower gain.
    while (product((env[k] >> 12) + 1, big_g) > bound) {
      const int32_t gk = gains[k + 1];
      gains[k + 1] = gk > 8388607 ? (gk / 256) * 253 : (gk * 253) / 256;
      big_g = squared();
    }
  }
  // Brings each reduction forward by one millisecond, so that the ramp is down when the peak
  // arrives. gains[0] stays as it was, to join the previous frame without a step.
  for (int k = 1; k <= 9; ++k) gains[k] = std::min(gains[k], gains[k + 1]);
  gain = gains[10];

  for (int16_t* band : bands) {
    for (int k = 0; k < 10; ++k) {
      const int32_t delta = (gains[k + 1] - gains[k]) << ramp_shift;
      int32_t big_g = gains[k] << 4;
      for (int i = k * per_ms; i < (k + 1) * per_ms; ++i) {
        const int64_t x = band[i];
        // gains[0] was limited for the previous frame and not for this one, so the first
        // millisecond saturates explicitly. 0x10000000 is 32768 at a gain of one in Q13.
        if (k == 0 && x * ((big_g + 127) >> 7) >= 0x10000000) {
          band[i] = 32767;
        } else if (k == 0 && x * ((big_g + 127) >> 7) < -0x10000000) {
          band[i] = -32768;
        } else {
          band[i] = Low16((x * (big_g >> 4)) >> 16);
        }
        big_g += delta;
      }
    }
  }
}

bool GainCore::State::CheckSaturation() {
  // The sum is formed wide: in 16 bits a frame that clips hard on top of a sum already near the limit would wrap it
  // negative, and the worst clipping would go unnoticed.
  for (int32_t envelope : envelopes[0]) {
    // Counts only milliseconds with a peak above roughly 30300. Frames at 32767 throughout add
    // 10230 each and the sum loses 1 % per frame, so the third such frame in a row reaches 30383
    // and reports saturation.
    if ((envelope >> 20) > 875) envelope_sum += envelope >> 20;
  }
  bool saturated = false;
  if (envelope_sum > 25000) {
    saturated = true;
    envelope_sum = 0;
  }
  envelope_sum = Low16((envelope_sum * 32440) >> 15);
  return saturated;
}

// After 51 nearly silent frames in a row a level in the lower half of the range is raised by about
// 10 %, in case it is the cause of the silence. The change goes back through t, and mute_guard
// then blocks further rises for about 8 seconds.
void GainCore::State::CheckSilence(int32_t& t) {
  int64_t sum = 0;
  for (int32_t envelope : envelopes[0]) sum += envelope;
  zero_time = sum < 500 ? zero_time + 10 : 0;
  if (mute_guard > 0) mute_guard -= 10;
  if (zero_time > 500) {
    zero_time = 0;
    if (t < (maximum_analog + minimum_level + 1) / 2) {
      t = std::min((t * 1126) >> 10, silence_ceiling);
      mic_level = t;
    }
    active_speech = 0;
    short_maximum = 0;
    mute_guard = 8000;
  }
}

bool GainCore::State::AdaptMicLevel(int32_t level_in, int32_t* level_out, int16_t log_ratio, bool echo, bool* warning) {
  int32_t t = level_in;
  const int32_t min = minimum_level;
  // A level outside the range is refused before any state changes, and level_out keeps the
  // caller's value.
  if (t > maximum_analog || t < min) return false;
  if (!first_call_done) {
    first_call_done = true;
    const int32_t v = min + (((maximum_level - min) * 51) >> 9);
    if (mode == 1 && t < v) t = v;
    mic_level = t;
  }
  // mic_level may lie above what the device can show, which then reports its maximum; the inner
  // value must survive that.
  if (t == maximum_analog && mic_level > maximum_analog) t = mic_level;
  if (t != mic_level && t < minimum_output) {
    t = min + (((maximum_level - min) * 51) >> 9);
    mic_level = t;
  }
  if (t != mic_level) {
    // The device reports the same level as last time, so nobody moved it and the loop's own value
    // stands. A new value is taken over as a change from outside.
    if (level_in == last_input_level) {
      t = mic_level;
    } else {
      mic_level = t;
    }
  }
  if (t > maximum_level) maximum_level = t;
  last_input_level = level_in;
  const int32_t last = mic_level;

  if (CheckSaturation()) {
    long_smoothed = (long_smoothed / 8) * 7;
    silence_ceiling = mic_level;
    // Goes down to about 90 % of the range and by at least 2: with a minimum of 0, 200 becomes
    // 180. The -100 for too_high then delays the next lowering by another 100 ms of speech.
    mic_level = min + static_cast<int32_t>((static_cast<uint32_t>(t - min) * 29591) >> 15);
    mic_level = std::min(mic_level, last - 2);
    t = mic_level;
    if (mic_level < minimum_output) *warning = true;
    too_high = -100;
    slow_mode = 0;
    outer_change = 340;
    inner_change = 520;
    active_speech = 0;
    short_maximum = 0;
    mute_guard = 0;
    upper_limit = start_upper;
    lower_limit = start_lower;
  }
  CheckSilence(t);
  const int16_t deviation = microphone.long_deviation;
  // A signal that hardly varies must clear a high threshold at once; otherwise the threshold
  // drifts towards 400 to 1400, lower for livelier signals.
  if (deviation < 2500) {
    voice_threshold = 1500;
  } else {
    int32_t v = 400;
    if (deviation < 4500) v += (4500 - deviation) / 2;
    voice_threshold = Low16((31 * voice_threshold + v) >> 5);
  }

  for (int32_t e : energies[0]) {
    // Keeps a running sum of the last ten energies, 20 ms. This and short_smoothed advance in
    // pauses too; everything below the threshold test needs speech.
    long_energy_sum += (e - history[history_position]) >> 3;
    history[history_position] = e;
    history_position = (history_position + 1) % 10;
    short_smoothed += (e - short_smoothed) >> 6;
    if (log_ratio <= voice_threshold) continue;
    if (active_speech < 250) {
      active_speech += 2;
      short_maximum = std::max(short_maximum, short_smoothed);
    } else if (active_speech == 250) {
      active_speech = 252;
      // After 250 ms of speech the long average is seeded from the loudest short one, scaled like
      // long_energy_sum: an eighth, times ten.
      long_smoothed = (short_maximum >> 3) * 10;
    }
    long_smoothed += (long_energy_sum - long_smoothed) >> 10;

    auto lower = [&](int32_t change_time, bool secondary, int32_t factor, int32_t floor) {
      too_high += 2;
      too_low = 0;
      slow_mode = 0;
      if (too_high <= change_time) return;
      too_high = 0;
      // Scales the average along with the level, so that the next decision does not act again on
      // energy measured before the step.
      long_smoothed = secondary ? (long_smoothed >> 6) * 53 : (long_smoothed / 64) * 53;
      maximum_level = std::max((15 * maximum_level + mic_level) / 16, maximum_analog);
      silence_ceiling = mic_level;
      mic_level = std::min(min + static_cast<int32_t>((static_cast<uint32_t>(t - min) * factor) >> 15), last - floor);
      t = mic_level;
      if (secondary) active_speech = 0;
      short_maximum = 0;
    };
    auto raise = [&](int32_t change_time, const int32_t* slope, const int32_t* offset, int32_t step) {
      too_high = 0;
      slow_mode = 0;
      too_low += 2;
      if (too_low <= change_time) return;
      too_low = 0;
      // Places the level within the initial range in Q14. With a range of 0..318, a level of 100
      // gives n = 5152 and piece 3; the outer curve then gives w = 18141 and a new level of 110,
      // the inner one 106.
      const int32_t n = initial_maximum == min ? 16384 : Low16(((t - min) << 14) / (initial_maximum - min));
      const int c = CurveIndex(n);
      const int32_t w = offset[c] - ((slope[c] * n) >> 13);
      long_smoothed = (long_smoothed / 64) * 67;
      mic_level = std::max(
          min + static_cast<int32_t>((static_cast<uint32_t>(w) * static_cast<uint32_t>(t - min)) >> 14), last + step);
      t = mic_level;
    };
    // The secondary bounds lie outside the others, so they are tested first; otherwise a large
    // error would only get the small step.
    if (long_smoothed > upper_secondary) {
      lower(outer_change, true, 31130, 1);
    } else if (long_smoothed > upper_limit) {
      lower(inner_change, false, 31621, 1);
    } else if (long_smoothed < lower_secondary) {
      raise(outer_change, kOuterSlope, kOuterOffset, 2);
    } else if (long_smoothed < lower_limit) {
      raise(inner_change, kInnerSlope, kInnerOffset, 1);
    } else {
      // After 4 seconds of speech within the bounds the loop calms down: the band widens to the
      // primary bounds and errors must last longer before a step.
      if (slow_mode > 4000) {
        inner_change = 1000;
        outer_change = 500;
        upper_limit = upper_primary;
        lower_limit = lower_primary;
      } else {
        slow_mode += 2;
      }
      too_low = too_high = 0;
      mic_level = t;
    }
  }
  // Echo or a recent silence may lower the level but not raise it. The frame that sets the guard
  // to exactly 8000 is exempt, so its own rise passes.
  if (echo || (mute_guard > 0 && mute_guard < 8000)) mic_level = std::min(mic_level, last);
  if (mic_level > maximum_level) {
    mic_level = maximum_level;
  } else if (mic_level < minimum_output) {
    mic_level = minimum_output;
  }
  *level_out = std::min(mic_level, maximum_analog);
  return true;
}

GainCore::Result GainCore::Process(const std::vector<int16_t*>& bands, int, int32_t level_in, bool echo) {
  State& st = *state_;
  // These defaults hold where adaptation is skipped, in mode 3 and for low-level frames in mode 2:
  // the level comes back unchanged.
  Result result{true, level_in, false};
  st.Compress(bands);
  if (st.mode < 3 && (!st.low_level || st.mode != 2)) {
    result.ok =
        st.AdaptMicLevel(level_in, &result.level_out, st.microphone.log_ratio, echo, &result.saturation_warning);
  }
  // Moves the second waiting frame to row 0, so that frames analysed in pairs are still adapted to
  // one per call.
  if (st.queue > 1) {
    st.envelopes[0] = st.envelopes[1];
    st.energies[0] = st.energies[1];
  }
  if (st.queue > 0) --st.queue;
  return result;
}

}  // namespace reference
