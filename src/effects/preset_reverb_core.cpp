/*
 * Computes a reverb for one or two channels, sending each input through a pre-delay into a filter
 * bank for each output, or into one bank that serves both. A bank adds up eight parallel combs,
 * passes the sum through four all-passes and two tone filters, and scales it. Setting parameters
 * only checks and stores them; prv_configure builds the filters from them, and must run before
 * prv_process, which needs at least one channel. The filters keep their state between blocks, so a
 * tail runs on into the next one.
 */
#include "effects/preset_reverb_core.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "signal/flush_to_zero.h"

namespace varadid {
namespace {

// In samples at 44100 Hz.
constexpr std::array<int, 8> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> kAllPassLengths = {225, 341, 441, 556};
constexpr double kDetuneSamples = 12;

constexpr double kMiddleNote = 72;  // As MIDI counts. The tone controls reach four octaves to either side of it.
constexpr double kToneRangeNotes = 48;

double DbToFactor(double db) { return std::pow(10.0, db / 20); }

size_t RoundedSamples(double samples) { return static_cast<size_t>(std::floor(samples + 0.5)); }

/// The pole of a one-pole filter with its corner at a note.
double PoleAt(double note, int sample_rate_hz) {
  // MIDI note 69 is 440 Hz, so the middle note 72 is 523 Hz, and the ends of the tone range, 24
  // and 120, are 33 and 8372 Hz.
  return std::exp(-2 * std::numbers::pi * 440 * std::exp2((note - 69) / 12) / sample_rate_hz);
}

/// From 0.3 to 0.98, so that equal steps of reverberance sound about equal.
double FeedbackOf(double reverberance_percent) {
  // The distance to 1 shrinks by equal factors: 0.7 at 0 percent, 0.118 at 50 and 0.02 at 100 give
  // feedbacks of 0.3, 0.882 and 0.98.
  const double a = -1 / std::log(0.7);
  const double b = 100 / (std::log(0.02) * a + 1);
  return 1 - std::exp((reverberance_percent - b) / (a * b));
}

int16_t ToSample(float value) { return static_cast<int16_t>(std::clamp(value, -32767.0f, 32767.0f)); }

/// Takes one sample, and gives what the channel adds to the left and to the right output.
std::array<float, 2> Reverberate(PresetReverbCore::Channel& channel, float sample) {
  // The push comes first, so that without a pre-delay a line of one sample returns the current
  // one.
  channel.input.Push(sample);
  const float delayed = channel.input.Oldest();
  const float left = channel.banks[0].Process(delayed);
  return {left, channel.banks.size() > 1 ? channel.banks[1].Process(delayed) : left};
}

}  // namespace

// prv_set_preset goes by position and prv_init takes the last entry, so moving an entry changes
// what callers get.
const std::array<ReverbPreset, 10> kReverbPresets = {{
    {"Vocal I", {70, 20, 40, 99, 100, 50, -12, 0, 70}},
    {"Vocal II", {50, 0, 50, 99, 50, 100, -1, -1, 70}},
    {"Bathroom", {16, 8, 80, 0, 0, 100, -6, 0, 100}},
    {"Small Room Bright", {30, 10, 50, 50, 50, 100, -1, -1, 100}},
    {"Small Room Dark", {30, 10, 50, 50, 100, 0, -1, -1, 100}},
    {"Medium Room", {75, 10, 40, 50, 100, 70, -1, -1, 70}},
    {"Large Room", {85, 10, 40, 50, 100, 80, 0, -6, 90}},
    {"Church Hall", {90, 32, 60, 50, 100, 50, 0, -12, 100}},
    {"Cathedral", {90, 16, 90, 50, 100, 0, 0, -20, 100}},
    {"Default", {75, 10, 50, 50, 100, 100, -1, -1, 100}},
}};

ReverbFilterBank::ReverbFilterBank(int sample_rate_hz, const ReverbExParams& params, double detune)
    : feedback_(static_cast<float>(FeedbackOf(params.reverberance_percent))),
      wet_gain_(static_cast<float>(DbToFactor(params.wet_gain_db) * 0.015)) {
  const double rate_ratio = sample_rate_hz / 44100.0;
  // The combs shrink with the room, down to a tenth of their length; the all-passes below follow
  // only the rate and the detuning.
  const double room_scale = params.room_size_percent / 100 * 0.9 + 0.1;
  const auto detuned = [detune](const auto& lengths, size_t k) {
    // Even filters grow and odd ones shrink: in a full-size room at 44100 Hz, a detune of 1 makes
    // the first two combs 1128 and 1176 samples long instead of 1116 and 1188.
    return lengths[k] + kDetuneSamples * (k % 2 ? -detune : detune);
  };
  for (size_t k = 0; k < combs_.size(); ++k) {
    combs_[k].line = DelayLine(RoundedSamples(room_scale * rate_ratio * detuned(kCombLengths, k)));
    combs_[k].damper.coefficient = static_cast<float>(params.hf_damping_percent / 100 * 0.3 + 0.2);
  }
  for (size_t k = 0; k < all_passes_.size(); ++k) {
    all_passes_[k] = DelayLine(RoundedSamples(rate_ratio * detuned(kAllPassLengths, k)));
  }

  const double low_pole = PoleAt(kMiddleNote - params.tone_low_percent / 100 * kToneRangeNotes, sample_rate_hz);
  const double high_pole = PoleAt(kMiddleNote + params.tone_high_percent / 100 * kToneRangeNotes, sample_rate_hz);
  high_pass_ = {.b0 = (1 + low_pole) / 2, .b1 = -(1 + low_pole) / 2, .a1 = -low_pole};
  low_pass_ = {.b0 = 1 - high_pole, .b1 = 0, .a1 = -high_pole};
}

float ReverbFilterBank::Process(float sample) {
  float wet = 0;
  for (auto comb = combs_.rbegin(); comb != combs_.rend(); ++comb) {
    const float echo = comb->line.Oldest();
    comb->line.Push(sample + comb->damper.Process(echo) * feedback_);
    wet += echo;
  }
  for (auto line = all_passes_.rbegin(); line != all_passes_.rend(); ++line) {
    const float echo = line->Oldest();
    // An impulse of 1 leaves this stage as -1, then as 1, 0.5 and 0.25, each one line length after
    // the last.
    line->Push(echo * 0.5f + wet);
    wet = echo - wet;
  }
  return low_pass_.Process(high_pass_.Process(wet)) * wet_gain_;
}

float ReverbFilterBank::OnePole::Process(float sample) {
  const auto out = static_cast<float>(b0 * sample + b1 * last_in - a1 * last_out);
  last_in = sample;
  last_out = out;
  return out;
}

void prv_init(PresetReverbCore& core) { core = {kReverbPresets.back().params, {}}; }

bool prv_set_params(PresetReverbCore& core, const ReverbExParams& params) {
  const auto within = [](double low, double high, auto... values) {
    // NaN fails these comparisons, so it is refused too.
    return ((values >= low && values <= high) && ...);
  };
  const bool valid = within(0, 100, params.room_size_percent, params.reverberance_percent, params.hf_damping_percent,
                            params.tone_low_percent, params.tone_high_percent, params.stereo_width_percent) &&
                     within(0, 200, params.pre_delay_ms) && within(-20, 10, params.wet_gain_db, params.dry_gain_db);
  if (valid) core.params = params;
  return valid;
}

bool prv_set_preset(PresetReverbCore& core, int index) {
  // A negative index turns into a huge size_t and fails the same test as one that is too large.
  return static_cast<size_t>(index) < kReverbPresets.size() && prv_set_params(core, kReverbPresets[index].params);
}

void prv_configure(PresetReverbCore& core, int sample_rate_hz, int channels) {
  const ReverbExParams& params = core.params;
  PresetReverbCore::Channel channel{DelayLine(RoundedSamples(params.pre_delay_ms / 1000 * sample_rate_hz) + 1), {}};
  channel.banks.emplace_back(sample_rate_hz, params, 0);
  if (channels == 2 && params.stereo_width_percent > 0) {
    channel.banks.emplace_back(sample_rate_hz, params, params.stereo_width_percent / 100);
  }
  // Each input gets its own copy of the filters, so the two never share state. The old tails
  // vanish with the old filters.
  core.channels.assign(channels, channel);
}

void prv_process(PresetReverbCore& core, int16_t* samples, int frames) {
  const vozerididozirar::ScopedFlushToZero dying_tails_stay_fast;
  // Decibels cannot express silence: the lowest gain allowed, -20 dB, is still a factor of 0.1, so
  // dropping the dry sound takes wet_only.
  const float dry_factor = core.params.wet_only ? 0 : static_cast<float>(DbToFactor(core.params.dry_gain_db));
  for (int i = 0; i < frames; ++i) {
    int16_t* const frame = samples + i * core.channels.size();
    std::array<float, 2> wet = Reverberate(core.channels[0], frame[0]);
    if (core.channels.size() == 2) {
      const std::array<float, 2> from_right = Reverberate(core.channels[1], frame[1]);
      // The mean of both inputs, taken before either sample of the frame is overwritten.
      wet = {(wet[0] + from_right[0]) * 0.5f, (wet[1] + from_right[1]) * 0.5f};
    }
    for (size_t side = 0; side < core.channels.size(); ++side) {
      frame[side] = ToSample(wet[side] + frame[side] * dry_factor);
    }
  }
}

}  // namespace varadid
