/*
 * Encodes a tone with some noise once, then replays those packets to a decoder under the control
 * of the fuzzer's input. For each step the input first picks one harm for a copy of the next
 * packet, then one decoder call to make with it. The packets are shared by all inputs, but every
 * Play opens a new decoder, so a result depends on its own input alone. Nothing checks the decoded
 * sound; the aim is to provoke crashes and sanitizer reports.
 */
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/codecs.h"

/// Plays a real stream to a decoder while the fuzzer damages, cuts, drops and replaces its packets. Random bytes alone
/// would seldom get past a header.
class DamagedStream {
 public:
  using Repair = void (*)(std::string& packet);

  /// `max_decoded_bytes` is all the room that the decoder gets. `repair` can make a damaged packet pass its checksum.
  DamagedStream(int type, double seconds, int max_decoded_bytes, Repair repair = nullptr)
      : type_(type), room_(static_cast<size_t>(max_decoded_bytes)), repair_(repair) {
    const test::Encoder encoder = test::OpenEncoder(type);
    const varadid::CodecParameter format = encoder->GetParameter();
    const test::Pcm sound =
        test::Add(test::Sine(440, format.sampleRate, seconds), test::WhiteNoise(format.sampleRate, seconds, 30));
    packets_ = test::EncodeAll(*encoder, test::Duplicate(sound, format.channels));
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();  // Decoders may complain there.
  }

  void Play(FuzzedDataProvider& choices) {
    constexpr size_t kMaxSteps = 64;
    const test::Decoder decoder = test::OpenDecoder(type_);
    for (size_t step = 0; step < kMaxSteps && choices.remaining_bytes() > 0; ++step) {
      // A copy, so the damage does not carry over to later inputs. The stream starts again when it
      // runs out: of 25 packets, step 25 takes packet 0.
      std::string packet = packets_[step % packets_.size()];
      Damage(choices, packet);
      Deliver(choices, packet, *decoder);
    }
  }

 private:
  // ConsumeEnum picks from 0 to kMaxValue, so the values must stay contiguous and kMaxValue must
  // name the last one.
  enum class Harm { kNone, kFlip, kTruncate, kBehead, kRepeat, kReplace, kMaxValue = kReplace };
  enum class Call { kDecode, kDecodeToString, kLoss, kLossToString, kReset, kMaxValue = kReset };

  void Damage(FuzzedDataProvider& choices, std::string& packet) const {
    // Needs a packet that is not empty, as size() - 1 would wrap round at 0. Truncating to such a
    // place removes at least one byte, and beheading leaves at least one.
    const auto place = [&] { return choices.ConsumeIntegralInRange<size_t>(0, packet.size() - 1); };
    switch (choices.ConsumeEnum<Harm>()) {
      case Harm::kNone:
        return;
      case Harm::kFlip:
        for (const char bits : choices.ConsumeRandomLengthString(8)) packet[place()] ^= bits;
        if (repair_ != nullptr) repair_(packet);
        return;
      case Harm::kTruncate:
        packet.resize(place());
        return;
      case Harm::kBehead:
        packet.erase(0, place());
        return;
      case Harm::kRepeat:
        // Five doublings make 32 copies, the most that a packet can grow.
        for (int doublings = choices.ConsumeIntegralInRange(1, 5); doublings > 0; --doublings) packet += packet;
        return;
      case Harm::kReplace:
        packet = choices.ConsumeRandomLengthString();
        return;
    }
  }

  void Deliver(FuzzedDataProvider& choices, const std::string& packet, varadid::IAudioDecoder& decoder) {
    const std::vector<uint8_t> exact(packet.begin(), packet.end());  // Nothing readable lies behind it.
    const int length = static_cast<int>(exact.size());
    std::string pcm;
    int pcm_bytes = 0;
    switch (choices.ConsumeEnum<Call>()) {
      case Call::kDecode:
        decoder.Decode(exact.data(), length, room_.data(), &pcm_bytes);
        break;
      case Call::kDecodeToString:
        decoder.DecodeToString(exact.data(), length, pcm);
        break;
      case Call::kLoss:
        decoder.DecodeLoss(room_.data(), &pcm_bytes);
        break;
      case Call::kLossToString:
        decoder.DecodeLossToString(pcm);
        break;
      case Call::kReset:
        decoder.Reset();
        break;
    }
    // Asked after every call, so also right after a failed decode or a reset.
    decoder.GetParameter();
  }

  const int type_;
  std::vector<char> room_;
  const Repair repair_;
  test::Packets packets_;
};
