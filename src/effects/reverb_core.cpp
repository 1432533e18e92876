/*
 * Computes a mono reverb sample by sample. The damped and smeared input fills a line with four
 * taps, whose early reflections enter four feedback lines; what these return is damped, mixed and
 * fed back. Tail, reflections and input are then added up and smeared by three more diffusers.
 * Line gains follow from the line lengths and one decay per sample, so a change to either must
 * renew them. Creation allocates all the lines, and the setters change only lengths, gains and
 * coefficients.
 */
#include "effects/reverb_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "effects/delay_line.h"
#include "effects/effect_base.h"
#include "signal/flush_to_zero.h"

namespace varadid {
namespace {

constexpr int kLines = 4;
using PerLine = std::array<float, kLines>;

constexpr float kSoundSpeed = 340;
constexpr float kSecondsPerMetre = 0.00294f;
constexpr double kMinus60Db = 0.001f;

// As shares of the longest echo.
constexpr PerLine kLineShares = {1, 0.81649f, 0.7071f, 0.63245f};
constexpr PerLine kTapShares = {0.41f, 0.3f, 0.155f, 0};
constexpr int kFirstTap = 5;
constexpr int kTapSamples = 44000;

/// An all-pass filter, which smears a click without colouring it.
struct Diffuser {
  float Process(float sample) {
    const float delayed = line.Oldest();
    // With a coefficient of 0.75, an impulse of 1 leaves as 0.75, then 0.4375, then -0.328, one
    // line length apart.
    const float fed_back = sample - coefficient * delayed;
    line.Push(fed_back);
    return coefficient * fed_back + delayed;
  }

  DelayLine line;
  float coefficient = 0;
};

struct FeedbackLine {
  DelayLine line;
  Damper damper;
  int length = 0;
  float gain = 0;
};

struct Tap {
  int delay = 0;
  float gain = 0;
};

}  // namespace

struct ReverbCore {
  float rate_hz = 0;
  float max_room_size = 0;
  float early_level = 0;
  float tail_level = 0;
  double decay_per_sample = 0;

  Damper input_damper;
  Diffuser input_diffuser;
  DelayLine tap_line{kTapSamples};
  std::array<Tap, kLines> taps;
  std::array<FeedbackLine, kLines> lines;
  std::array<Diffuser, 3> output_diffusers;
};

namespace {

float DecayOver(const ReverbCore& core, int samples) {
  return static_cast<float>(std::pow(core.decay_per_sample, samples));
}

void SetLineGains(ReverbCore& core) {
  // Each line loses as much as its own length calls for, so all four fade at the same pace: 7059
  // samples in a 7 s reverb at 48000 Hz give -0.865.
  for (FeedbackLine& line : core.lines) line.gain = -DecayOver(core, line.length);
}

void SetLineLengths(ReverbCore& core, float longest_echo) {
  for (int i = 0; i < kLines; ++i) core.lines[i].length = static_cast<int>(std::lrint(longest_echo * kLineShares[i]));
  SetLineGains(core);
}

void SetTap(ReverbCore& core, int index, int delay) { core.taps[index] = {delay, DecayOver(core, delay)}; }

/// The four diffusers divide the shortest line among them; `spread` moves their borders.
void CreateDiffusers(ReverbCore& core, float spread) {
  constexpr int kWhole = 1341;
  // A spread of 15 makes pieces of 210, 160, 599 and 372 out of 1341; if the shortest line has
  // 4464 samples, the first piece becomes 699 samples long.
  const int borders[] = {0, 210, 369 + static_cast<int>(spread * 0.125541f),
                         931 + static_cast<int>(3 * spread * 0.854046f), kWhole};
  const float scale = static_cast<float>(core.lines.back().length) / kWhole;
  const auto diffuser = [&](int i, float coefficient) {
    // A wide spread can carry a border past the next one, and a negative length could not be
    // converted to size_t.
    const float length = scale * static_cast<float>(std::max(borders[i + 1] - borders[i], 0));
    return Diffuser{DelayLine(static_cast<size_t>(length)), coefficient};
  };
  core.input_diffuser = diffuser(0, 0.75f);
  core.output_diffusers = {diffuser(1, 0.75f), diffuser(2, 0.625f), diffuser(3, 0.625f)};
}

float AlternatingSum(const PerLine& x) { return x[0] - x[1] + x[2] - x[3]; }

/// An orthogonal matrix: it spreads each line over all, and adds no energy.
PerLine MixLines(const PerLine& d) {
  // The halving keeps the energy: an echo of 1 in the first line alone becomes 0.5, 0.5, -0.5 and
  // 0.5, whose squares add up to 1.
  return {(d[0] + d[1] - d[2] - d[3]) / 2, (d[0] - d[1] - d[2] + d[3]) / 2, (-d[0] + d[1] - d[2] + d[3]) / 2,
          (d[0] + d[1] + d[2] + d[3]) / 2};
}

float Reverberate(ReverbCore& core, float sample) {
  PerLine early, tail;
  for (int i = 0; i < kLines; ++i) {
    // All four lines are read before any is written, since what each one takes in is mixed from
    // all of them.
    FeedbackLine& line = core.lines[i];
    early[i] = core.taps[i].gain * core.tap_line.Read(core.taps[i].delay);
    tail[i] = line.damper.Process(line.gain * line.line.Read(line.length));
  }
  core.tap_line.Push(core.input_diffuser.Process(core.input_damper.Process(sample)));
  const PerLine mixed = MixLines(tail);
  for (int i = 0; i < kLines; ++i) core.lines[i].line.Push(early[i] + mixed[i]);

  float wet =
      core.tail_level * AlternatingSum(tail) + core.early_level * AlternatingSum(early) + core.early_level * sample;
  for (Diffuser& diffuser : core.output_diffusers) wet = diffuser.Process(wet);
  return wet;
}

}  // namespace

ReverbCore* rvb_create(int sample_rate_hz, const ReverbSettings& settings) {
  auto* const core = IsEffectRate(sample_rate_hz) ? new (std::nothrow) ReverbCore : nullptr;
  if (!core) return nullptr;
  core->rate_hz = static_cast<float>(sample_rate_hz);
  core->max_room_size = settings.max_room_size;
  // The decay has to be known before the lines and taps get their gains, and the diffusers further
  // down need the line lengths.
  core->decay_per_sample = std::pow(kMinus60Db, 1.0 / std::trunc(core->rate_hz * settings.reverb_time_s));
  rvb_set_damping(*core, settings.damping);
  rvb_set_input_bandwidth(*core, settings.input_bandwidth);
  rvb_set_early_level(*core, settings.early_level);
  rvb_set_tail_level(*core, settings.tail_level);

  constexpr size_t kSpareSamples = 1000;
  // The spare leaves room for rounding up: 600 m at 48000 Hz come to 84705 samples, in lines of
  // 85705.
  const auto capacity = static_cast<size_t>(core->rate_hz * settings.max_room_size / kSoundSpeed) + kSpareSamples;
  for (FeedbackLine& line : core->lines) line.line = DelayLine(capacity);

  const float longest_echo = core->rate_hz * settings.room_size / kSoundSpeed;
  SetLineLengths(*core, longest_echo);
  CreateDiffusers(*core, settings.spread);
  for (int i = 0; i < kLines; ++i) SetTap(*core, i, static_cast<int>(longest_echo * kTapShares[i] + kFirstTap));
  return core;
}

void rvb_free(ReverbCore* core) { delete core; }

void rvb_flush(ReverbCore& core) {
  core.input_damper.state = 0;
  core.input_diffuser.line.Clear();
  core.tap_line.Clear();
  for (FeedbackLine& line : core.lines) {
    line.line.Clear();
    line.damper.state = 0;
  }
  for (Diffuser& diffuser : core.output_diffusers) diffuser.line.Clear();
}

void rvb_process(ReverbCore& core, int16_t* samples, int count, float dry_factor) {
  const vozerididozirar::ScopedFlushToZero dying_tails_stay_fast;
  for (int i = 0; i < count; ++i) {
    const float dry = samples[i];
    const float out = Reverberate(core, dry) + dry * dry_factor;
    // Settings outside their sense make the network run away, in the end to NaN.
    samples[i] = std::isnan(out) ? int16_t{0} : static_cast<int16_t>(std::clamp(out, -32768.0f, 32767.0f));
  }
}

void rvb_set_room_size(ReverbCore& core, float size) {
  // Keeps the longest tap inside its line of 44000 samples. At 48000 Hz this allows 760 m, so the
  // default limit of 600 m takes hold first.
  const float largest_for_taps = (kTapSamples - kFirstTap - 1) / (kTapShares[0] * core.rate_hz * kSecondsPerMetre);
  // NaN fails the comparison as well, and ends up as 1 m.
  size = size > 1 ? std::min({size, core.max_room_size, largest_for_taps}) : 1;
  const float longest_echo = core.rate_hz * size * kSecondsPerMetre;
  SetLineLengths(core, longest_echo);
  for (int i = 0; i < kLines; ++i) {
    SetTap(core, i, kFirstTap + static_cast<int>(std::lrint(longest_echo * kTapShares[i])));
  }
}

void rvb_set_reverb_time(ReverbCore& core, float seconds) {
  if (!(seconds >= 0)) return;
  // Zero seconds must not become a divisor. A decay of 0 makes the line gains 0, so nothing
  // circulates. The taps keep their gains until the next change of room size.
  core.decay_per_sample = seconds > 0 ? std::pow(kMinus60Db, 1.0 / (core.rate_hz * seconds)) : 0;
  SetLineGains(core);
}

void rvb_set_damping(ReverbCore& core, float damping) {
  for (FeedbackLine& line : core.lines) line.damper.coefficient = damping;
}

// The damper counts the other way round: a bandwidth of 1 makes its coefficient 0.
void rvb_set_input_bandwidth(ReverbCore& core, float bandwidth) { core.input_damper.coefficient = 1 - bandwidth; }

void rvb_set_early_level(ReverbCore& core, float factor) { core.early_level = factor; }

void rvb_set_tail_level(ReverbCore& core, float factor) { core.tail_level = factor; }

}  // namespace varadid
