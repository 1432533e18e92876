/*
 * Encodes up to 12 pieces of synthetic sound under changing settings and decodes each packet at
 * once. The input chooses settings and signals rather than raw samples, so a few bytes reach many
 * cases. One encoder and one decoder serve the whole run, so both carry their state across every
 * change of settings. The encoder may produce nothing, but a packet that fails to decode aborts
 * the run.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "codec/speech/speech_codec.h"
#include "support/files.h"
#include "support/signals.h"

namespace {

using namespace varadid;

// The codec leaves its memory to the caller: ask for the size, allocate, then initialise. The same
// steps serve encoder and decoder, which differ only in the function passed in.
std::vector<std::byte> NewState(int (*query_size)(int32_t*)) {
  int32_t bytes = 0;
  query_size(&bytes);
  return std::vector<std::byte>(bytes);
}

/// Now and then a setting is just out of range.
SpeechEncoderControl ChooseSettings(FuzzedDataProvider& choices) {
  // The packet length below is built from this rate in steps of 20 ms: at 16000 Hz, 320 to 1920
  // samples.
  const int rate_hz = choices.PickValueInArray({8000, 12000, 16000, 24000, 32000, 44100, 48000});
  return {rate_hz,
          choices.PickValueInArray({24000, 16000, 12000, 8000}),
          rate_hz / 50 * choices.ConsumeIntegralInRange(1, 6),
          choices.PickValueInArray({18000, 100000, 30000, 12000, 0}),
          choices.ConsumeIntegralInRange(0, 101),
          choices.ConsumeIntegralInRange(0, 2),
          choices.ConsumeBool(),
          choices.ConsumeBool()};
}

/// The signals that strain fixed-point analysis: a repeated pattern, pure tones and noise, at any level.
test::Pcm ChooseSignal(FuzzedDataProvider& choices, int rate_hz, double seconds) {
  // Powers of two from 1 to 65536, so the loudest lie beyond the 16-bit range.
  const double level = 1 << choices.ConsumeIntegralInRange(0, 16);
  const double frequency_hz = choices.ConsumeIntegralInRange(0, rate_hz / 2);
  switch (choices.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return test::Sine(frequency_hz, rate_hz, seconds, level);
    case 1:
      return test::Square(frequency_hz / 16, rate_hz, seconds, level);
    case 2:
      return test::WhiteNoise(rate_hz, seconds, level, choices.ConsumeIntegral<uint8_t>());
    default:
      test::Pcm pattern = test::ToPcm(choices.ConsumeRandomLengthString(32));
      // At least one sample, or the modulo below would divide by zero. Growing the pattern fills
      // it up with zeros, which gives short bursts between silences.
      pattern.resize(choices.ConsumeIntegralInRange(1, 500));
      test::Pcm signal = test::Silence(rate_hz, seconds);
      for (size_t i = 0; i < signal.size(); ++i) signal[i] = pattern[i % pattern.size()];
      return signal;
  }
}

}  // namespace

/// Whatever the encoder is given, each packet that it makes must decode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider choices(data, size);
  std::vector<std::byte> encoder = NewState(SpeechCodec_GetEncoderSize);
  std::vector<std::byte> decoder = NewState(SpeechCodec_GetDecoderSize);
  SpeechEncoderControl settings;
  SpeechCodec_InitEncoder(encoder.data(), &settings);
  SpeechCodec_InitDecoder(decoder.data());

  for (int step = 0; step < 12 && choices.remaining_bytes() > 0; ++step) {
    // The first step always chooses settings; later ones do so about one time in four, so most
    // packets follow others of the same kind.
    if (step == 0 || choices.ConsumeIntegralInRange(0, 3) == 0) settings = ChooseSettings(choices);
    // Counts blocks of 10 ms, up to one whole packet: 1920 samples at 16000 Hz allow 12. A shorter
    // piece leaves the encoder with part of a packet.
    const int blocks = choices.ConsumeIntegralInRange(1, 100 * settings.packetSamples / settings.apiSampleRate);
    const test::Pcm signal = ChooseSignal(choices, settings.apiSampleRate, 0.01 * blocks);
    std::array<uint8_t, 2 * kSpeechMaxPayloadBytes> packet;
    // Goes in as the room in `packet` and comes back as the bytes written.
    int bytes = packet.size();
    SpeechCodec_Encode(encoder.data(), &settings, signal.data(), static_cast<int>(signal.size()), packet.data(),
                       &bytes);

    // With no packet yet, the flag for more frames starts out false and the loop is skipped.
    SpeechDecoderControl control = {16000, 0, 0, bytes > 0, 0};
    // One packet can hold several frames; the same bytes are passed again until the decoder clears
    // the flag.
    while (control.moreInternalFrames) {
      std::array<int16_t, kSpeechMaxOutputSamples> out;
      int samples = 0;
      if (SpeechCodec_Decode(decoder.data(), &control, 0, packet.data(), bytes, out.data(), &samples) != 0)
        std::abort();
    }
  }
  return 0;
}
