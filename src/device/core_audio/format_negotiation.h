#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <array>
#include <cstdint>

#include "device/core_audio/com.h"
#include "device/device_trace.h"
#include "device/pcm_layout.h"

namespace vozerididozirar {

/// Core Audio counts time in units of 100 ns.
inline constexpr REFERENCE_TIME kHnsPerMs = 10'000;

/// The format in which a stream was opened.
struct StreamFormat {
  uint32_t rate_hz = 0;
  uint32_t channels = 2;
  SampleDataFormat data_format = kSampleInt16;
  uint32_t channel_mask = kStereoChannelMask;

  uint32_t frame_bytes() const { return channels * BytesPerSample(data_format); }
  uint32_t block_frames() const { return rate_hz / 100; }  ///< 10 ms.
};

/// The labels of a format's seven fields, in the order of WAVEFORMATEX; a field without one is not traced.
using FormatLabels = std::array<const char*, 7>;

/// What a kind of stream traces while it negotiates. A line without a text is left out.
struct NegotiationTexts {
  // Reading the mix format.
  const char* mix_format = nullptr;
  const char* mix_format_unreadable = nullptr;
  // Trying the candidates.
  bool closest_format_of_each_refusal = false;
  const char* candidate_selected = nullptr;
  FormatLabels candidate_labels{};
  std::array<const char*, 3> candidate_settings{};  ///< Frame bytes, block frames, channels.
  const char* initialize_failed = nullptr;
  const char* initialize_given_up = nullptr;
  // Falling back to the mix format.
  const char* should_fall_back = nullptr;
  TraceLevel should_fall_back_level = kTraceDebugInfo;
  const char* falling_back = nullptr;
  TraceLevel falling_back_level = kTraceError;
  const char* fallback_failed = nullptr;
  const char* fallback_succeeded = nullptr;
  const char* subtype_integer = nullptr;
  const char* subtype_float = nullptr;
  const char* samples_unusable = nullptr;
  const char* plain_float = nullptr;
  const char* plain_float_without_mask = nullptr;
  const char* fallback_selected = nullptr;
};

extern const NegotiationTexts kRenderNegotiation;
extern const NegotiationTexts kCaptureNegotiation;
extern const NegotiationTexts kDefaultLoopbackNegotiation;
extern const NegotiationTexts kSelectedLoopbackNegotiation;
extern const FormatLabels kMixFormatLabels;

struct StreamRequest {
  const NegotiationTexts& texts;
  DWORD flags;
  REFERENCE_TIME buffer_duration_hns;
  bool prefer_stereo;
};

/// Opens a shared-mode client on an endpoint: in the first 16-bit format that the endpoint takes exactly, or else in
/// its mix format, provided that is 16-bit integer or 32-bit float. On failure `client` is null and `format` unchanged.
HRESULT OpenAudioClient(IMMDevice& endpoint, const StreamRequest& request, const DeviceTrace& trace,
                        ComPtr<IAudioClient>& client, StreamFormat& format);

}  // namespace vozerididozirar
