/*
 * Adds a stereo or mono reverb to interleaved samples in place. Each channel passes through its
 * pre-delay queue into one or two banks, where parallel combs are summed, sent through all-passes
 * in series and filtered. In stereo, output k mixes bank k of both channels and adds the dry
 * signal. Build makes all delay lines anew from the preset, and Process calls it when the rate or
 * channel count changes.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

/// The preset reverb written out plainly: per channel a pre-delay, then banks of eight combs, four all-passes and two
/// one-pole filters, in single precision with the one-poles in double.
namespace test::reference {

struct Params {
  double room, pre_delay_ms, reverberance, hf_damping, tone_low, tone_high, wet_db, dry_db, width;
};

constexpr Params kPresets[10] = {{70, 20, 40, 99, 100, 50, -12, 0, 70}, {50, 0, 50, 99, 50, 100, -1, -1, 70},
                                 {16, 8, 80, 0, 0, 100, -6, 0, 100},    {30, 10, 50, 50, 50, 100, -1, -1, 100},
                                 {30, 10, 50, 50, 100, 0, -1, -1, 100}, {75, 10, 40, 50, 100, 70, -1, -1, 70},
                                 {85, 10, 40, 50, 100, 80, 0, -6, 90},  {90, 32, 60, 50, 100, 50, 0, -12, 100},
                                 {90, 16, 90, 50, 100, 0, 0, -20, 100}, {75, 10, 50, 50, 100, 100, -1, -1, 100}};

/// A ring whose pointer moves backwards: what is read was written `size` samples ago.
struct Ring {
  explicit Ring(unsigned size) : buf(std::max(size, 1u), 0.0f) {}
  float& At() { return buf[p]; }
  // The slot just written comes round again after buf.size() steps, which makes the delay the full
  // length.
  void Back() { p = p == 0 ? static_cast<int>(buf.size()) - 1 : p - 1; }
  std::vector<float> buf;
  int p = 0;
};

struct OnePole {
  double b0, b1, a1, last_in = 0, last_out = 0;
  float operator()(float in) {
    // The output is rounded to single before it is fed back, so the rounding is part of the
    // result.
    const auto o = static_cast<float>(b0 * in + b1 * last_in - a1 * last_out);
    last_in = in, last_out = o;
    return o;
  }
};

struct Bank {
  Bank(int rate, const Params& p, double offset) {
    const double scale = p.room / 100 * 0.9 + 0.1;
    const double r = rate / 44100.0;
    const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int all_passes[4] = {225, 341, 441, 556};
    double o = offset;
    // The offset moves each length by up to 12 samples with alternating sign, so the two banks
    // differ. At 44100 Hz and room 70 the first comb has 815 samples for offset 0 and 821 for 0.7.
    for (const int length : combs)
      comb.emplace_back(static_cast<unsigned>(scale * r * (length + 12 * o) + 0.5)), o = -o;
    for (const int length : all_passes)
      all_pass.emplace_back(static_cast<unsigned>(r * (length + 12 * o) + 0.5)), o = -o;
    store.assign(8, 0);
    const double a = -1 / std::log(0.7), b = 100 / (std::log(0.02) * a + 1);
    // Reverberance 0 gives a feedback of 0.3 and 100 gives 0.98; below 1, the combs die away.
    feedback = static_cast<float>(1 - std::exp((p.reverberance - b) / (a * b)));
    damping = static_cast<float>(p.hf_damping / 100 * 0.3 + 0.2);
    wet_gain = static_cast<float>(std::pow(10.0, p.wet_db / 20) * 0.015);
    // Tones are counted in semitones, with 69 at 440 Hz. tone_low runs from about 523 Hz down to
    // 33 Hz, tone_high from 523 Hz up to 8372 Hz.
    const double f_hp = 440 * std::pow(2.0, (72 - p.tone_low / 100 * 48 - 69) / 12);
    const double f_lp = 440 * std::pow(2.0, (72 + p.tone_high / 100 * 48 - 69) / 12);
    const double c_hp = std::exp(-2 * std::numbers::pi * f_hp / rate),
                 c_lp = std::exp(-2 * std::numbers::pi * f_lp / rate);
    high = {(1 + c_hp) / 2, -(1 + c_hp) / 2, -c_hp};
    low = {1 - c_lp, 0, -c_lp};
  }

  float operator()(float x) {
    float w = 0;
    // The order of the sum matters for the rounding in single precision.
    for (int k = 7; k >= 0; --k) {
      const float out = comb[k].At();
      // A low-pass inside the loop: more damping makes the high tones fade sooner.
      store[k] = out + (store[k] - out) * damping;
      comb[k].At() = x + store[k] * feedback;
      comb[k].Back();
      w += out;
    }
    for (int k = 3; k >= 0; --k) {
      const float out = all_pass[k].At();
      all_pass[k].At() = out * 0.5f + w;
      all_pass[k].Back();
      w = out - w;
    }
    return low(high(w)) * wet_gain;
  }

  std::vector<Ring> comb, all_pass;
  std::vector<float> store;
  float feedback, damping, wet_gain;
  OnePole high{}, low{};
};

struct ChannelReverb {
  ChannelReverb(int rate, const Params& p) {
    // The leading zeros keep `head` this far behind the newest sample: 20 ms at 44100 Hz are 882.
    queue.assign(static_cast<unsigned>(p.pre_delay_ms / 1000 * rate + 0.5), 0.0f);
    const double depth = p.width / 100;
    for (int i = 0; i <= std::ceil(depth); ++i) banks.emplace_back(rate, p, i * depth);
  }
  std::vector<float> queue;
  size_t head = 0;
  std::vector<Bank> banks;
};

class Reverb {
 public:
  void SetPreset(int index) {
    preset_ = index;
    // On a built reverb this changes the dry gain at once; the banks keep their sound until the
    // next Build.
    if (built_ && index >= 0 && index < 10) params_ = kPresets[index];
  }

  void Reset() {
    if (built_) Build();
  }

  void Process(std::vector<int16_t>& pcm, int rate, int channels) {
    if (!built_ || rate != rate_ || channels != channels_) rate_ = rate, channels_ = channels, Build();
    const int chunk = rate * channels / 100;
    // Only whole chunks of 10 ms are processed and the rest stays as it was: of 2000 stereo
    // samples at 44100 Hz, 1764 change.
    const size_t whole = pcm.size() / chunk * chunk;
    const float dry = static_cast<float>(std::pow(10.0, params_.dry_db / 20));
    for (size_t at = 0; at < whole; at += channels) {
      float wet[2][2];
      for (int c = 0; c < channels; ++c) {
        ChannelReverb& ch = reverbs_[c];
        ch.queue.push_back(pcm[at + c]);
        const float delayed = ch.queue[ch.head++];
        for (size_t b = 0; b < 2; ++b) wet[c][b] = b < ch.banks.size() ? ch.banks[b](delayed) : 0;
      }
      // Runs after all inputs have been read, because the results overwrite them.
      for (int k = 0; k < channels; ++k) {
        // A second bank exists whenever the stereo width is above 0, as in every preset.
        const float value =
            channels == 2 ? (wet[0][k] + wet[1][k]) * 0.5f + pcm[at + k] * dry : pcm[at] * dry + wet[0][0];
        pcm[at + k] = static_cast<int16_t>(std::clamp(value, -32767.0f, 32767.0f));
      }
    }
  }

 private:
  void Build() {
    // An index outside the table falls back to the last preset.
    params_ = kPresets[9];
    if (preset_ >= 0 && preset_ < 10) params_ = kPresets[preset_];
    reverbs_.clear();
    for (int c = 0; c < channels_; ++c) reverbs_.emplace_back(rate_, params_);
    built_ = true;
  }

  Params params_ = kPresets[9];
  int preset_ = 0, rate_ = 0, channels_ = 0;
  bool built_ = false;
  std::vector<ChannelReverb> reverbs_;
};

}  // namespace test::reference
