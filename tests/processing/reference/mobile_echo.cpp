/*
 * Suppresses the echo of the render signal in a microphone signal, in fixed point and per
 * frequency bin. Render samples wait in a queue; each capture call passes its input through until
 * that queue holds a chosen number of frames, then takes 80-sample frames from it, corrects the
 * delay and regroups the samples into 64-sample blocks. Each block is transformed, matched with an
 * older far spectrum, and used to update an echo path, from which the gains of the bins follow.
 * All of this works on one State, and the order within a block matters: levels and voice decision
 * first, then step size, path update and suppression gain. MobileEchoPath runs just the path part
 * of that State on spectra given by its caller.
 */
#include "mobile_echo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "fixed_point_notation.h"
#include "signal/delay_estimator.h"
#include "signal/element_ring.h"
#include "signal/siglib_fft.h"
#include "signal/siglib_math.h"
#include "signal/siglib_random.h"

namespace reference {
namespace {

namespace sig = vozerididozirar;

// A frame is 10 ms at 8 kHz and 5 ms at 16 kHz. A block is half of the 128-point transform, which
// has 64 + 1 distinct bins.
constexpr int kFrame = 80;
constexpr int kBlock = 64;
constexpr int kBins = 65;
constexpr int kHistory = 100;
constexpr int kRenderQueue = 4000;
constexpr int kFarBuffer = 256;

// The starting path of the echo, one magnitude per bin in Q12: 2040 is about 0.5.
constexpr int16_t kPath8k[kBins] = {2040, 1815, 1590, 1498, 1405, 1395, 1385, 1418, 1451, 1506, 1562, 1644, 1726,
                                    1804, 1882, 1918, 1953, 1982, 2010, 2025, 2040, 2034, 2027, 2021, 2014, 1997,
                                    1980, 1925, 1869, 1800, 1732, 1683, 1635, 1604, 1572, 1545, 1517, 1481, 1444,
                                    1405, 1367, 1331, 1294, 1270, 1245, 1239, 1233, 1247, 1260, 1282, 1303, 1338,
                                    1373, 1407, 1441, 1470, 1499, 1524, 1549, 1565, 1582, 1601, 1621, 1649, 1676};
constexpr int16_t kPath16k[kBins] = {2040, 1590, 1405, 1385, 1451, 1562, 1726, 1882, 1953, 2010, 2040, 2027, 2014,
                                     1980, 1869, 1732, 1635, 1572, 1517, 1444, 1367, 1294, 1245, 1233, 1260, 1303,
                                     1373, 1441, 1499, 1549, 1582, 1621, 1676, 1741, 1802, 1861, 1921, 1983, 2040,
                                     2102, 2170, 2265, 2375, 2515, 2651, 2781, 2922, 3075, 3253, 3471, 3738, 3976,
                                     4151, 4258, 4308, 4288, 4270, 4253, 4237, 4179, 4086, 3947, 3757, 3484, 3153};
// The rising half of the window in Q14; the falling half reads it backwards. It is applied before
// the forward and again after the inverse transform, so the squares at k and 64 - k must add up to
// about one: at k = 32, 2 * 11514 * 11514 / 16384 / 16384 is 0.988.
constexpr int32_t kWindow[kBins] = {0,     399,   798,   1196,  1594,  1990,  2386,  2780,  3172,  3562,  3951,
                                    4337,  4720,  5101,  5478,  5853,  6224,  6591,  6954,  7313,  7668,  8019,
                                    8364,  8705,  9040,  9370,  9695,  10013, 10326, 10633, 10933, 11227, 11514,
                                    11795, 12068, 12335, 12594, 12845, 13089, 13325, 13553, 13773, 13985, 14189,
                                    14384, 14571, 14749, 14918, 15079, 15231, 15373, 15506, 15631, 15746, 15851,
                                    15947, 16034, 16111, 16179, 16237, 16286, 16325, 16354, 16373, 16384};

/// trunc(8192 x) of the exact value: one that is a whole number in exact arithmetic (a multiple of 30 degrees) stays
/// whole, whichever way the library rounds the cosine or sine.
int32_t TruncQ13(double x) {
  const double scaled = 8192 * x;
  return static_cast<int32_t>(std::abs(scaled - std::round(scaled)) < 1e-6 ? std::round(scaled) : std::trunc(scaled));
}
int32_t CosQ13(int degrees) {
  // These two angles depart from the rule, which would give -8192 and 4096. An angle of 0 still
  // gives 8192.
  if (degrees == 180) return -8191;
  if (degrees == 300) return 4095;
  return TruncQ13(std::cos(degrees * std::numbers::pi / 180));
}
int32_t SinQ13(int degrees) {
  if (degrees == 90) return 8191;
  if (degrees == 150) return 4096;
  if (degrees == 210) return -4095;
  if (degrees == 270) return -8191;
  return TruncQ13(std::sin(degrees * std::numbers::pi / 180));
}

int16_t Sat16(int64_t v) { return Saturate16(v); }

/// Q8 log2 plus 7, less the Q domain.
int16_t LogEnergy(uint32_t e, int q) {
  // A zero has no leading bit to normalise on, so it maps to the bare offset whatever q is. For e
  // = 1000 and q = 0, z is 22, the eight bits below the leading one are 244, and the result is 896
  // + 9 * 256 + 244 = 3444.
  if (e == 0) return 896;
  const int z = NormU32(e);
  const int32_t f = static_cast<int32_t>(((e << z) >> 23) & 0xFF);
  return Low16(896 + ((31 - z) << 8) + f - (q << 8));
}

// Smooths with one shift for rises and another for falls; a larger shift is slower. The two
// extreme values mark a tracker without data, which takes the first value whole. From 2000 to 3000
// with `up` 4 gives 2062, while a fall of less than 2048 with `down` 11 shifts to 0 and changes
// nothing.
int16_t Track(int16_t old_value, int16_t new_value, int up, int down) {
  if (old_value == 32767 || old_value == -32768) return new_value;
  if (new_value < old_value) return Low16(old_value - ((old_value - new_value) >> down));
  return Low16(old_value + ((new_value - old_value) >> up));
}

/// Shifts left by a positive amount and arithmetically right by a negative one, in 32 bits.
int32_t ShiftS32(int32_t v, int left) { return Low32(Shift(v, left)); }

}  // namespace

struct MobileEcho::State {
  // The instance.
  int rate = 8000;
  // Counted in frames of 80 samples, while `known_delay` and `filtered_delay` are in samples.
  int16_t start_size = 0;
  int32_t known_delay = 0;
  // The last render frame of each position within a call, replayed when the queue runs dry. Its
  // two slots limit a call of Process to 160 samples.
  int16_t previous_render[2][kFrame] = {};
  int16_t stable_count = 0, stable_sum = 0, first_reading = 0, check_count = 0, sound_card_ms = 0;
  int16_t filtered_delay = 0;
  int32_t change_time = 0;
  bool start_up = true, checking = true;
  int16_t last_difference = 0;
  sig::ElementRing* render_queue = nullptr;

  // The core.
  int32_t far_write = 0, far_read = 0, core_known = 0, last_known = 0;
  bool first_vad = true;
  sig::ElementRing* far_queue = nullptr;
  sig::ElementRing* noisy_queue = nullptr;
  sig::ElementRing* clean_queue = nullptr;
  sig::ElementRing* out_queue = nullptr;
  int16_t far_samples[kFarBuffer] = {};
  int multiple = 1;
  uint32_t seed = 666;
  sig::DelayEstimatorFarInstance* estimator_far = nullptr;
  sig::DelayEstimatorInstance* estimator = nullptr;
  uint16_t far_history[kHistory][kBins] = {};
  int32_t history_position = kHistory;
  int32_t history_q[kHistory] = {};
  uint32_t blocks = 0;
  int clean_q = 0, clean_q_last = 0, noisy_q = 0, noisy_q_last = 0;
  // Histories of the last 64 blocks with the newest at index 0; entries of equal index belong to
  // the same block.
  int16_t near_log[64] = {}, far_log = 0, adaptive_log[64] = {}, stored_log[64] = {};
  // Two paths are kept: the adaptive one learns, the stored one makes the echo estimate.
  // `adaptive32` carries 16 more fraction bits than `adaptive16`, so that small steps are not
  // lost.
  int16_t stored[kBins] = {}, adaptive16[kBins] = {};
  int32_t adaptive32[kBins] = {};
  int16_t far_time[128] = {}, clean_time[128] = {}, noisy_time[128] = {}, overlap[64] = {};
  int32_t echo_filter[kBins] = {};
  int16_t near_filter[kBins] = {};
  // The comfort noise starts at the level of a quiet room (1 in the Q15 domain): from 0 it would creep up for a minute
  // before the line came alive.
  int32_t noise[kBins] = {}, too_low[kBins] = {}, too_high[kBins] = {};
  int16_t noise_count = 0;
  bool comfort_noise = true;
  // Equal starting errors keep the first comparison in UpdateChannel from resetting the adaptive
  // path, since 1000 * 32 is not below 29 * 1000.
  int32_t previous_adaptive_error = 1000, previous_stored_error = 1000, error_limit = 0x7FFFFFFF;
  // The extremes start as the markers that Track replaces with the first level it sees.
  int16_t far_minimum = 32767, far_maximum = -32768, far_spread = 0, voice_threshold = 1025, error_threshold = 0;
  bool voice = false;
  int16_t hold_count = 0;
  int16_t start_up_state = 0, channel_checks = 0;
  int16_t gain = 256, last_target = 256, gain_a = 3072, gain_d = 256, gain_a_b = 1536, gain_b_d = 1280;
  sig::RealFftPlan* plan = nullptr;

  // Per block.
  uint32_t echo[kBins] = {};

  void FrameStep(const int16_t* render, const int16_t* noisy, const int16_t* clean, int16_t* out);
  void BlockStep(const int16_t* far, const int16_t* noisy, const int16_t* clean, int16_t* out);
  void Analyse(int16_t* time, uint16_t* magnitudes, uint32_t& sum, int& q, int16_t* spectrum) const;
  void Energies(const uint16_t* x, int q_x, uint32_t n_sum);
  int StepSize() const;
  void UpdateChannel(const uint16_t* x, int q_x, const uint16_t* n, int mu);
  void StoreChannel(const uint16_t* x);
  void SuppressionGain();
  void ComfortNoise(const uint16_t* d, const int16_t* lambda, int16_t* spectrum);
  void EstimateBufferDelay();
  void CompensateRenderDelay(int count);
};

MobileEcho::MobileEcho(int rate_hz) : state_(new State) {
  State& st = *state_;
  st.rate = rate_hz;
  st.multiple = rate_hz / 8000;
  st.render_queue = sig::RingBuffer_Create(kRenderQueue, sizeof(int16_t));
  // Room for 80 new samples on top of a remainder: since 80 and 64 differ by 16, up to 48 samples
  // stay behind, so 128 is the most a queue holds.
  for (auto* queue : {&st.far_queue, &st.noisy_queue, &st.clean_queue, &st.out_queue}) {
    *queue = sig::RingBuffer_Create(144, sizeof(int16_t));
  }
  st.estimator_far = sig::DelayEstimator_CreateFar(kBins, kHistory);
  st.estimator = sig::DelayEstimator_Create(st.estimator_far, 0);
  sig::DelayEstimator_InitFar(st.estimator_far);
  sig::DelayEstimator_Init(st.estimator);
  sig::DelayEstimator_EnableRobustValidation(st.estimator, 0);
  // The order 7 stands for 2^7 = 128 points.
  st.plan = sig::SigLib_RealFftCreate(7);
  std::fill(st.noise, st.noise + kBins, 1 << 15);
  const int16_t* path = rate_hz == 8000 ? kPath8k : kPath16k;
  for (int i = 0; i < kBins; ++i) {
    st.stored[i] = st.adaptive16[i] = path[i];
    st.adaptive32[i] = int32_t{path[i]} << 16;
  }
  SetConfig(1, 3);
}

MobileEcho::~MobileEcho() {
  State& st = *state_;
  for (auto* queue : {st.render_queue, st.far_queue, st.noisy_queue, st.clean_queue, st.out_queue}) {
    sig::RingBuffer_Free(queue);
  }
  sig::DelayEstimator_Free(st.estimator);
  sig::DelayEstimator_FreeFar(st.estimator_far);
  sig::SigLib_RealFftFree(st.plan);
  delete state_;
}

// Also resets the smoothed gain, so a call in mid-stream makes the suppression jump. A route of up
// to 6 keeps 384 * scale within 16 bits (24576). The four factors belong together: 384 - 192
// equals 32 + 160, which makes the two slopes in SuppressionGain meet at a distance of 200.
void MobileEcho::SetConfig(int comfort_noise, int route) {
  State& st = *state_;
  st.comfort_noise = comfort_noise == 1;
  const int scale = 1 << route;
  st.gain = st.last_target = st.gain_d = Low16(32 * scale);
  st.gain_a = Low16(384 * scale);
  st.gain_a_b = Low16(192 * scale);
  st.gain_b_d = Low16(160 * scale);
}

// Steps the read position back, so that older render samples are played again, when the device
// delay exceeds the queued amount by more than the far buffer can bridge. At 8 kHz, a delay of 60
// ms gives s = 480; with f = 100 the gap of 380 is above 176, and the step back is 480 / 2 - 100 =
// 140 samples, room permitting.
void MobileEcho::State::CompensateRenderDelay(int count) {
  const int32_t s = sound_card_ms * 8 * multiple;
  const auto f = static_cast<int32_t>(sig::RingBuffer_AvailableRead(render_queue));
  if (s - f > kFarBuffer - kFrame * multiple) {
    const int32_t back = std::min(std::max(s / 2 - f, kFrame), 800);
    // A mend of the plain rule, as in the code: the move back stops short of the room that the frame to come needs.
    // Otherwise a delay longer than the queue keeps it full, and each new frame is dropped.
    const auto room = static_cast<int32_t>(kRenderQueue - sig::RingBuffer_AvailableRead(render_queue));
    sig::RingBuffer_MoveReadPos(render_queue, -std::clamp(room - count, 0, back));
  }
}

void MobileEcho::BufferRender(const int16_t* render, int count) {
  State& st = *state_;
  // During start-up Process compares the queue's fill with its goal, and a step back would add to
  // that fill. The delay used here is the one given to the latest Process call.
  if (!st.start_up) st.CompensateRenderDelay(count);
  sig::RingBuffer_Write(st.render_queue, render, count);
}

void MobileEcho::State::EstimateBufferDelay() {
  const int32_t s = sound_card_ms * 8 * multiple;
  const auto f = static_cast<int32_t>(sig::RingBuffer_AvailableRead(render_queue));
  int32_t x = s - f;
  // With more render queued than the device delay accounts for, one frame is skipped, and x is
  // raised by the same amount to match the shorter queue.
  if (x < kFrame) {
    sig::RingBuffer_MoveReadPos(render_queue, kFrame);
    x += kFrame;
  }
  // Keeps 8/10 of the old value: 100 and a new x of 300 give (800 + 600) / 10 = 140. The result
  // never goes below 0.
  filtered_delay = Low16(std::max(0, (8 * filtered_delay + 2 * x) / 10));
  const int32_t difference = filtered_delay - known_delay;
  // The delay in use changes only after more than 25 estimates in a row outside the band from 96
  // to 224, so jitter does not move the far signal. The previous difference is tested too, so a
  // leap from one side of the band to the other restarts the count.
  if ((difference > 224 && last_difference >= 96) || (difference < 96 && known_delay > 0 && last_difference <= 224)) {
    change_time += 1;
  } else {
    change_time = 0;
  }
  last_difference = Low16(difference);
  // The margin of 160 puts the next difference in the middle of the band: a filtered delay of 400
  // gives 240, and 400 - 240 = 160.
  if (change_time > 25) known_delay = std::max(filtered_delay - 160, 0);
}

// A delay out of range is clamped and reported with -1, yet the audio is still processed. `clean`
// may be null. `count` should be a multiple of 80, since after start-up only whole frames are
// written to `out`.
int MobileEcho::Process(const int16_t* noisy, const int16_t* clean, int16_t* out, int count, int sound_card_ms) {
  State& st = *state_;
  int result = 0;
  if (sound_card_ms < 0 || sound_card_ms > 500) {
    sound_card_ms = std::clamp(sound_card_ms, 0, 500);
    result = -1;
  }
  st.sound_card_ms = Low16(sound_card_ms + 10);
  const int frames = count / kFrame;

  if (st.start_up) {
    std::copy(clean ? clean : noisy, (clean ? clean : noisy) + count, out);
    const auto filled = static_cast<int32_t>(sig::RingBuffer_AvailableRead(st.render_queue) / kFrame);
    // The length of the call in units of 10 ms. It must be at least 1, as both tests below
    // multiply by it: 80 samples at 16 kHz would give 0.
    const int blocks_per_call = frames / st.multiple;
    const int16_t d = st.sound_card_ms;
    if (st.checking) {
      st.check_count += 1;
      if (st.stable_count == 0) {
        st.first_reading = d;
        st.stable_sum = 0;
      }
      // A reading is steady if within 20 percent, or 8 ms if that is more, of the first of its
      // run: after 70, a reading of 80 passes, as 10 is below 16. One outlier ends the run, and
      // the next call begins a new one.
      if (std::abs(st.first_reading - d) < std::max(0.2 * d, 8.0)) {
        st.stable_sum = Low16(st.stable_sum + d);
        st.stable_count += 1;
      } else {
        st.stable_count = 0;
      }
      if (st.stable_count * blocks_per_call >= 6) {
        // Three quarters of the mean delay, in frames. Six readings of 70 ms at 8 kHz give 3 * 420
        // / (6 * 40) = 5 frames, or 50 ms.
        st.start_size = Low16(std::min(3 * st.stable_sum * st.multiple / (st.stable_count * 40), 50));
        st.checking = false;
      }
      // If the delay has not settled after 500 ms, the latest reading has to do.
      if (st.check_count * blocks_per_call > 50) {
        st.start_size = Low16(std::min(3 * d * st.multiple / 40, 50));
        st.checking = false;
      }
    }
    if (!st.checking) {
      if (filled == st.start_size) {
        st.start_up = false;
      } else if (filled > st.start_size) {
        // Drops the oldest frames so that the queue starts at exactly the chosen size. With too
        // few frames, the pass-through goes on; in either case this call has already given out its
        // input unchanged.
        sig::RingBuffer_MoveReadPos(st.render_queue, (filled - st.start_size) * kFrame);
        st.start_up = false;
      }
    }
    return result;
  }

  for (int i = 0; i < frames; ++i) {
    int16_t render[kFrame];
    if (sig::RingBuffer_AvailableRead(st.render_queue) >= kFrame) {
      sig::RingBuffer_Read(st.render_queue, nullptr, render, kFrame);
      std::copy(render, render + kFrame, st.previous_render[i]);
    } else {
      std::copy(st.previous_render[i], st.previous_render[i] + kFrame, render);
    }
    // Runs once per call, when 10 ms of render have been taken from the queue, and before
    // FrameStep so that this frame already uses the new delay.
    if (i == st.multiple - 1) st.EstimateBufferDelay();
    st.FrameStep(render, noisy + i * kFrame, clean ? clean + i * kFrame : nullptr, out + i * kFrame);
  }
  return result;
}

// Delays the render frame and turns 80-sample frames into 64-sample blocks and back. `clean` must
// be given for every frame or for none, as its queue has to stay in step with the other two.
void MobileEcho::State::FrameStep(const int16_t* render, const int16_t* noisy, const int16_t* clean, int16_t* out) {
  for (int k = 0; k < kFrame; ++k) far_samples[(far_write + k) % kFarBuffer] = render[k];
  far_write = (far_write + kFrame) % kFarBuffer;
  // A mend of the plain rule, as in the code: the buffer holds 176 samples before the frame just written, and a longer
  // delay would read samples of that frame. The rest of the delay is left to the delay estimate.
  const int32_t held = std::min(known_delay, kFarBuffer - kFrame);
  // Moves the read position by the change of the delay alone. The second modulo keeps it
  // non-negative: from 80, a delay growing from 0 to 100 gives -20, which becomes 236.
  far_read = ((far_read + last_known - held) % kFarBuffer + kFarBuffer) % kFarBuffer;
  int16_t far[kFrame];
  for (int k = 0; k < kFrame; ++k) far[k] = far_samples[(far_read + k) % kFarBuffer];
  far_read = (far_read + kFrame) % kFarBuffer;
  last_known = held;

  sig::RingBuffer_Write(far_queue, far, kFrame);
  sig::RingBuffer_Write(noisy_queue, noisy, kFrame);
  if (clean) sig::RingBuffer_Write(clean_queue, clean, kFrame);
  while (sig::RingBuffer_AvailableRead(far_queue) >= kBlock) {
    int16_t far_block[kBlock], noisy_block[kBlock], clean_block[kBlock], out_block[kBlock];
    sig::RingBuffer_Read(far_queue, nullptr, far_block, kBlock);
    sig::RingBuffer_Read(noisy_queue, nullptr, noisy_block, kBlock);
    if (clean) sig::RingBuffer_Read(clean_queue, nullptr, clean_block, kBlock);
    BlockStep(far_block, noisy_block, clean ? clean_block : nullptr, out_block);
    sig::RingBuffer_Write(out_queue, out_block, kBlock);
  }
  const auto available = static_cast<int>(sig::RingBuffer_AvailableRead(out_queue));
  // The first three frames give one block each, 16 samples short, so the read position steps back
  // by 16 each time. Those 48 samples cover the largest remainder the input queues can hold, and
  // later frames find enough output.
  if (available < kFrame) sig::RingBuffer_MoveReadPos(out_queue, available - kFrame);
  sig::RingBuffer_Read(out_queue, nullptr, out, kFrame);
}

// Scales the 128 samples up to use the full 16 bits before the transform and returns that shift as
// `q`, the domain of the magnitudes and the spectrum. A peak of 1000 gives q = 5, as 32000 still
// fits. The imaginary parts are stored negated, which BlockStep undoes before the inverse
// transform.
void MobileEcho::State::Analyse(int16_t* time, uint16_t* magnitudes, uint32_t& sum, int& q, int16_t* spectrum) const {
  int32_t largest = 0;
  for (int k = 0; k < 128; ++k) largest = std::max(largest, std::abs(int32_t{time[k]}));
  q = Norm16(Saturate16(largest));
  int16_t x[128];
  for (int k = 0; k < kBlock; ++k) {
    x[k] = Low16((int32_t{Low16(int32_t{time[k]} << q)} * kWindow[k]) >> 14);
    x[kBlock + k] = Low16((int32_t{Low16(int32_t{time[kBlock + k]} << q)} * kWindow[kBlock - k]) >> 14);
  }
  sig::SigLib_RealFftForward(plan, x, spectrum);
  sum = 0;
  for (int i = 0; i < kBins; ++i) {
    spectrum[2 * i + 1] = Low16(-int32_t{spectrum[2 * i + 1]});
    const int32_t re = spectrum[2 * i], im = spectrum[2 * i + 1];
    uint32_t magnitude;
    if (i == 0 || i == kBins - 1 || im == 0) {
      magnitude = static_cast<uint32_t>(std::abs(re));
    } else if (re == 0) {
      magnitude = static_cast<uint32_t>(std::abs(im));
    } else {
      // With both parts at -32768 the sum is 2^31, one more than 32 signed bits hold. The root of
      // the saturated value is 46340, which fits the unsigned 16-bit magnitude.
      magnitude = static_cast<uint32_t>(sig::SigLib_SqrtFloor(Saturate32(int64_t{re} * re + int64_t{im} * im)));
    }
    magnitudes[i] = static_cast<uint16_t>(magnitude);
    sum += magnitudes[i];
  }
}

// Needs `noisy_q` of the current block. It leaves behind what the later steps read: the echo from
// the stored path in Q(12 + q_x), the newest log levels and the voice decision.
void MobileEcho::State::Energies(const uint16_t* x, int q_x, uint32_t n_sum) {
  std::copy_backward(near_log, near_log + 63, near_log + 64);
  near_log[0] = LogEnergy(n_sum, noisy_q);
  // A mend of the plain rule, as in the code: the sums saturate at 32 bits; wrapped, a loud far end looks faint.
  uint64_t far_sum = 0, adaptive_sum = 0, stored_sum = 0;
  for (int i = 0; i < kBins; ++i) {
    echo[i] = static_cast<uint32_t>(stored[i]) * x[i];
    far_sum += x[i];
    adaptive_sum += static_cast<uint32_t>(adaptive16[i]) * x[i];
    stored_sum += echo[i];
  }
  const auto saturate = [](uint64_t sum) { return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX)); };
  const uint32_t far_energy = saturate(far_sum), adaptive_energy = saturate(adaptive_sum),
                 stored_energy = saturate(stored_sum);
  std::copy_backward(adaptive_log, adaptive_log + 63, adaptive_log + 64);
  std::copy_backward(stored_log, stored_log + 63, stored_log + 64);
  far_log = LogEnergy(far_energy, q_x);
  adaptive_log[0] = LogEnergy(adaptive_energy, 12 + q_x);
  stored_log[0] = LogEnergy(stored_energy, 12 + q_x);

  // Faint far blocks leave the level tracking and both thresholds as they were.
  if (far_log > 1025) {
    // The maximum rises fast and falls slowly, the minimum the other way round, so together they
    // enclose the range of far levels. During the first phase most of the shifts are smaller, to
    // settle sooner.
    int max_up = 4, max_down = 11, min_up = 11, min_down = 3;
    if (start_up_state == 0) max_up = 2, min_down = 2, min_up = 8;
    far_minimum = Track(far_minimum, far_log, min_up, min_down);
    far_maximum = Track(far_maximum, far_log, max_up, max_down);
    far_spread = Low16(far_maximum - far_minimum);
    // The margin above the minimum shrinks as the minimum rises: at 2048 it is 230 + 230 = 460,
    // and from 2560 on it stays at 230.
    int32_t r = ((2560 - far_minimum) * 230) >> 9;
    if (r < 0) r = 0;
    r += 230;
    if (start_up_state == 0 || hold_count > 1024) {
      voice_threshold = Low16(far_minimum + r);
    } else if (voice_threshold > far_log) {
      voice_threshold = Low16(voice_threshold + ((far_log + r - voice_threshold) >> 6));
      hold_count = 0;
    } else {
      hold_count += 1;
    }
    error_threshold = Low16(voice_threshold + 256);
  }
  if (far_log <= voice_threshold) {
    // Above the threshold but with a spread under 930 after the first phase, neither branch runs
    // and the flag keeps its last value.
    voice = false;
  } else if (start_up_state == 0 || far_spread >= 930) {
    voice = true;
  }
  if (voice && first_vad) {
    first_vad = false;
    if (adaptive_log[0] > near_log[0]) {
      for (int16_t& value : adaptive16) value = Low16(value >> 3);
      // Dividing the path by 8 lowers its log level by 3 * 256 = 768. The flag is set again so
      // that the next block with voice repeats the comparison.
      adaptive_log[0] = Low16(adaptive_log[0] - 768);
      first_vad = true;
    }
  }
}

// Returns a right shift, so a larger number means slower learning, and 0 means no update. A louder
// far end learns faster: with a range of 1000 to 2000, a level of 1500 gives 9 - 4 = 5, and 2000
// gives 1. The test for an empty range also keeps the divisor from being zero.
int MobileEcho::State::StepSize() const {
  if (!voice) return 0;
  if (start_up_state == 0) return 1;
  if (far_minimum >= far_maximum) return 10;
  return std::max(1, 9 - sig::SigLib_DivI32ByI16((far_log - far_minimum) * 9, far_spread));
}

void MobileEcho::State::StoreChannel(const uint16_t* x) {
  for (int i = 0; i < kBins; ++i) {
    stored[i] = adaptive16[i];
    // Recomputes the echo as well, so the gains of this same block already follow the new path.
    echo[i] = static_cast<uint32_t>(stored[i]) * x[i];
  }
}

// Moves each bin of the adaptive path by its error, scaled by the far magnitude, then decides
// which of the two paths to trust. Shifts are tracked by hand to keep the products within 32 bits.
void MobileEcho::State::UpdateChannel(const uint16_t* far, int q_x, const uint16_t* n, int mu) {
  for (int i = 0; i < kBins; ++i) {
    const uint32_t x = far[i];
    const auto a = static_cast<uint32_t>(adaptive32[i]);
    const int zc = NormU32(a), zx = NormU32(x);
    uint32_t p;
    int sc;
    if (zc + zx > 31) {
      p = a * x;
      sc = 0;
    } else {
      // Shifts out just enough bits for the product to fit. A path of 2040 << 16 has 5 leading
      // zeros and x = 1000 has 22, so sc is 5 and the product is 4177920 * 1000, just below 2^32.
      sc = 32 - zc - zx;
      p = sc < 32 ? (a >> sc) * x : 0;  // All 32 bits shifted out leave nothing.
    }
    const int zn = NormU32(p);
    const int zd = n[i] == 0 ? 32 : NormU32(n[i]);
    // The near magnitude and the echo must be in one Q domain before they are subtracted, so
    // noisy_q + qd has to equal 28 + q_x - sc + qx. The one with less headroom sets the shift, and
    // two bits stay free for the sign and the difference.
    const int t = zd - 2 + noisy_q - 28 - q_x + sc;
    int qx, qd;
    if (zn > t + 1) {
      qx = t;
      qd = zd - 2;
    } else {
      qx = zn - 2;
      qd = 28 + q_x - noisy_q - sc + qx;
    }
    const int32_t e = Low32(int64_t{Low32(Shift(n[i], qd))} - Low32(Shift(p, qx)));
    // A far magnitude of 16 or less, before scaling, says too little about the path to learn from.
    if (e != 0 && x > (16u << q_x)) {
      const int ze = Norm32(e);
      int32_t g;
      int sn;
      if (ze + zx > 31) {
        g = Low32(int64_t{e} * x);
        sn = 0;
      } else {
        sn = 32 - ze - zx;
        const auto magnitude = static_cast<uint32_t>(std::abs(int64_t{e}) >> sn) * x;
        g = e < 0 ? Low32(-int64_t{magnitude}) : Low32(magnitude);
      }
      // Higher bins learn more slowly: bin 0 is divided by 1, bin 64 by 65.
      g = sig::SigLib_DivI32ByI16(g, i + 1);
      // Undoes the earlier shifts, applies the step size and normalises by a power of two that
      // grows with the square of x: for x = 1000, zx is 22 and the last term is 16.
      const int s = sn + sc - qx - mu - 2 * (30 - zx);
      if (Norm32(g) < s) {
        // A step too large to shift saturates towards its own sign: one down goes to the most negative value, so that
        // it cannot raise the path to its ceiling.
        g = g < 0 ? INT32_MIN : INT32_MAX;
      } else {
        g = ShiftS32(g, s);
      }
      // The path is a magnitude and must not go negative, as it is later cast to unsigned for the
      // echo.
      adaptive32[i] = std::max(Saturate32(int64_t{adaptive32[i]} + g), 0);
      adaptive16[i] = Low16(adaptive32[i] >> 16);
    }
  }

  if (start_up_state == 0 && voice) {
    StoreChannel(far);
    return;
  }
  // The paths are compared after 30 updates in a row with the far level at or above the error
  // threshold; one fainter block starts the count again.
  channel_checks = far_log < error_threshold ? 0 : Low16(channel_checks + 1);
  if (channel_checks != 30) return;
  int32_t stored_error = 0, adaptive_error = 0;
  for (int j = 0; j < 20; ++j) {
    stored_error += std::abs(stored_log[j] - near_log[j]);
    adaptive_error += std::abs(adaptive_log[j] - near_log[j]);
  }
  // The adaptive path is thrown away if the stored one had an error below 29/32 of its own both
  // now and at the previous check, so one bad stretch is not enough.
  if (int64_t{stored_error} * 32 < 29 * int64_t{adaptive_error} &&
      int64_t{previous_stored_error} * 32 < 29 * int64_t{previous_adaptive_error}) {
    for (int i = 0; i < kBins; ++i) {
      adaptive16[i] = stored[i];
      adaptive32[i] = int32_t{stored[i]} << 16;
    }
  } else if (adaptive_error < error_limit && int64_t{adaptive_error} * 32 < 29 * int64_t{stored_error} &&
             previous_adaptive_error < error_limit) {
    StoreChannel(far);
    if (error_limit == 0x7FFFFFFF) {
      error_limit = adaptive_error + previous_adaptive_error;
    } else {
      // Halves the distance, roughly, to 1.6 times the current error: a limit of 2000 and an error
      // of 1000 give 2000 - 201 = 1799.
      error_limit = Low32(error_limit + (((adaptive_error - int64_t{error_limit} * 5 / 8) * 205) >> 8));
    }
  }
  channel_checks = 0;
  previous_stored_error = stored_error;
  previous_adaptive_error = adaptive_error;
}

// The closer the near level is to the estimated echo, the stronger the suppression. With route 3 a
// distance of 0 gives 3072, 200 gives 1536, and 400 or more gives 256, which spares near-end
// speech. Without far voice the target is 0.
void MobileEcho::State::SuppressionGain() {
  int32_t target = 0;
  if (voice) {
    const int32_t d = std::abs(near_log[0] - stored_log[0]);
    if (d >= 400) {
      target = gain_d;
    } else if (d >= 200) {
      target = gain_d + sig::SigLib_DivI32ByI16(gain_b_d * (400 - d) + 100, 200);
    } else {
      target = gain_a - sig::SigLib_DivI32ByI16(gain_a_b * d + 100, 200);
    }
  }
  // Takes the larger of this target and the last, so a drop in a single block does not lower the
  // gain; then 1/16 of the gap is closed.
  const int32_t u = std::max<int32_t>(target, last_target);
  last_target = Low16(target);
  gain = Low16(gain + ((u - gain) >> 4));
}

// Tracks the noise floor in Q15 and adds noise of random phase where the gains took signal away.
// The first 100 blocks follow falls eight times faster.
void MobileEcho::State::ComfortNoise(const uint16_t* d, const int16_t* lambda, int16_t* spectrum) {
  const int s = 15 - clean_q;
  int shift = 9;
  if (noise_count < 100) {
    noise_count += 1;
    shift = 6;
  }
  int32_t level[kBins];
  for (int i = 0; i < kBins; ++i) {
    const int32_t x = Low32(Shift(d[i], s));
    if (x < noise[i]) {
      too_low[i] = 0;
      // Below this value the shifted gap would be 0, so the estimate goes down by 1 after five
      // blocks instead.
      if (noise[i] < (1 << shift)) {
        too_high[i] += 1;
        if (too_high[i] >= 5) {
          noise[i] -= 1;
          too_high[i] = 0;
        }
      } else {
        noise[i] -= (noise[i] - x) >> shift;
      }
    } else {
      too_high[i] = 0;
      // Rises by 1/2048 per block. Large values are divided first, as the product with 2049 would
      // outgrow 32 bits; values below 2048 would not move at all, so they are stepped on every
      // fifth block.
      if (noise[i] >= 0x80000) {
        noise[i] = (noise[i] >> 11) * 2049;
      } else if (noise[i] >= 2048) {
        noise[i] = (noise[i] * 2049) >> 11;
      } else {
        too_low[i] += 1;
        if (too_low[i] >= 5) {
          noise[i] += (noise[i] >> 9) + 1;
          too_low[i] = 0;
        }
      }
    }
  }
  for (int i = 0; i < kBins; ++i) {
    int32_t n = ShiftS32(noise[i], -s);
    if (n > 32767) {
      n = 32767;
      // Writes the limit back, so the estimate cannot run far beyond what the output domain can
      // show.
      noise[i] = ShiftS32(32767, s);
    }
    // Fills in what the gain removed: a gain of 16384 adds nothing, one of 8192 adds half the
    // noise level.
    level[i] = ((16384 - lambda[i]) * n) >> 14;
  }
  int16_t random[64];
  sig::SigLib_RandomUniformArray(random, 64, &seed);
  for (int i = 1; i < kBins; ++i) {
    const int angle = (359 * random[i - 1]) >> 15;
    const int32_t re = (level[i] * CosQ13(angle)) >> 13;
    const int32_t im = i == kBins - 1 ? 0 : (-level[i] * SinQ13(angle)) >> 13;
    spectrum[2 * i] = Sat16(int32_t{spectrum[2 * i]} + re);
    spectrum[2 * i + 1] = Sat16(int32_t{spectrum[2 * i + 1]} + im);
  }
}

void MobileEcho::State::BlockStep(const int16_t* far_block, const int16_t* noisy_block, const int16_t* clean_block,
                                  int16_t* out) {
  // The phase goes from 0 to 1 after 512 blocks and to 2 after 1024, about 4 and 8 seconds at 8
  // kHz, and stays there.
  if (start_up_state < 2) start_up_state = static_cast<int16_t>((blocks >= 512) + (blocks >= 1024));
  std::copy(far_block, far_block + kBlock, far_time + kBlock);
  std::copy(noisy_block, noisy_block + kBlock, noisy_time + kBlock);
  if (clean_block) std::copy(clean_block, clean_block + kBlock, clean_time + kBlock);

  uint16_t x_now[kBins], n[kBins], d[kBins];
  uint32_t far_sum, n_sum, d_sum;
  int16_t far_spectrum[2 * kBins], noisy_spectrum[2 * kBins], clean_spectrum[2 * kBins];
  int far_q;
  noisy_q_last = noisy_q;
  // Saved before Analyse overwrites it, because `near_filter` is still in the domain of the
  // previous block.
  clean_q_last = clean_q;
  Analyse(far_time, x_now, far_sum, far_q, far_spectrum);
  Analyse(noisy_time, n, n_sum, noisy_q, noisy_spectrum);
  int16_t* spectrum = noisy_spectrum;
  if (clean_block) {
    Analyse(clean_time, d, d_sum, clean_q, clean_spectrum);
    spectrum = clean_spectrum;
  } else {
    std::copy(n, n + kBins, d);
    d_sum = n_sum;
    clean_q = noisy_q;
  }

  history_position = (history_position + 1) % kHistory;
  std::copy(x_now, x_now + kBins, far_history[history_position]);
  history_q[history_position] = far_q;
  sig::DelayEstimator_AddFarSpectrumFix(estimator_far, x_now, kBins, far_q);
  int delay = sig::DelayEstimator_ProcessFix(estimator, n, kBins, noisy_q);
  if (delay == -2) delay = 0;
  // Picks the far spectrum of `delay` blocks ago. It must be used with its own Q domain, as each
  // block is scaled separately.
  const int aligned = ((history_position - delay) % kHistory + kHistory) % kHistory;
  const uint16_t* x = far_history[aligned];
  const int q_x = history_q[aligned];

  Energies(x, q_x, n_sum);
  const int mu = StepSize();
  blocks += 1;
  if (mu != 0) UpdateChannel(x, q_x, n, mu);
  SuppressionGain();

  int16_t gains[kBins];
  int non_zero = 0;
  for (int i = 0; i < kBins; ++i) {
    echo_filter[i] = Low32(echo_filter[i] + (((int64_t{echo[i]} - echo_filter[i]) * 50) >> 8));
    const int z32 = Norm32(echo_filter[i]) + 1, z16 = Norm16(gain) + 1;
    uint32_t e;
    int r;
    const auto filter = static_cast<uint32_t>(echo_filter[i]);
    const auto g = static_cast<uint32_t>(gain);
    if (z32 + z16 > 16) {
      e = filter * g;
      // The echo is in Q(12 + q_x) and the gain in Q8; divided by a near magnitude in Q(clean_q),
      // this shift brings the quotient to Q14.
      r = -6 + clean_q - q_x;
    } else {
      const int t = 17 - z32 - z16;
      r = -6 + t + clean_q - q_x;
      e = z32 > t ? filter * (g >> t) : (filter >> t) * g;
    }

    const int16_t old = near_filter[i];
    const int c = clean_q - clean_q_last;
    const int zn = Norm16(old);
    int32_t v, w;
    int k;
    // The old value cannot take the whole change of domain without overflow, so it is shifted as
    // far as it goes and the new magnitude is lowered to match. After smoothing, the rest of the
    // shift follows, limited to 32767.
    if (zn < c && old != 0) {
      v = int32_t{old} << zn;
      k = zn - c;
      w = d[i] >> -k;
    } else {
      v = ShiftS32(old, c);
      k = 0;
      w = d[i];
    }
    const int16_t v2 = Low16(v + ((w - v) >> 4));
    near_filter[i] = v2 != 0 && -k > Norm16(v2) ? int16_t{32767} : Low16(ShiftS32(v2, -k));

    // No echo opens the bin fully; echo against an empty near end closes it, which also avoids a
    // division by zero.
    if (e == 0) {
      gains[i] = 16384;
    } else if (near_filter[i] == 0) {
      gains[i] = 0;
    } else {
      const uint32_t quotient =
          sig::SigLib_DivU32ByU16(e + (near_filter[i] >> 1), static_cast<uint16_t>(near_filter[i]));
      // The shift is formed wide: in 32 bits its overflow into the sign bit would open the bin fully, where an echo far
      // louder than the near end must close it, as any other that outweighs the near end does.
      const int64_t y = r >= 0 ? Shift(quotient, r) : int64_t{ShiftU32(quotient, r)};
      // The gain is one minus the ratio of echo to near end: a ratio of one half gives y = 8192
      // and a gain of 8192.
      gains[i] = y > 16384 ? int16_t{0} : Low16(16384 - y);
    }
    if (gains[i] != 0) non_zero += 1;
  }
  if (rate == 16000) {
    int32_t sum = 0;
    // Squaring deepens the suppression, from 8192 to 4096 for example. The bins from 24 up, 3 kHz
    // and above, are then held to the mean of bins 4 to 24.
    for (int i = 0; i < kBins; ++i) gains[i] = Low16((int32_t{gains[i]} * gains[i]) >> 14);
    for (int i = 4; i <= 24; ++i) sum += gains[i];
    const int32_t mean = sum / 21;
    for (int i = 24; i < kBins; ++i) gains[i] = Low16(std::min<int32_t>(gains[i], mean));
  }
  for (int16_t& value : gains) {
    if (value > 16384) value = 16384;
    // Gains below 0.2 in Q14 close the bin. `non_zero` was counted before this floor and before
    // the squaring.
    if (value < 3277) value = 0;
  }
  if (non_zero < 3) std::fill(gains, gains + kBins, 0);
  for (int i = 0; i < kBins; ++i) {
    spectrum[2 * i] = Low16((int32_t{spectrum[2 * i]} * gains[i] + 8192) >> 14);
    spectrum[2 * i + 1] = Low16((int32_t{spectrum[2 * i + 1]} * gains[i] + 8192) >> 14);
  }

  if (comfort_noise) ComfortNoise(d, gains, spectrum);

  int16_t inverse_input[2 * kBins];
  for (int i = 0; i < kBins; ++i) {
    inverse_input[2 * i] = spectrum[2 * i];
    inverse_input[2 * i + 1] = Low16(-int32_t{spectrum[2 * i + 1]});
  }
  int16_t y[128];
  const int f = sig::SigLib_RealFftInverse(plan, inverse_input, y);
  for (int k = 0; k < kBlock; ++k) {
    const int32_t head = (int32_t{y[k]} * kWindow[k] + 8192) >> 14;
    // Adds the faded-in first half to the faded-out second half of the previous block, so the
    // output lags by one block. The shift by f - clean_q removes the scaling of both transforms.
    out[k] = Sat16(int64_t{ShiftS32(head, f - clean_q)} + overlap[k]);
    overlap[k] = Sat16(ShiftS32((int32_t{y[kBlock + k]} * kWindow[kBlock - k]) >> 14, f - clean_q));
  }
  // The newest block becomes the older half of the next transform, which gives the half overlap
  // that the window needs.
  std::copy(far_time + kBlock, far_time + 128, far_time);
  std::copy(noisy_time + kBlock, noisy_time + 128, noisy_time);
  std::copy(clean_time + kBlock, clean_time + 128, clean_time);
}

// Creates no queues, estimator or transform, so only the path steps of State may be called on this
// object, and the destructor has nothing else to free.
MobileEchoPath::MobileEchoPath() : state_(new MobileEcho::State) {
  MobileEcho::State& st = *state_;
  for (int i = 0; i < kBins; ++i) {
    st.stored[i] = st.adaptive16[i] = kPath8k[i];
    st.adaptive32[i] = int32_t{kPath8k[i]} << 16;
  }
}

MobileEchoPath::~MobileEchoPath() { delete state_; }

const uint32_t* MobileEchoPath::Process(const uint16_t* far, int far_q, const uint16_t* near, int near_q) {
  MobileEcho::State& st = *state_;
  if (st.start_up_state < 2) st.start_up_state = static_cast<int16_t>((st.blocks >= 512) + (st.blocks >= 1024));
  // Energies and UpdateChannel take the near domain from the state, not from an argument, so it
  // has to be set first.
  st.noisy_q = near_q;
  uint32_t near_sum = 0;
  for (int i = 0; i < kBins; ++i) near_sum += near[i];
  st.Energies(far, far_q, near_sum);
  const int mu = st.StepSize();
  st.blocks += 1;
  if (mu != 0) st.UpdateChannel(far, far_q, near, mu);
  // Points into the state: the next call overwrites the values, which are in Q(12 + far_q).
  return st.echo;
}

const int16_t* MobileEchoPath::stored() const { return state_->stored; }

}  // namespace reference
