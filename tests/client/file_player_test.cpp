/*
 * Plays files through a running engine and checks what arrives at the simulated speaker and, where
 * a player feeds back, at a capture sink. The fixture writes the audio to a temporary folder,
 * opens players on it and serves as their listener, counting the ends that they report. A test
 * typically opens, plays, sleeps and then takes the recording; taking empties it, so each check
 * covers only the audio since the last one. Expected audio is computed from the same samples that
 * went into the file, in blocks of 10 ms, which are 441 frames at the engine's 44100 Hz.
 */
#include <list>
#include <optional>

#include "support/engine_fixture.h"
#include "support/files.h"
#include "support/mp3.h"
#include "support/thread.h"

namespace test {
namespace {

using namespace varadid;

class FilePlayer : public EngineFixture, public IAudioFilePlayerNotify {
 protected:
  // In this scenario the speaker runs even without streams, while the microphone waits for a
  // capture stream.
  FilePlayer() { engine_->Start(kFeatureCommon); }

  void OnPlayEnd() override { ++ends_; }

  // A second file of the same name replaces the first, which tests that open "a.wav" repeatedly
  // count on.
  std::string Save(const std::string& name, const std::string& bytes) {
    WriteFile(folder_.File(name), bytes);
    return folder_.File(name);
  }

  Owned<IAudioFilePlayer> Open(const std::string& name, const std::string& bytes) {
    Owned<IAudioFilePlayer> player(engine_->CreateAudioFilePlayer());
    EXPECT_TRUE(player->Open(Save(name, bytes).c_str()));
    // The player keeps a pointer to the fixture, so it must not outlive the test.
    player->SetNotify(this);
    return player;
  }

  // The file is named after the frequency alone: two tones of one frequency in a test would share
  // a file, even at different rates.
  Owned<IAudioFilePlayer> PlayTone(int frequency_hz, int rate_hz = kRateHz) {
    auto player =
        Open(std::to_string(frequency_hz) + ".wav", WavBytes({rate_hz, 1, Sine(frequency_hz, rate_hz, 12, 5000)}));
    player->Play();
    return player;
  }

  // Only silence at the two ends is trimmed; a gap in the middle stays and shows up in a
  // comparison.
  Pcm PlayedStereo(int ms) {
    Sleep(ms);
    return Trimmed(speaker_.TakeRecording().Interleaved16());
  }

  const TempDir folder_;
  // Atomic because players may report their ends from several threads.
  std::atomic<int> ends_ = 0;
};

TEST_F(FilePlayer, AWavFileReachesTheSpeakerSampleExact) {
  using namespace std::string_literals;
  const Pcm ramp = Counter(2 * kRateHz);
  const auto player =
      Open("ramp.WAV", WavBytes({kRateHz, 2, ramp}).insert(36, "LIST\3\0\0\0odd\0"s) + "tail\2\0\0\0xy"s);
  // The player has to step over both extra chunks, the odd-sized one with its padding byte and the
  // one behind the data. Neither may add to the length or to the sound.
  EXPECT_EQ(player->GetTotalPlayLengthMS(), 1000);
  player->Play();
  EXPECT_EQ(PlayedStereo(2000), ramp);
  EXPECT_EQ(ends_, 1);

  // The file has ended, so the seek is what gives Play something to play again.
  EXPECT_EQ(player->Seek(600), 600);
  player->Play();
  Sleep(200);
  player->Pause();
  const Pcm first = PlayedStereo(500);
  player->Resume();
  // 600 ms are 26460 frames at 44100 Hz, two samples each. Joined, the parts before and after the
  // pause must have no sample missing or repeated.
  EXPECT_EQ(Concat(first, PlayedStereo(1000)), Pcm(ramp.begin() + 2 * 26460, ramp.end()));
  EXPECT_EQ(ends_, 2);
}

TEST_F(FilePlayer, AnAdtsFileSoundsAsItsFramesDecode) {
  std::string file, expected;
  const Decoder decoder = OpenDecoder(kAudioCodecAacLc);
  for (const std::string& frame : EncodeAll(*OpenEncoder(kAudioCodecAacLc), Duplicate(Sine(440, kRateHz)))) {
    std::string pcm;
    // One decoder takes all the frames in order, since AAC overlaps each frame with the one
    // before.
    decoder->DecodeToString(BytesOf(frame), frame.size(), pcm);
    file += frame;
    expected += pcm;
  }
  const auto player = Open("tone.aac", file);
  player->Play();
  expected.resize(expected.size() / (441 * 4) * (441 * 4));  // Whole blocks are played.
  EXPECT_EQ(PlayedStereo(2000), Trimmed(ToPcm(expected)));
}

TEST_F(FilePlayer, AnMp3FileWithALargeTagPlaysAndSeeks) {
  using namespace std::string_literals;
  // The last four header bytes give the tag's size, seven bits each: 1 * 16384 + 28 * 128 + 32 =
  // 20000. An MP3 frame begins with set bits too, so a search for frames inside the 0xFF filling
  // would find false ones.
  const std::string tag = "ID3\3\0\0\0\x01\x1C\x20"s + std::string(20000, '\xFF');
  const auto player = Open("two.mp3", tag + EncodeMp3({48000, 1, Concat(Sine(440, 48000, 2), Sine(880, 48000, 2))}));
  // MP3 holds whole frames of 1152 samples, 24 ms at 48000 Hz, so the length is not exact.
  EXPECT_NEAR(player->GetTotalPlayLengthMS(), 4000, 60);
  player->Play();
  EXPECT_GT(FitSine(PlayedNext(), 440, kRateHz).snr_db, 40);
  // 2300 ms lie 300 ms into the second tone, well clear of the change at 2000 ms.
  player->Seek(2300);
  EXPECT_GT(FitSine(PlayedNext(), 880, kRateHz).snr_db, 40);
}

TEST_F(FilePlayer, ConvertsOtherFormatsAndRefusesThoseItCannot) {
  const Owned<IAudioFilePlayer> player(engine_->CreateAudioFilePlayer());
  for (const auto& [rate_hz, channels] : {std::pair{8000, 2}, {11025, 1}, {22050, 2}, {96000, 2}, {192000, 2}}) {
    const Pcm tone = Sine(440, rate_hz, 3, 5000);
    ASSERT_TRUE(
        player->Open(Save("a.wav", WavBytes({rate_hz, channels, channels == 2 ? Duplicate(tone) : tone})).c_str()));
    player->Play();
    // A block is a whole number of frames, which slows 11025 and 22050 Hz down a little.
    const double played_hz = 440.0 * (rate_hz - rate_hz % 100) / rate_hz;
    // At 11025 Hz a block has 110 frames instead of 110.25, so the tone comes out at 440 * 11000 /
    // 11025, about 439 Hz. The level must be kept at each rate.
    EXPECT_NEAR(Amplitude(PlayedNext(), played_hz), 5000, 50) << rate_hz;
    player->Stop();
  }
  // Each has one impossible value: a rate too low, too many channels, a rate too high.
  for (const auto& [rate_hz, channels] : {std::pair{50, 1}, {48000, 6}, {384000, 2}}) {
    EXPECT_FALSE(player->Open(Save("a.wav", WavBytes({rate_hz, channels, Pcm(6000)})).c_str())) << rate_hz;
  }
}

TEST_F(FilePlayer, RepeatsFromItsListenerAndStartsOverAfterStop) {
  struct Repeater : IAudioFilePlayerNotify {
    void OnPlayEnd() override {
      // With repeats at 1 the first end starts the file over and the second returns here. The
      // count is then -1, so another end would repeat again; the listener is taken off before the
      // player is used further.
      if (repeats-- == 0) return;
      // Seek and Play are called from inside the end report, so the player must not hold anything
      // there that these calls wait for.
      player->Seek(0);
      player->Play();
    }
    IAudioFilePlayer* player = nullptr;
    int repeats = 1;
  } repeater;
  const Pcm ramp = Counter(2 * kRateHz / 10);
  const auto player = Open("ramp.wav", WavBytes({kRateHz, 2, ramp}));
  // Has to be set before Play, as the listener uses it at the first end.
  repeater.player = player.get();
  player->SetNotify(&repeater);
  player->Play();
  // The ramp fills exactly ten blocks, so the end is only noticed by the eleventh pull, which
  // yields 10 ms of silence before the repeat.
  const Pcm block_that_found_the_end(2 * kRateHz / 100);
  EXPECT_EQ(PlayedStereo(1000), Concat(Concat(ramp, block_that_found_the_end), ramp));

  player->SetNotify(nullptr);
  player->Stop();
  // A stopped player does not take the seek: it answers 0, and the next Play gives the ramp from
  // its first sample.
  EXPECT_EQ(player->Seek(50), 0);
  player->Play();
  EXPECT_EQ(PlayedStereo(1000), ramp);
}

// Only a stopped or a paused player is silent; a pause or a resume where it means nothing is ignored.
TEST_F(FilePlayer, PlaysInEveryStateButStoppedAndPaused) {
  const auto player =
      Open("tone.wav", WavBytes({kRateHz, 1, Sine(1000, kRateHz, 30, 5000)}));  // Long enough for every step.
  using Step = void (IAudioFilePlayer::*)();
  // The steps run in order on one player, each from the state that the one before left, so a row
  // cannot be moved alone. Resume, for example, is silent before the first Play and after Stop,
  // but sounds after a pause.
  const std::pair<Step, bool> steps[] = {
      {&IAudioFilePlayer::Pause, false}, {&IAudioFilePlayer::Resume, false}, {&IAudioFilePlayer::Play, true},
      {&IAudioFilePlayer::Resume, true}, {&IAudioFilePlayer::Play, true},    {&IAudioFilePlayer::Pause, false},
      {&IAudioFilePlayer::Pause, false}, {&IAudioFilePlayer::Play, true},    {&IAudioFilePlayer::Pause, false},
      {&IAudioFilePlayer::Resume, true}, {&IAudioFilePlayer::Stop, false},   {&IAudioFilePlayer::Resume, false},
      {&IAudioFilePlayer::Pause, false}, {&IAudioFilePlayer::Play, true},
  };
  int step_number = 0;
  for (const auto& [step, plays] : steps) {
    (player.get()->*step)();
    EXPECT_NEAR(Amplitude(PlayedNext(), 1000), plays ? 5000 : 0, 30) << "step " << step_number++;
  }
  // Pausing and stopping are not reported as an end.
  EXPECT_EQ(ends_, 0);
}

// At its end a file stays there: playing it again gives nothing until it is sought back or stopped.
TEST_F(FilePlayer, AFileThatEndedPlaysAgainOnlyFromWhereItIsPut) {
  const auto player = Open("short.wav", WavBytes({kRateHz, 1, Sine(1000, kRateHz, 0.3, 5000)}));
  player->Play();
  Sleep(1000);
  EXPECT_EQ(ends_, 1);
  TakePlayed();
  // Playing at the end gives only silence, yet it reports an end once more.
  player->Play();
  EXPECT_EQ(Peak(PlayedNext()), 0);
  EXPECT_EQ(player->Seek(100), 100);
  player->Play();
  Sleep(1000);
  // 100 of the 300 ms are skipped, which leaves 200 ms or 8820 samples, give or take one block.
  EXPECT_NEAR(Trimmed(TakePlayed()).size(), 0.2 * kRateHz, 441);
  player->Stop();
  player->Play();
  Sleep(1000);
  EXPECT_NEAR(Trimmed(TakePlayed()).size(), 0.3 * kRateHz, 441);
  // One end for each Play: the first, the silent one, the one after the seek and the one after
  // Stop.
  EXPECT_EQ(ends_, 4);
}

TEST_F(FilePlayer, TellsItsPositionByTheSamplesPlayed) {
  const auto player = PlayTone(440, 22050);
  Sleep(10000);
  // Blocks of 220 frames instead of 220.5 make the file run slightly slow: after 10 s it stands at
  // about 9977 ms.
  EXPECT_NEAR(player->GetPlayPositionMs(), 10000, 150);
  EXPECT_EQ(player->Seek(3000), 3000);
  EXPECT_EQ(player->GetPlayPositionMs(), 3000);
  Sleep(1000);
  EXPECT_NEAR(player->GetPlayPositionMs(), 4000, 20);
  player->Stop();
  EXPECT_EQ(player->GetPlayPositionMs(), 0);
  for (const char* name : {"empty.wav", "empty.mp3", "empty.aac", "empty.txt"}) {
    EXPECT_FALSE(player->Open(Save(name, "").c_str())) << name;
  }
  EXPECT_FALSE(player->Open(nullptr));
  // The tone was open before, but the failed calls to Open leave nothing to play.
  player->Play();
  EXPECT_EQ(Peak(PlayedNext()), 0);
}

TEST_F(FilePlayer, PlayersMixAndOnlyOneWithFeedbackReachesTheCapture) {
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  const auto backing = PlayTone(440), cue = PlayTone(1500, 16000);
  cue->SetVolume(50);
  // A negative volume is ignored, so the cue stays at half of 5000, the 2500 expected below.
  cue->SetVolume(-1);
  backing->SetFeedBack(kFeedbackWithMic);
  const Pcm played = PlayedNext(), captured = CapturedNext(sink);
  EXPECT_NEAR(Amplitude(played, 440), 5000, 30);
  EXPECT_NEAR(Amplitude(played, 1500), 2500, 30);
  EXPECT_NEAR(Amplitude(captured, 440), 5000, 30);
  // The cue is heard at the speaker but asked for no feedback, so none of it may reach the
  // capture.
  EXPECT_NEAR(Amplitude(captured, 1500), 0, 30);
  cue->SetVolume(0);
  EXPECT_NEAR(Amplitude(PlayedNext(), 1500), 0, 1);
}

// When the last player goes, the loopback audio that waits to be mixed into the capture goes with it: the loopback
// of what still plays is heard again once its queue has filled again, five blocks later (it is mixed from its sixth
// frame).
TEST_F(FilePlayer, TheLastPlayerToGoDropsTheLoopbackThatWaitsToBeMixed) {
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  RenderSource source(Sine(2500, kRateHz, 1, 5000));
  const auto render = StartRender(source);
  // Feeds what the speaker plays into the capture, so the 2500 Hz stream can be heard there.
  engine_->SetRecordfromRenderDevice(true);
  auto player = PlayTone(440);
  player->SetFeedBack(kFeedbackWithMic);  // Mixes the loopback into the capture.
  Sleep(1000);
  // Leaves only audio from after the player's going, so the quiet run found below is the one that
  // this causes.
  sink.audio.Take();
  player.reset();
  Sleep(500);
  const Pcm after = sink.audio.Take();
  constexpr size_t kBlock = kRateHz / 100;
  // Five blocks are 2205 samples and six are 2646. A shorter gap would mean that old loopback was
  // still mixed in, a longer one that the queue took too long to fill.
  EXPECT_THAT(LongestQuietRun(after, 50), testing::AllOf(testing::Ge(5 * kBlock), testing::Lt(6 * kBlock)));
  // The last quarter second must have the loopback back at its full level.
  EXPECT_NEAR(Amplitude(Pcm(after.end() - kRateHz / 4, after.end()), 2500), 5000, 50);
}

// The microphone gives way only when every player asks to take its place.
TEST_F(FilePlayer, TheMicrophoneIsReplacedOnlyWhenEveryPlayerFeedsInItsPlace) {
  microphone_.SetSignal(Tone(700));
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  const auto first = PlayTone(440), second = PlayTone(1500);
  struct Case {
    int first_mode, second_mode;
    bool microphone, first_heard, second_heard;
  };
  // The modes change on players that keep running. The first row returns at the end to show that
  // the microphone comes back after it was replaced.
  const Case cases[] = {
      {kFeedbackNone, kFeedbackNone, true, false, false},
      {kFeedbackInsteadOfMic, kFeedbackInsteadOfMic, false, true, true},
      {kFeedbackInsteadOfMic, kFeedbackNone, true, true, false},
      {kFeedbackWithMic, kFeedbackInsteadOfMic, true, true, true},
      {3, kFeedbackNone, true, false, false},  // Fed, but a mode that asks for no source.
      {3, kFeedbackInsteadOfMic, false, true, true},
      {kFeedbackNone, kFeedbackNone, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_mode << ", " << c.second_mode);
    first->SetFeedBack(c.first_mode);
    second->SetFeedBack(c.second_mode);
    const Pcm captured = CapturedNext(sink);
    EXPECT_NEAR(Amplitude(captured, 700), c.microphone ? 5000 : 0, 100);  // Processing lifts it by about 1 %.
    EXPECT_NEAR(Amplitude(captured, 440), c.first_heard ? 5000 : 0, 30);
    EXPECT_NEAR(Amplitude(captured, 1500), c.second_heard ? 5000 : 0, 30);
  }
}

// A player that has come to its end gives the mix nothing: two loud players are held back together from clipping,
// and once one ends, the other sounds at its own level from the very next block.
TEST_F(FilePlayer, APlayerThatEndedLeavesTheOtherAtItsOwnLevelAtOnce) {
  constexpr int kAmplitude = 20000;  // Two in step clip; one alone does not.
  const auto backing = Open("backing.wav", WavBytes({kRateHz, 1, Sine(440, kRateHz, 3, kAmplitude)}));
  const auto cue = Open("cue.wav", WavBytes({kRateHz, 1, Sine(440, kRateHz, 0.5, kAmplitude)}));
  backing->Play();
  // No time passes between the two calls that the test asks for, so both tones run in step and
  // would add up to 40000, beyond the 32767 that a sample can hold.
  cue->Play();
  const Pcm played = PlayedStereo(1500);
  constexpr size_t kBlock = 2 * kRateHz / 100;
  std::vector<int> peaks;
  for (size_t at = 0; at + kBlock <= played.size(); at += kBlock) {
    peaks.push_back(Peak(PcmView(played).subspan(at, kBlock)));
  }
  // The first block no louder than one player alone marks the end of the cue.
  const auto alone = std::ranges::find_if(peaks, [](int peak) { return peak <= kAmplitude; });
  ASSERT_GE(alone - peaks.begin(), 40);  // The cue's half second, less the start of the recording.
  // The recording stops at 1.5 s, well before the backing ends at 3 s, so at least 50 blocks are
  // left to judge.
  ASSERT_GE(peaks.end() - alone, 50);
  // A block holds more than four periods of 440 Hz, so each reaches the full peak. A level that
  // only crept back after the cue would fail in the first blocks.
  EXPECT_THAT(std::vector(alone, peaks.end()), testing::Each(testing::Ge(kAmplitude - 10)));
}

// A seek elsewhere starts the equaliser afresh, as if the file began there; a seek to where it is changes nothing.
TEST_F(FilePlayer, ASeekElsewhereStartsTheEqualiserAfresh) {
  // Noise has something in every band, so a difference in the equaliser's state changes the
  // samples.
  const std::string wav = WavBytes({kRateHz, 1, WhiteNoise(kRateHz, 3, 3000)});
  int files = 0;
  // Each run gets a new player and a new file, so no filter state carries over from the run
  // before.
  const auto play = [&](const std::function<Pcm(IAudioFilePlayer&)>& how) {
    const auto player = Open(std::to_string(files++) + ".wav", wav);
    player->EnableEq(true);
    player->SetEqBand(1, -6);
    player->SetEqBand(5, 9);
    return how(*player);
  };
  // Without a position it seeks to where the player stands and returns the sound from before and
  // after the pause. With one it returns only what follows the seek.
  const auto pause_and_seek = [this](IAudioFilePlayer& player, std::optional<int> to_ms) {
    player.Play();
    Sleep(200);
    player.Pause();
    Pcm before = PlayedStereo(300);
    player.Seek(to_ms.value_or(player.GetPlayPositionMs()));
    player.Resume();
    return Concat(to_ms ? Pcm() : before, PlayedStereo(4000));
  };
  const Pcm whole = play([this](IAudioFilePlayer& player) {
    player.Play();
    return PlayedStereo(4000);
  });
  // Sample for sample the same as an undisturbed run, so neither the pause nor the seek in place
  // touched the filters.
  EXPECT_EQ(play([&](IAudioFilePlayer& player) { return pause_and_seek(player, std::nullopt); }), whole);

  const Pcm from_one_second = play([this](IAudioFilePlayer& player) {
    player.Seek(1000);
    player.Play();
    return PlayedStereo(4000);
  });
  // Two of the three seconds are left, at two channels: 176400 samples.
  EXPECT_EQ(from_one_second.size(), 2u * 2 * kRateHz);
  // The 200 ms played before the seek must leave no trace in what follows.
  EXPECT_EQ(play([&](IAudioFilePlayer& player) { return pause_and_seek(player, 1000); }), from_one_second);
}

TEST_F(FilePlayer, TheEqualiserMovesItsBand) {
  const auto player = PlayTone(1000);
  player->EnableEq(true);
  // Switched on with no band moved, the equaliser must pass the tone through unchanged.
  EXPECT_TRUE(Holds(Sine(1000, kRateHz, 2, 5000), PlayedNext())) << "flat";
  // The tone moves less than the band does: 12 dB on band 5 lift 1000 Hz by 9.2 dB, from 5000 to
  // about 14400, still below clipping.
  for (const auto& [band_db, tone_db] : {std::pair{12.0f, 9.2}, {6.0f, 3.5}, {-12.0f, -7.7}}) {
    player->SetEqBand(5, band_db);
    EXPECT_NEAR(Db(Amplitude(PlayedNext(), 1000) / 5000), tone_db, 0.1);
  }

  // PlayTone named its file after the frequency, so this is the same tone again, opened while the
  // player is still playing it.
  ASSERT_TRUE(player->Open(folder_.File("1000.wav").c_str()));
  player->EnableEq(true);
  player->SetEqBand(5, 12);
  player->Play();
  EXPECT_NEAR(Db(Amplitude(PlayedNext(), 1000) / 5000), 9.2, 0.1) << "after another Open";
}

// Files at the rates that the equaliser has bands for are equalised; others play as they are.
TEST_F(FilePlayer, OnlyRatesWithEqualiserBandsAreEqualised) {
  for (const auto& [rate_hz, equalised] :
       {std::pair{11025, true}, {22050, true}, {44100, true}, {48000, true}, {16000, false}, {32000, false}}) {
    SCOPED_TRACE(rate_hz);
    const auto player = Open(std::to_string(rate_hz) + ".wav", WavBytes({rate_hz, 1, Sine(1000, rate_hz, 3, 2000)}));
    player->EnableEq(true);
    // An amplitude of 2000 leaves room for the lift: 12 dB make it about 8000.
    for (int band = 0; band < 10; ++band) player->SetEqBand(band, 12);
    player->Play();
    // As rates that are no multiple of 100 play a little slow, 1000 Hz at 11025 Hz is looked for
    // at about 997.7 Hz.
    const double played_hz = 1000.0 * (rate_hz - rate_hz % 100) / rate_hz;
    const double gain_db = Db(Amplitude(PlayedNext(), played_hz) / 2000);
    if (equalised) {
      EXPECT_GT(gain_db, 11);  // Every band lifted by 12 dB, and they overlap.
    } else {
      EXPECT_NEAR(gain_db, 0, 0.01);
    }
  }
}

TEST_F(FilePlayer, OpensSeeksAndGoesWhileItIsBeingPulled) {
  // The files differ in rate and channels, so each Open in the loop below also changes the format
  // under a running pull.
  const std::string paths[] = {Save("a.wav", WavBytes({48000, 2, Sine(440, 48000, 0.2)})),
                               Save("b.wav", WavBytes({8000, 1, Sine(440, 8000)}))};
  // A list builds each thread in place and never moves it when another is added.
  std::list<Thread> clients;
  for (int client = 0; client < 3; ++client) {
    clients.emplace_back([&, client] {
      for (int round = 0; round < 4; ++round) {
        const Owned<IAudioFilePlayer> player(engine_->CreateAudioFilePlayer());
        player->SetNotify(this);
        // The clients sleep 23, 60 and 97 ms, so their calls keep falling at different points of
        // the 10 ms pulls and of each other's steps.
        for (int step = 0; step < 6; ++step, Sleep(23 + client * 37)) {
          EXPECT_TRUE(player->Open(paths[step % 2].c_str()));
          // Goes through the modes 0, 1 and 2, so players join and leave the capture's mix as
          // well. At the end of each round the player is destroyed while it may still be playing.
          player->SetFeedBack(step % 3);
          player->EnableEq(true);
          player->Play();
          player->Seek(step * 10);
        }
      }
    });
  }
  clients.clear();
  EXPECT_GT(Peak(TakePlayed()), 5000);
}

}  // namespace
}  // namespace test
