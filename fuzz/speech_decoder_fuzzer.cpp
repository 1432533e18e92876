/*
 * Drives one speech decoder through up to 40 steps of arbitrary packets, losses and changes of
 * output rate. State and control last from step to step, so earlier damage can affect later
 * frames. Each decode must return one of three known results and a full frame of output, or the
 * run aborts.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "codec/speech/speech_codec.h"

namespace {

using namespace varadid;

/// The range coder turns any bytes into a frame, so no real stream is needed to get deep.
void Inspect(const std::vector<uint8_t>& packet, int lost_offset) {
  // The copy gets exactly as much room as the packet has, so a redundant frame longer than its
  // packet would be caught.
  const int length = static_cast<int>(packet.size());
  SpeechPacketToc toc;
  SpeechCodec_GetPacketToc(packet.data(), length, &toc);
  std::vector<uint8_t> copy(packet.size());
  int copy_bytes = 0;
  SpeechCodec_GetRedundantFrame(packet.data(), length, lost_offset, copy.data(), &copy_bytes);
  if (toc.framesInPacket > kSpeechMaxFramesPerPacket || copy_bytes < 0 || copy_bytes > length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider choices(data, size);
  int32_t state_bytes = 0;
  SpeechCodec_GetDecoderSize(&state_bytes);
  std::vector<std::byte> state(state_bytes);
  SpeechCodec_InitDecoder(state.data());
  SpeechDecoderControl control = {16000, 0, 0, 0, 0};

  for (int step = 0; step < 40 && choices.remaining_bytes() > 0; ++step) {
    // Of the eight actions, 0 and 1 report a loss, 2 changes the rate and 3 also inspects the
    // packet; the others only decode.
    const int action = choices.ConsumeIntegralInRange(0, 7);
    const bool lost = action < 2;
    if (action == 2) control.apiSampleRate = choices.ConsumeIntegralInRange(8000, 48000);
    const auto packet = choices.ConsumeBytes<uint8_t>(lost ? 0 : choices.ConsumeIntegralInRange(0, 1030));
    if (action == 3) Inspect(packet, choices.ConsumeIntegralInRange(1, 2));

    std::array<int16_t, kSpeechMaxOutputSamples> out;
    int samples = 0;
    const int result = SpeechCodec_Decode(state.data(), &control, lost, packet.data(), static_cast<int>(packet.size()),
                                          out.data(), &samples);
    if (result != kSpeechOk && result != kSpeechPayloadTooLarge && result != kSpeechPayloadCorrupt) std::abort();
    // Holds even for a lost or corrupt packet: 20 ms must come out, such as 960 samples at 48000
    // Hz or 882 at 44100 Hz.
    if (samples != control.apiSampleRate / 50) std::abort();
  }
  return 0;
}
