/*
 * Feeds tones, noise, clicks and speech through the voice effects and checks pitch, level, delay,
 * decay and accepted formats in what comes out. Some tests compare against a fresh instance or a
 * bare SoundTouch object driven with the same calls. Effects keep audio and settings between
 * calls, so the order of SetParam, Process and Reset within a test is part of what it checks. The
 * last test repeats some of this through CAudioDspProcessor, which holds the effects behind one
 * interface.
 */
#include <gtest/gtest.h>
#include <soundtouch/SoundTouch.h>

#include <cmath>

#include "effects/compressor_core.h"
#include "effects/dsp_processor.h"
#include "support/measures.h"
#include "support/speech.h"

namespace varadid {
namespace {

using namespace test;

// Takes ownership of the raw pointer a factory returns. Effects start disabled, so without this
// step a test would measure untouched input.
template <typename Effect>
std::unique_ptr<Effect> Enabled(Effect* effect) {
  effect->SetEnable(true);
  return std::unique_ptr<Effect>(effect);
}

/// In one call, counting the samples of all channels.
Pcm Through(auto& effect, Pcm pcm, int rate_hz, int channels = 1) {
  // Works on its own copy, so the caller can compare input and output. The result of Process is
  // dropped and the length stays, so samples the effect did not write remain as they came.
  // Compressor and equalizer count per channel, so with several channels they need a direct call
  // to Process.
  effect.Process(pcm.data(), static_cast<int>(pcm.size()), rate_hz, channels, 16);
  return pcm;
}

// One full-scale sample followed by silence, so that whatever comes later in the output is the
// effect's own response.
Pcm Click(int rate_hz, double seconds) {
  Pcm pcm = Silence(rate_hz, seconds);
  pcm[0] = 32767;
  return pcm;
}

// The search starts at index 1 to pass over the dry click at 0, and stops at the first sample that
// is not zero. Without an echo the result is the size of the view, which must not be empty.
size_t FirstEcho(PcmView click_response) {
  return std::find_if(click_response.begin() + 1, click_response.end(), std::identity()) - click_response.begin();
}

TEST(Effects, StartDisabledAndSurviveAnyFormat) {
  for (const int type : {1, 3, 9, -1}) EXPECT_EQ(CreateDspByType(type), nullptr);
  for (const int type : {0, 2, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(type);
    IDSP* effect = CreateDspByType(type);
    const Pcm noise = WhiteNoise(44100, 0.02);
    EXPECT_EQ(Through(*effect, noise, 44100), noise);
    // While disabled the voice changer hands every sample back as it came, and every other effect answers 0.
    Pcm untouched = noise;
    const int count = static_cast<int>(untouched.size());
    EXPECT_EQ(effect->Process(untouched.data(), count, 44100, 1, 16), type == kDspVoiceChanger ? count : 0);
    effect->SetEnable(true);
    effect->Reset();
    for (const int rate_hz : {0, -1, 50, 22050, 48000, INT32_MAX}) {
      for (const int channels : {0, -1, 1, 2, 3, 1000}) {
        // Holds 100 samples for every channel, 100000 for 1000 channels, so a count of 100 stays
        // inside the buffer whether an effect reads it per channel or over all channels.
        Pcm block = WhiteNoise(1000, 0.1 * std::max(channels, 1));
        effect->Process(block.data(), 100, rate_hz, channels, 16);
        effect->Reset();
      }
    }
    effect->Destroy();
  }
}

TEST(Effects, WorkOnlyInTheFormatsTheyServe) {
  struct Case {
    int type, rate_hz, channels;
    bool served;
  };
  // Rows set a limit against the first value beyond it, as 1000 against 999 Hz or 255 against 256
  // channels, so a limit that moves by one fails.
  const Case cases[] = {
      {kDspCompressor, 1000, 1, true},    {kDspCompressor, 999, 1, false},     {kDspCompressor, 384000, 1, true},
      {kDspCompressor, 384001, 1, false}, {kDspCompressor, 8000, 255, true},   {kDspCompressor, 8000, 256, false},
      {kDspReverbEx, 1000, 2, true},      {kDspReverbEx, 999, 2, false},       {kDspReverbEx, 384000, 1, true},
      {kDspReverbEx, 384001, 1, false},   {kDspReverb, 1000, 1, true},         {kDspReverb, 999, 1, false},
      {kDspReverb, 384000, 1, true},      {kDspReverb, 384001, 1, false},      {kDspEqualizer, 8000, 8, true},
      {kDspEqualizer, 8000, 9, false},    {kDspVoiceChanger, 192000, 1, true}, {kDspVoiceChanger, 192001, 1, false},
      {kDspVoiceChanger, 999, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.rate_hz << " Hz, " << c.channels << " channels");
    const std::unique_ptr<IDSP> effect(CreateDspByType(c.type));
    effect->SetEnable(true);
    // The equalizer gets a band to raise, so that a served block differs from its input.
    if (c.type == kDspEqualizer) static_cast<IEqualizer*>(effect.get())->SetBandGain(3, 6);
    // A tenth of a second, of which the pitch shifter keeps some; counted as each effect counts.
    const int frames = c.rate_hz / 10;
    const Pcm input = WhiteNoise(c.rate_hz, 0.1 * c.channels, 3000, 3);
    Pcm output = input;
    // These two take frames, the others samples of all channels. At 8000 Hz and 255 channels the
    // compressor is told 800, though the buffer holds 204000 samples.
    const bool per_channel = c.type == kDspCompressor || c.type == kDspEqualizer;
    const int result =
        effect->Process(output.data(), per_channel ? frames : frames * c.channels, c.rate_hz, c.channels, 16);
    // Works both ways: a served format must change the block, and one that is not served must
    // leave every sample alone.
    EXPECT_EQ(output != input, c.served);
    if (c.type == kDspReverb) {
      EXPECT_EQ(result, c.served ? frames : -1);
      if (c.served) {
        EXPECT_EQ(effect->Process(output.data(), 0, c.rate_hz, c.channels, 16), 0) << "an empty block";
      }
    }
  }
}

TEST(VoiceChanger, ShiftsThePitchAndKeepsTheLength) {
  // Twelve semitones double the frequency; seven down give 440 * 2^(-7/12), about 293.7 Hz.
  for (const auto& [semitones, expected_hz] : {std::pair{12.0f, 880.0}, {0.0f, 440.0}, {-7.0f, 293.7}}) {
    const auto changer = Enabled(CreateVoiceChanger());
    changer->SetSemitone(semitones);
    const Pcm tone = Duplicate(Sine(440, 44100));
    Pcm shifted;
    // 882 samples are 10 ms of stereo. The loop ends only if the steps land exactly on the end,
    // which they do: 88200 samples make 100 blocks.
    for (auto at = tone.begin(); at != tone.end(); at += 882) {
      Pcm block(at, at + 882);
      // The changer may return fewer samples than it was given while it fills up, so each block is
      // cut to the returned count before it is joined on.
      block.resize(changer->Process(block.data(), 882, 44100, 2, 16));
      shifted = Concat(shifted, block);
    }
    EXPECT_NEAR(DominantFrequency(Channel(shifted, 1), 44100), expected_hz, 3);
    EXPECT_GT(shifted.size(), 0.85 * tone.size());
    EXPECT_EQ(changer->Process(Pcm(882).data(), 0, 44100, 2, 16), 882) << "a count of 0 drains one block";
  }
}

TEST(VoiceChanger, DrivesTheLibraryAsDocumented) {
  for (const auto& [rate_hz, channels, semitones] : {std::tuple{44100, 2, 5.0f}, {16000, 1, -3.5f}}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << channels << " channels, " << semitones);
    const Pcm mono = Speech(rate_hz, 1.5);
    const Pcm input = channels == 1 ? mono : Interleave(mono, Scale(Delay(mono, 17), -0.5));
    const auto changer = Enabled(CreateVoiceChanger());
    changer->SetSemitone(semitones);
    // Lives across all blocks like the changer's own state, while the settings below are applied
    // again before each block.
    soundtouch::SoundTouch library;
    const int block = rate_hz / 100 * channels;
    // Blocks of speech, then one call that drains what the library holds.
    for (size_t at = 0; at <= input.size(); at += block) {
      const bool drain = at + block > input.size();
      Pcm got = drain ? Pcm(block) : Pcm(input.begin() + at, input.begin() + at + block);
      Pcm expected = got;
      got.resize(changer->Process(got.data(), drain ? 0 : block, rate_hz, channels, 16));

      library.setSampleRate(rate_hz);
      library.setChannels(channels);
      library.setTempo(1.0);
      library.setRate(1.0);
      library.setPitchSemiTones(static_cast<double>(semitones));
      library.setSetting(SETTING_SEQUENCE_MS, 40);
      library.setSetting(SETTING_SEEKWINDOW_MS, 15);
      library.setSetting(SETTING_OVERLAP_MS, 8);
      drain ? library.flush() : library.putSamples(expected.data(), block / channels);
      // The library counts frames, hence the factor of channels. It has copied the input by now,
      // so the same buffer can take the output; what exceeds one block waits inside for the next
      // call.
      expected.resize(channels * library.receiveSamples(expected.data(), block / channels));
      ASSERT_EQ(got, expected) << "block at " << at;
    }
  }
}

TEST(Effects, AChangeOfChannelsDoesNotReplayWhatWasHeld) {
  for (const int type : {kDspVoiceChanger, kDspAccelerate}) {
    const auto effect = Enabled(CreateDspByType(type));
    for (const int channels : {2, 8, 16}) {
      // Twenty mono blocks, 0.2 s of noise, fill the effect again before each change. The silence
      // that follows in another channel count must then come out as exact zeros.
      for (int block = 0; block < 20; ++block) Through(*effect, WhiteNoise(48000, 0.01), 48000);
      EXPECT_EQ(Peak(Through(*effect, Pcm(9600 * channels), 48000, channels)), 0) << type;
    }
  }
}

TEST(PlainReverb, DiesAwayInItsReverbTime) {
  for (const float time_s : {0.8f, 2.0f}) {
    const auto reverb = Enabled(CreateReverb());
    reverb->SetParam(20, time_s, 0.001f, 1, 0, -6, -6);
    const Pcm wet = Through(*reverb, Concat(WhiteNoise(44100, 0.5, 6000), Silence(44100, 2)), 44100);
    // The slope, from where the early reflections have passed.
    const auto level_db = [&](double after_s) { return Db(Rms(Between(wet, 44100, 0.75 + after_s, 0.85 + after_s))); };
    // Reverb time is the time for a fall of 60 dB. The level is taken twice, half that time apart:
    // for 2 s, a drop of 30 dB over 1 s gives 1 * 60 / 30 = 2.
    const double measured_s = time_s / 2 * 60 / (level_db(0) - level_db(time_s / 2));
    EXPECT_NEAR(measured_s, time_s, 0.15 * time_s);

    // Fresh noise fills the reverb once more, so that the silence after the reset would reveal a
    // tail left behind.
    Through(*reverb, WhiteNoise(44100, 0.2), 44100);
    reverb->Reset();
    EXPECT_EQ(Peak(Through(*reverb, Silence(44100, 0.3), 44100)), 0);
  }
}

TEST(PlainReverb, WithoutAReverbTimeKeepsNoTail) {
  const auto reverb = Enabled(CreateReverb());
  reverb->SetParam(20, 1, 0.001f, 1, 0, -6, -6);
  Through(*reverb, Silence(44100, 0.01), 44100);
  // A time of 0 is applied only after another. What rings on then is the output diffusers, which die by themselves,
  // at about 90 dB a second.
  reverb->SetParam(20, 0, 0.001f, 1, 0, -6, -6);
  const Pcm wet = Through(*reverb, Concat(WhiteNoise(44100, 0.5, 6000), Silence(44100, 1.5)), 44100);
  // The input is silent from 0.5 s on, so this level is all reverb and shows that the diffusers
  // were sounding. By 1.75 s they have fallen some 112 dB, below one step of a 16-bit sample.
  EXPECT_GT(Rms(Between(wet, 44100, 0.5, 0.52)), 1000);
  EXPECT_EQ(Peak(Between(wet, 44100, 1.75)), 0);
}

TEST(PlainReverb, StaysSoundUnderWildSettings) {
  const auto reverb = Enabled(CreateReverb());
  reverb->SetParam(1e9f, -1, 0, 0, 0, 0, 0);
  const Pcm wet = Through(*reverb, Click(192000, 3), 192000);
  EXPECT_LT(Peak(Between(wet, 192000, 2)), 2000) << "a negative time would make the tail grow";

  // A dry level of 40 dB is a gain of 100, so a full-scale square returns unchanged only if it is
  // clipped. The NaN room and time must not spread into the samples.
  reverb->SetParam(NAN, NAN, 0, 0, 40, -100, -100);
  EXPECT_EQ(Through(*reverb, Square(100, 192000, 0.02), 192000), Square(100, 192000, 0.02)) << "clipped, not wrapped";
}

TEST(PresetReverb, AnswersAfterItsPreDelayAndShortestComb) {
  const auto reverb = Enabled(CreateReverbEx());
  reverb->SetPreset(9);
  reverb->SetPreset(10);
  const Pcm wet = Through(*reverb, Click(44100, 0.2), 44100);
  // The wet sound comes later, so the first sample is the dry click alone at -1 dB: 32767 *
  // 0.8913, cut to 29203.
  EXPECT_EQ(wet[0], static_cast<int16_t>(32767 * std::pow(10, -1 / 20.0)));
  EXPECT_EQ(FirstEcho(wet), 441 + 865);

  reverb->SetExParam(100, 100, 50, 50, 100, 100, 0, 0, 0);
  // The second call asks for a pre-delay of 250 ms, above the limit of 200, and must change
  // nothing. The first call's 100 ms, 4410 samples, are what the echo shows after the reset.
  reverb->SetExParam(100, 250, 50, 50, 100, 100, 0, 0, 0);
  reverb->Reset();
  EXPECT_EQ(FirstEcho(Through(*reverb, Click(44100, 0.2), 44100)), 4410 + 1116);

  const Pcm narrow = Through(*reverb, Duplicate(Click(44100, 0.2)), 44100, 2);
  EXPECT_EQ(FirstEcho(Channel(narrow, 1)), 4410 + 1116) << "the settings outlast a change of format";
  // A stereo width of 0 makes both channels the same.
  EXPECT_EQ(Channel(narrow, 0), Channel(narrow, 1));
}

TEST(PresetReverb, TakesSettingsOnlyWithinTheirRanges) {
  // Room size, pre-delay, reverberance, damping, low and high tone, wet and dry gain and stereo width.
  using Settings = std::array<double, 9>;
  constexpr Settings kSome = {50, 30, 50, 50, 50, 50, -6, -3, 50};
  // Gives the click response after a series of settings. The silent block comes first so that the
  // settings meet a reverb already running at this format, and the reset brings the filters up to
  // date with them.
  const auto heard = [](const std::vector<Settings>& settings) {
    const auto reverb = Enabled(CreateReverbEx());
    Through(*reverb, Silence(16000, 0.01), 16000, 2);
    for (const Settings& s : settings) reverb->SetExParam(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    reverb->Reset();
    return Through(*reverb, Duplicate(Click(16000, 0.3)), 16000, 2);
  };
  const Pcm before = heard({kSome});
  const struct {
    size_t index;
    double value;
    bool taken;
  } cases[] = {{0, 0, true},     {0, 100, true},    {0, 100.5, false}, {0, -0.5, false},  {1, 0, true},
               {1, 200, true},   {1, 200.5, false}, {1, -0.5, false},  {2, 100, true},    {2, 100.5, false},
               {3, 0, true},     {3, -0.5, false},  {4, 100, true},    {4, 100.5, false}, {5, 0, true},
               {5, -0.5, false}, {6, -20, true},    {6, 10, true},     {6, 10.5, false},  {6, -20.5, false},
               {7, -20, true},   {7, 10.5, false},  {8, 100, true},    {8, 100.5, false}, {8, -0.5, false}};
  // Each case alters one value of kSome. A refused call must leave all nine settings as they were,
  // so the response then equals the one before to the sample.
  for (const auto& c : cases) {
    Settings changed = kSome;
    changed[c.index] = c.value;
    EXPECT_EQ(heard({kSome, changed}) != before, c.taken) << "setting " << c.index << " at " << c.value;
  }
}

TEST(PresetReverb, TakesWholeChunksAndKeepsTheChannelsApart) {
  const auto reverb = Enabled(CreateReverbEx());
  reverb->SetPreset(8);  // Dry at -20 dB, and nothing wet for 37 ms.
  const Pcm out = Through(*reverb, Interleave(Pcm(700, 10005), Pcm(700, 0)), 22050, 2);
  // A chunk is 10 ms, 220 frames here, so 700 frames hold three chunks and 40 frames over. The 660
  // come out at a tenth, 1000.5 cut to 1000; the rest stays at 10005.
  EXPECT_EQ(Channel(out, 0), Concat(Pcm(660, 1000), Pcm(40, 10005)));
  EXPECT_EQ(Peak(Channel(out, 1)), 0);

  const Pcm wide = Through(*reverb, Duplicate(Click(44100, 1)), 44100, 2);
  // Both channels get the same click, so a lower correlation comes from the reverb. The first
  // sample is skipped because the dry click is alike in both.
  EXPECT_LT(Correlation(PcmView(Channel(wide, 0)).subspan(1), PcmView(Channel(wide, 1)).subspan(1)), 0.9);

  const Pcm three = WhiteNoise(44100, 0.03);
  EXPECT_EQ(Through(*reverb, three, 44100, 3), three) << "only mono or stereo";
}

TEST(Compressor, DelaysWhatIsQuietAndTurnsDownWhatIsLoud) {
  const Pcm quiet = Sine(1000, 44100, 1, 3277);
  for (const auto& [frequency_hz, gain_db] : {std::pair{100, -2.8}, {1000, -6.8}, {8000, -8.5}}) {
    const auto compressor = Enabled(CreateCompressor());
    const Pcm loud = Sine(frequency_hz, 44100, 1, 32767);
    Pcm stereo = Interleave(quiet, loud);
    compressor->Process(stereo.data(), 44100, 44100, 2, 16);
    // The quiet channel is only delayed, by 132 samples or about 3 ms, even though the loud one
    // beside it is being turned down.
    EXPECT_EQ(Channel(stereo, 0), Delay(quiet, 132));
    // Measured from half a second on, when the gain has settled.
    EXPECT_NEAR(GainDb(loud, Between(Channel(stereo, 1), 44100, 0.5)), gain_db, 0.3) << frequency_hz;
  }
}

TEST(Compressor, StartsAfreshOnResetAndOnANewFormat) {
  const Pcm loud = Sine(1000, 44100, 0.2, 32767);
  const auto through = [&](ICompressor& compressor, int rate_hz, int channels) {
    Pcm out = Duplicate(loud, channels);
    compressor.Process(out.data(), static_cast<int>(loud.size()), rate_hz, channels, 16);
    return out;
  };
  struct Step {
    int rate_hz, channels;
    bool reset, afresh;
  };
  // The last row changes nothing and does not reset, so its output must differ from a fresh
  // compressor's. That proves there was state to forget in the other three.
  for (const Step& step :
       {Step{44100, 1, false, true}, {48000, 2, false, true}, {44100, 2, true, true}, {44100, 2, false, false}}) {
    const auto compressor = Enabled(CreateCompressor());
    through(*compressor, 44100, 2);  // A gain and a delay line to forget.
    if (step.reset) compressor->Reset();
    const Pcm out = through(*compressor, step.rate_hz, step.channels);
    EXPECT_EQ(out == through(*Enabled(CreateCompressor()), step.rate_hz, step.channels), step.afresh)
        << step.rate_hz << " Hz, " << step.channels << " channels" << (step.reset ? ", reset" : "");
  }
}

TEST(Compressor, ItsCurveFollowsTheSettings) {
  // Both sides are fixed point with 16 fraction bits: 0 dB gives 65536, and -40 dB about 655.
  for (const int db : {-40, -12, -1, 0, 6, 20}) EXPECT_NEAR(Db(cmp_db_to_gain(db << 16) / 65536.0), db, 0.02);

  // A limiter at -12 dB with make-up gain: from the threshold on, every level comes out just below full scale.
  CompressorState state;
  cmp_init(state, {.sampleRate = 48000,
                   .thresholdDb = -12,
                   .makeupFlag = 1,
                   .ratioIndex = 4,
                   .knee = 0,
                   .releaseMs = 50,
                   .attackMs = 0});
  // Index k stands for a level of k/64 of full scale. 17 is the first above -12 dB, as 16/64 is
  // -12.04 dB.
  for (const int k : {17, 32, 64}) {
    EXPECT_NEAR(Db(k / 64.0 * (state.gains_q24[k] / 0x1p24) * (state.makeup_q24 / 0x1p24)), -0.292, 0.02);
  }
  EXPECT_EQ(state.attack_q24, 1 << 24) << "instant";

  // Above a hard knee, what a level exceeds the threshold by comes out divided by the ratio.
  for (const auto& [index, ratio] : {std::pair{0, 2}, {1, 4}, {2, 6}, {3, 10}}) {
    cmp_init(state, {.sampleRate = 48000,
                     .thresholdDb = -12,
                     .makeupFlag = 0,
                     .ratioIndex = index,
                     .knee = 0,
                     .releaseMs = 50,
                     .attackMs = 5});
    for (const int k : {32, 64}) {
      // At level 64, 0 dB, the excess is 12 dB; a ratio of 4 leaves 3 of it, so -9 dB comes out.
      EXPECT_NEAR(Db(k / 64.0 * (state.gains_q24[k] / 0x1p24)), -12 + (Db(k / 64.0) + 12) / ratio, 0.02)
          << ratio << ":1, level " << k;
    }
  }

  // The smoothing steps: 1152 parts of the sample period in whole 2^-24, over the time; from one millisecond on.
  for (const auto& [rate_hz, attack_ms, release_ms] : {std::tuple{44100, 1, 200}, {44100, 5, 1}, {8000, 2, 3000}}) {
    cmp_init(state, {.sampleRate = rate_hz,
                     .thresholdDb = -12,
                     .makeupFlag = 0,
                     .ratioIndex = 2,
                     .knee = 1,
                     .releaseMs = release_ms,
                     .attackMs = attack_ms});
    // The order of the whole-number divisions matters for an exact match: at 44100 Hz and 5 ms,
    // 16777216 / 44100 is cut to 380, times 1152 is 437760, and a fifth of that is 87552.
    const auto step_q24 = [&](int ms) { return (16777216 / rate_hz) * 1152 / ms; };
    EXPECT_EQ(std::pair(state.attack_q24, state.release_q24), std::pair(step_q24(attack_ms), step_q24(release_ms)))
        << rate_hz << " Hz, " << attack_ms << " and " << release_ms << " ms";
  }
}

TEST(DspProcessor, KeepsOneReverbAndThePendingSettings) {
  CAudioDspProcessor dsp;
  const Pcm click = Click(44100, 0.1);
  // False means that no such effect is running yet.
  EXPECT_FALSE(dsp.SetReverbPreset(9));
  EXPECT_FALSE(dsp.SetReverbParam(20, 1, 0, 1, 0, -6, -6));
  dsp.SetReverbExEnable(true);
  // The preset reverb is already on, so this call must not swap it for the plain one; the echo
  // time below is the preset reverb's.
  dsp.SetReverbEnable(true);
  EXPECT_TRUE(dsp.IsReverbEnabled());
  EXPECT_EQ(FirstEcho(Through(dsp, click, 44100)), 441 + 865);
  // The preset reverb takes a new preset at once, and has no use for the plain reverb's settings.
  EXPECT_TRUE(dsp.SetReverbPreset(8));
  EXPECT_TRUE(dsp.SetReverbParam(1, 1, 1, 1, 40, 40, 40));
  // Needed before the comparison: it clears the first click's tail and lets the filters follow
  // preset 8, as in the fresh reverb.
  dsp.Reset();
  const auto cathedral = Enabled(CreateReverbEx());
  cathedral->SetPreset(8);
  EXPECT_EQ(Through(dsp, click, 44100), Through(*cathedral, click, 44100));
  // True says that a preset reverb was there to receive the call, not that it took the values: a
  // pre-delay of 250 ms is out of its range.
  EXPECT_TRUE(dsp.SetReverbExParam(100, 250, 50, 50, 100, 100, 0, 0, 0));
  // Switches off the reverb in use, although that one was enabled through SetReverbExEnable.
  dsp.SetReverbEnable(false);
  EXPECT_FALSE(dsp.IsReverbEnabled());
  EXPECT_FALSE(dsp.SetReverbExParam(1, 1, 1, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(Through(dsp, click, 44100), click);

  // Refused for now but remembered: once the voice changer is enabled, 440 Hz comes out at 880
  // without another call.
  EXPECT_FALSE(dsp.SetSemitone(12));
  dsp.SetVoiceChangerEnable(true);
  EXPECT_TRUE(dsp.IsVoiceChangerEnabled());
  EXPECT_NEAR(DominantFrequency(Through(dsp, Sine(440, 44100), 44100), 44100), 880, 3);
  EXPECT_TRUE(dsp.SetSemitone(-12));
  // Drops what the changer still holds of the raised tone, which would otherwise mix into the
  // measurement at 220 Hz.
  dsp.Reset();
  EXPECT_NEAR(DominantFrequency(Through(dsp, Sine(440, 44100), 44100), 44100), 220, 3);
  dsp.SetVoiceChangerEnable(false);
  EXPECT_FALSE(dsp.IsVoiceChangerEnabled());
  EXPECT_EQ(Through(dsp, click, 44100), click);
}

}  // namespace
}  // namespace varadid
