// One end of a voice call. The far talker arrives as encoded frames and is played; the microphone hears that again,
// together with the near talker; and what the engine sends back is decoded, to hear how much of the echo is left.

#include <ravoaudio/ravoaudio.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>

#include "common/command_line.h"
#include "common/owned.h"
#include "common/scene.h"

namespace example {
namespace {

using namespace varadid;

constexpr char kUsage[] =
    "voice_call [--far FAR.wav] [--near NEAR.wav] [--out DIR] [--codec TYPE] [--echo-delay MS] [--no-processing]";

constexpr int kCaptureRateHz = 48000;
// Serves twice: as silence added behind the far speech, and as extra time that HoldCall allows
// before it gives up.
constexpr double kLongestCodecDelayS = 2.5;  // Ogg Opus looks 2 s ahead.

Sound EmptySoundFor(int codec) { return {GetCodecParameter(codec).sampleRate, GetCodecParameter(codec).channels}; }

/// The other end's packets, as a network would bring them. Pulled on the player's thread.
class FarEnd final : public IAudioFramePlayerNotify {
 public:
  // Encodes the whole speech in advance, so that pulling a packet during the call is only a copy.
  // Throws if the codec number is unknown.
  FarEnd(const Sound& speech, int codec) {
    const Owned<IAudioEncoder> encoder(CreateAudioEncoder(codec));
    if (!encoder)
      throw Failure("there is no codec " + std::to_string(codec) + "; try 1, 2, 4, 35, 120, 121, 122 or 255");
    const CodecParameter format = GetCodecParameter(codec);
    if (codec == kAudioCodecFlac) {  // Its encoder starts out at another rate.
      CodecParameter settings = encoder->GetParameter();
      settings.sampleRate = format.sampleRate;
      encoder->SetParameter(settings);
    }
    encoder->Init();

    Sound pcm = speech.Converted(format.sampleRate, format.channels);
    // The added silence pushes the last words out of an encoder that holds sound back; without it
    // they would never reach a packet.
    pcm.Resize(pcm.seconds() + kLongestCodecDelayS);
    const size_t frame_samples = encoder->GetFrameBytes() / sizeof(int16_t);
    // Only whole frames are encoded. With frames of 320 samples, 1000 samples give frames at 0,
    // 320 and 640, and the last 40 are dropped; they belong to the added silence.
    for (size_t at = 0; at + frame_samples <= pcm.samples.size(); at += frame_samples) {
      std::string frame;
      encoder->EncodeToString(&pcm.samples[at], encoder->GetFrameBytes(), frame);
      AddPackets(frame, codec);
    }
  }

  // Returns false once the packets run out and then leaves `packet` untouched. The list is
  // complete before the player starts, so only `next_` changes here.
  bool PullAudioData(AudioFramePacket* packet, int, bool*, double, double) override {
    if (next_ == packets_.size()) return false;
    *packet = packets_[next_++];
    return true;
  }

 private:
  void AddPackets(const std::string& frame, int codec) {
    // Cuts a frame that is too long for one packet: with room for 1000 bytes, 2500 become 1000,
    // 1000 and 500. An empty frame, from an encoder that is still gathering input, adds no packet.
    for (size_t at = 0; at < frame.size(); at += AudioFramePacket::kMaxPayloadBytes) {
      AudioFramePacket& packet = packets_.emplace_back();
      const size_t length = frame.copy(reinterpret_cast<char*>(packet.payload), sizeof packet.payload, at);
      packet.frameLength = static_cast<uint16_t>(length);
      // Taken after the packet has joined the list, so indexes start at 1 and run on across
      // frames.
      packet.index = static_cast<uint32_t>(packets_.size());
      packet.codecType = static_cast<uint8_t>(codec);
    }
  }

  std::vector<AudioFramePacket> packets_;
  size_t next_ = 0;
};

/// What the other end would hear. Filled on the packer's thread.
struct SentAudio final : IAudioFramePackerNotify {
  explicit SentAudio(int codec) : decoder(CreateAudioDecoder(codec)), sound(EmptySoundFor(codec)) { decoder->Init(); }

  // Decodes each frame as it arrives and appends the result; an empty frame adds nothing. The
  // length is published last, after the samples that it counts are in place.
  void OnEncodedFrame(const void* data, int length, int, uint32_t, uint8_t) override {
    std::string pcm;
    if (length > 0) decoder->DecodeToString(static_cast<const uint8_t*>(data), length, pcm);
    sound.Append(pcm.data(), pcm.size());
    seconds = sound.seconds();
  }

  const Owned<IAudioDecoder> decoder;
  Sound sound;
  // The one member that HoldCall reads while the call runs. `sound` may be reallocated at any
  // append, so it is left alone until the engine is gone.
  std::atomic<double> seconds = 0;
};

/// The microphone before any processing. Filled on the capture thread.
struct MicrophoneTap final : IAudioInfoNotify {
  // The format arguments go unread: the bytes are counted as mono at kCaptureRateHz, which
  // HoldCall also sets as the capture output format. Change both together.
  void OnRecordRawData(const int16_t* data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override {
    sound.Append(data, bytes);
  }
  void OnRecordProcessedData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnFinalCaptureData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnSelectLoopbackRawData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnLoopbackRawData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnRecordOutputData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnSelectLoopbackData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnLoopbackData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnExternalSourceData(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t) override {}

  Sound sound{kCaptureRateHz, 1};
};

// `codec` and `processing` have no defaults, so whoever makes a Call must set them. An empty
// speech stands for a talker who stays silent.
struct Call {
  Sound far_speech{};
  Sound near_speech{};
  int codec;
  bool processing;

  // The longer speech sets the length: 10 s of far and 14 s of near speech make a call of 14 s.
  double seconds() const { return std::max(far_speech.seconds(), near_speech.seconds()); }
};

struct Outcome {
  Sound microphone;
  Sound sent;
};

// The three callback objects are declared outside the inner block, so they outlive the engine and
// the channel that call them. Leaving the block releases the channel, then the engine, and only
// after that are the recorded sounds read. Moving those reads into the block would race with the
// audio threads.
Outcome HoldCall(const Call& call) {
  FarEnd far_end(call.far_speech, call.codec);
  SentAudio sent(call.codec);
  MicrophoneTap microphone;
  {
    const Owned<IAudioEngine> engine(CreateAudioEngine(nullptr, 0, nullptr, nullptr));
    // One flag switches all three, so --no-processing lets the echo through for comparison.
    engine->EnableEchoCancellation(call.processing);
    engine->EnableNoiseSuppression(call.processing);
    engine->EnableAutoGainControl(call.processing);
    engine->SetCaptureOutputFormat(kCaptureRateHz, 1);
    engine->setlistener(&microphone);
    engine->Start(kFeatureVOIP);

    const Owned<IAudioChannel> channel(engine->CreateAudioChannel());
    channel->StartPacker(&sent, call.codec);
    channel->StartPlayer(&far_end, /*id=*/1, /*low_latency=*/false);
    // Ends once enough sound has come back, or at a time limit if none does: a call of 10 s gets
    // at most (10 + 2.5) * 10 = 125 waits of 100 ms.
    for (int step = 0; sent.seconds < call.seconds() && step < (call.seconds() + kLongestCodecDelayS) * 10; ++step) {
      Sleep(100);
    }
  }
  // Must come before the resizing, which would fill an empty recording with silence and hide that
  // nothing was captured.
  if (sent.sound.samples.empty()) throw Failure("nothing was captured: a call needs a microphone and a speaker");
  microphone.sound.Resize(call.seconds());
  sent.sound.Resize(call.seconds());
  return {microphone.sound, sent.sound};
}

/// Compares the two signals wherever the near talker is silent, once echo control has had time to learn the room.
void PrintEchoRemoved(const Call& call, const Outcome& outcome) {
  constexpr double kStepS = 0.1, kGuardS = 0.5, kSilentPower = 1;
  // At most 5 s are skipped, and never more than half the call: 20 s of call skip 5 s, 6 s skip 3
  // s.
  const double learning_s = std::min(5.0, call.seconds() / 2);
  double heard = 0, sent = 0;
  // Runs in steps of 0.1 s and stops with the last one that fits into the far speech, as there is
  // no new echo after it.
  for (int step = static_cast<int>(learning_s / kStepS); (step + 1) * kStepS <= call.far_speech.seconds(); ++step) {
    const double from_s = step * kStepS;
    // Looks half a second to either side, so a step at 6.0 s counts only if the near talker is
    // silent from 5.5 s to 6.5 s. This allows for near speech that reaches the recordings a little
    // early or late.
    if (call.near_speech.Power(from_s - kGuardS, from_s + kGuardS) > kSilentPower) continue;
    heard += outcome.microphone.Power(from_s, from_s + kStepS);
    sent += outcome.sent.Power(from_s, from_s + kStepS);
  }
  if (heard == 0) {
    std::printf("Echo removed: not measured, as the far talker never speaks alone after %.1f s.\n", learning_s);
  } else {
    // A ratio of summed powers, in decibels: 1000 heard and 10 sent give 20 dB. The lower bound on
    // `sent` keeps the result finite when the echo is gone completely.
    std::printf("Echo removed: %.1f dB.\n", 10 * std::log10(heard / std::max(sent, 1e-3)));
  }
}

/// The recordings of a folder, one after the other.
Sound Speech(const std::filesystem::path& folder, double start_s) {
  if (!std::filesystem::is_directory(folder)) throw Failure("give --far or --near, or install pocketsphinx-testdata");
  Sound speech;
  speech.Resize(start_s);
  // A directory is listed in no fixed order; the set sorts the paths, so each run joins the
  // recordings in the same order.
  for (const auto& path : std::set<std::filesystem::path>(std::filesystem::directory_iterator(folder), {})) {
    if (path.extension() != ".wav") continue;
    const Sound part = ReadWav(path);
    // Samples are joined as they are, under the default format of Sound, so the recordings must be
    // 16 kHz mono.
    speech.samples.insert(speech.samples.end(), part.samples.begin(), part.samples.end());
  }
  return speech;
}

void Main(CommandLine arguments) {
  const std::string far_path = arguments.TakeText("--far", "");
  const std::string near_path = arguments.TakeText("--near", "");
  const std::filesystem::path folder = arguments.TakeText("--out", ".");
  const int echo_delay_ms = arguments.TakeNumber("--echo-delay", 100, 0, 1000);
  // The upper limit of 255 keeps the number within the single byte of a packet's codecType. FarEnd
  // rejects numbers in that range that name no codec.
  Call call{.codec = arguments.TakeNumber("--codec", kAudioCodecSpeech, 0, 255),
            .processing = !arguments.TakeFlag("--no-processing")};
  arguments.ExpectEnd(kUsage);

  if (!far_path.empty()) call.far_speech = ReadWav(far_path);
  if (!near_path.empty()) call.near_speech = ReadWav(near_path);
  // The test recordings are used only if neither option is given; with just one, the other talker
  // stays silent.
  if (far_path.empty() && near_path.empty()) {
    call.far_speech = Speech(SPEECH_DIR "/librivox", 0);
    // With the near talker silent for the first 12 s, PrintEchoRemoved can measure from 5 s to
    // about 11.5 s, as far as the far speech reaches.
    call.near_speech = Speech(SPEECH_DIR "/cards", 12);
  }
  MakeFolder(folder);

  // Set up before HoldCall creates its engine, and kept until Main returns.
  const auto scene = Scene::Make({.talker = call.near_speech, .echo_delay_ms = echo_delay_ms});
  const Outcome outcome = HoldCall(call);

  WriteWav(folder / "microphone.wav", outcome.microphone);
  WriteWav(folder / "sent.wav", outcome.sent);
  std::printf("Held a call of %.1f s with codec %d. Compare %s with %s.\n", call.seconds(), call.codec,
              (folder / "microphone.wav").string().c_str(), (folder / "sent.wav").string().c_str());
  PrintEchoRemoved(call, outcome);
}

}  // namespace
}  // namespace example

int main(int argc, char** argv) { return example::Run("voice_call", argc, argv, example::Main); }
