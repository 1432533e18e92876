#include <utility>
#include <vector>

#include "module_fixture.h"
#include "processing/audio_buffer.h"
#include "support/high_pass_reference.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

/// The same section in double precision.
Pcm ExactBiquad(Pcm signal, double b0, double minus_a1, double minus_a2) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int16_t& sample : signal) {
    const double y = (b0 * (sample - 2 * x1 + x2) + minus_a1 * y1 + minus_a2 * y2) / 4096;
    x2 = std::exchange(x1, sample);
    y2 = std::exchange(y1, y);
    sample = ToSample(y);
  }
  return signal;
}

TEST(HighPassFilter, StaysWithinOneStepOfAnExactBiquadEvenWhenClipped) {
  const struct {
    int rate_hz;
    double b0, minus_a1, minus_a2;
  } kFilters[] = {{8000, 3798, 7807, -3733}, {16000, 4012, 8002, -3913}};
  for (const auto& [rate_hz, b0, minus_a1, minus_a2] : kFilters) {
    for (const Pcm& input : {WhiteNoise(rate_hz), Sine(50, rate_hz), Square(100, rate_hz), Pcm(rate_hz, 32767)}) {
      const Module module = NewModule();
      module->GetHighPassFilter()->SetEnabled(true);
      const Pcm output = Process(*module, input, rate_hz);
      const Pcm exact = ExactBiquad(input, b0, minus_a1, minus_a2);
      for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(output[i], exact[i], 1) << rate_hz << " Hz, sample " << i;
    }
  }
}

/// Speech, a rumble, a full-scale square that clips and a held full-scale level, one after the other.
Pcm Rumbly(int rate_hz, uint64_t seed) {
  Pcm input;
  for (const Pcm& part : {Add(Speech(rate_hz, 0.8), Sine(40, rate_hz, 0.8, 6000)), Square(90, rate_hz, 0.3),
                          Pcm(rate_hz / 5, -32768), WhiteNoise(rate_hz, 0.4, 9000, seed), Silence(rate_hz, 0.2)}) {
    input = Concat(input, part);
  }
  return input;
}

/// The module, stereo and at every processing rate, against the model run on the low band of each channel; the upper
/// band passes untouched. Every rate change in between starts the history afresh.
TEST(HighPassFilter, FollowsItsArithmeticToTheBit) {
  const Module module = NewModule();
  module->GetHighPassFilter()->SetEnabled(true);
  for (int rate_hz : {16000, 8000, 32000, 16000}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz");
    const size_t frames = rate_hz / 100;
    const Pcm input = Interleave(Rumbly(rate_hz, 1), Scale(Rumbly(rate_hz, 2), -0.7));
    const Pcm output = Process(*module, input, rate_hz, 2);

    // The same split and merge as the module's, with the model on band 0.
    std::vector<reference::HighPass> models(2, reference::HighPass(rate_hz == 8000));
    AudioBuffer buffer(frames, 2, frames, 2, frames);
    for (size_t start = 0; start + 2 * frames <= input.size(); start += 2 * frames) {
      AudioFrame frame = FrameAt(input, start, rate_hz, 2);
      buffer.LoadFrame(&frame);
      if (buffer.band_count() > 1) buffer.SplitBands();
      for (int channel = 0; channel < 2; ++channel) {
        models[channel].Filter(buffer.Int16BandsOfChannel(channel)[0], buffer.frames_per_band());
      }
      if (buffer.band_count() > 1) buffer.MergeBands();
      buffer.StoreFrame(&frame, true);
      ASSERT_TRUE(std::equal(frame.samples, frame.samples + 2 * frames, &output[start]))
          << "frame " << start / (2 * frames);
    }
  }
}

}  // namespace
}  // namespace vozerididozirar
