/*
 * Mixes tiny blocks whose sums can be checked by hand. A test takes frames from the mixer, fills
 * them and then asks for the mix, which uses them up, so frames have to be offered anew for each
 * block. Low rates such as 200 Hz make a 10 ms block just two samples per channel.
 */
#include "mixing/frame_mixer.h"

#include <gtest/gtest.h>

#include "support/signals.h"

namespace varadid {
namespace {

using test::Pcm;
using vozerididozirar::AudioFrame;

AudioFrame* Offer(CAudioFrameMixer& mixer, const Pcm& samples, int channels) {
  AudioFrame* frame = mixer.GetFrame();
  // Assign takes the length per channel, so four samples in two channels are two frames.
  frame->Assign(samples.data(), static_cast<int>(samples.size()) / channels, frame->sampleRateHz, channels);
  return frame;
}

/// Empty when there was nothing to mix.
Pcm Mix(CAudioFrameMixer& mixer) {
  AudioFrame output;
  if (!mixer.Mix(&output)) return {};
  return {output.samples, output.samples + output.SampleCount()};
}

TEST(FrameMixer, BringsFramesToItsChannelCountOnlyWhenThereAreSeveral) {
  CAudioFrameMixer stereo(200, 2, 2);
  Offer(stereo, {1, 2}, 1);
  EXPECT_EQ(Mix(stereo), (Pcm{1, 2}));
  Offer(stereo, {1, 2}, 1);
  Offer(stereo, {10, 20, 30, 40}, 2);
  // The mono samples go to both channels: 1 + 10, 1 + 20, 2 + 30 and 2 + 40.
  EXPECT_EQ(Mix(stereo), (Pcm{11, 21, 32, 42}));

  CAudioFrameMixer mono(200, 2, 1);
  Offer(mono, {1, 2}, 1);
  Offer(mono, {10, 20, 30, 40}, 2);
  // Stereo is averaged before it is added: 1 + (10 + 20) / 2 = 16 and 2 + (30 + 40) / 2 = 37.
  EXPECT_EQ(Mix(mono), (Pcm{16, 37}));
}

TEST(FrameMixer, LeavesOutReleasedFramesAndCarriesNoAudioOver) {
  CAudioFrameMixer mixer(100, 1, 2);
  AudioFrame* released = Offer(mixer, {1, 1}, 2);
  Offer(mixer, {10, 10}, 2);
  Offer(mixer, {100, 100}, 2);
  AudioFrame stranger;
  for (AudioFrame* frame : {released, released, &stranger}) mixer.ReleaseFrame(frame);
  EXPECT_EQ(Mix(mixer), (Pcm{110, 110}));
  EXPECT_EQ(Mix(mixer), Pcm());

  // Four is one more than were taken before, so a frame that is handed out again must not bring
  // back its 10 or 100.
  for (int i = 0; i < 4; ++i) mixer.GetFrame();
  EXPECT_EQ(Mix(mixer), (Pcm{0, 0}));
}

TEST(FrameMixer, CarriesItsGainFromBlockToBlock) {
  CAudioFrameMixer mixer(200, 2, 1);
  // The overload lowers the gain by 1/32 a block, and the 3200 shows it: 31/32 gives 3100, 30/32
  // gives 3000 and 29/32 gives 2900.
  for (int16_t quiet : {3100, 3000, 2900}) {
    Offer(mixer, {32767, 3200}, 1);
    Offer(mixer, {32767, 0}, 1);
    EXPECT_EQ(Mix(mixer), (Pcm{32767, quiet}));
  }
}

TEST(FrameMixer, SaysWhenItMustBeRebuilt) {
  const CAudioFrameMixer mixer(48000, 480, 2);
  EXPECT_FALSE(mixer.IsFormatChanged(48000, 2));
  EXPECT_TRUE(mixer.IsFormatChanged(48000, 1));
  EXPECT_TRUE(mixer.IsFormatChanged(44100, 2));
  EXPECT_TRUE(mixer.IsFormatChanged(44100, 1));
}

TEST(FrameMixer, CutsABlockThatNoFrameCanHold) {
  CAudioFrameMixer mixer(384000, 3840, 2);
  mixer.GetFrame();
  mixer.GetFrame();
  EXPECT_EQ(Mix(mixer), Pcm(3840));
}

}  // namespace
}  // namespace varadid
