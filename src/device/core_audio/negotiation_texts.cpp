// People search logs for these lines, so their uneven spelling and spacing stay as they are.
#include "device/core_audio/format_negotiation.h"

namespace vozerididozirar {
namespace {

constexpr FormatLabels kLoopbackLabels = {nullptr, "nChannels          : %d", "nSamplesPerSec     : %d"};
constexpr const char* kRenderWithoutMask =
    "Warning: render side, default mix format channel number is neither 1 nor 2.";

}  // namespace

const FormatLabels kMixFormatLabels = {"wFormatTag     : 0x%X (%u)", "nChannels      : %d", "nSamplesPerSec : %d",
                                       "nAvgBytesPerSec: %d",        "nBlockAlign    : %d", "wBitsPerSample : %d",
                                       "cbSize         : %d"};

const NegotiationTexts kRenderNegotiation = {
    .mix_format = "Audio Engine's current rendering mix format:",
    .mix_format_unreadable = "render GetMixFormat failed",
    .closest_format_of_each_refusal = true,
    .candidate_selected = "Engine selected this rendering format:",
    .candidate_labels = {"wFormatTag         : 0x%X (%u)", "nChannels          : %d", "nSamplesPerSec     : %d",
                         "nAvgBytesPerSec    : %d", "nBlockAlign        : %d", "wBitsPerSample     : %d",
                         "cbSize             : %d"},
    .candidate_settings = {"_playAudioFrameSize: %d", "_playBlockSize     : %d", "_playChannels      : %d"},
    .initialize_failed = "Render IAudioClient::Initialize() failed:",
    .initialize_given_up = "Render IAudioClient::Initialize() failed 5 times, now try default mix format",
    .should_fall_back = "render IAudioClient::Initialize() try default mix format? should try: %d",
    .falling_back = "render IAudioClient::Initialize() try default mix format",
    .falling_back_level = kTraceDebugInfo,
    .fallback_failed = "render IAudioClient::Initialize() failed on default mix format",
    .fallback_succeeded = "render IAudioClient::Initialize() sucessfully on default mix format",
    .subtype_integer = "render default mix format subtype is WAVE_FORMAT_PCM",
    .subtype_float = "render default mix format subtype is WAVE_FORMAT_IEEE_FLOAT",
    .samples_unusable =
        "render side, default mix format is neither KSDATAFORMAT_SUBTYPE_PCM nor WAVE_FORMAT_IEEE_FLOAT, goto fail "
        "exit",
    .plain_float = "render default mix format is WAVE_FORMAT_IEEE_FLOAT",
    .plain_float_without_mask = kRenderWithoutMask,
    .fallback_selected = "Engine selected this render format:",
};

const NegotiationTexts kCaptureNegotiation = {
    .mix_format = "Audio Engine's current capturing mix format:",
    .mix_format_unreadable = "capture GetMixFormat failed",
    .candidate_selected = "Engine selected this capturing format:",
    .candidate_labels = {"wFormatTag        : 0x%X (%u)", "nChannels         : %d", "nSamplesPerSec    : %d",
                         "nAvgBytesPerSec   : %d", "nBlockAlign       : %d", "wBitsPerSample    : %d",
                         "cbSize            : %d"},
    .candidate_settings = {"_recAudioFrameSize: %d", "_recBlockSize     : %d", "_recChannels      : %d"},
    .initialize_failed = "IAudioClient::Initialize() failed:",
    .initialize_given_up = "Capture IAudioClient::Initialize() failed 5 times, now try default mix format",
    .should_fall_back = "Capture IAudioClient::Initialize() try default mix format? should try: %d",
    .falling_back = "Capture IAudioClient::Initialize() try default mix format",
    .fallback_failed = "Capture IAudioClient::Initialize() failed on default mix format",
    .fallback_succeeded = "Capture IAudioClient::Initialize() sucessfully on default mix format",
    .subtype_integer = "capture default mix format subtype is WAVE_FORMAT_PCM",
    .subtype_float = "capture default mix format subtype is WAVE_FORMAT_IEEE_FLOAT",
    .samples_unusable =
        "Capture side, default mix format is neither KSDATAFORMAT_SUBTYPE_PCM nor WAVE_FORMAT_IEEE_FLOAT, goto fail "
        "exit",
    .plain_float = "capture default mix format is WAVE_FORMAT_IEEE_FLOAT",
    .plain_float_without_mask = "Warning: Capture side, default mix format channel number is neither 1 nor 2.",
    .fallback_selected = "Engine selected this capture format:",
};

const NegotiationTexts kDefaultLoopbackNegotiation = {
    .mix_format = "default Loopback default mix format:",
    .mix_format_unreadable = "Default Loopback GetMixFormat failed",
    .candidate_selected = "Default Loopback Engine selected this rendering format:",
    .candidate_labels = kLoopbackLabels,
    .initialize_failed = "IAudioClient::Initialize() failed:",
    .initialize_given_up = "Default Loopback IAudioClient::Initialize() failed 5 times, now try default mix format",
    .should_fall_back = "Default Loopback IAudioClient::Initialize() try default mix format? should try: %d",
    .should_fall_back_level = kTraceError,
    .falling_back = "Default Loopback IAudioClient::Initialize() try default mix format",
    .fallback_failed = "Default Loopback IAudioClient::Initialize() failed on default mix format",
    .fallback_succeeded = "Default Loopback IAudioClient::Initialize() sucessfully on default mix format",
    .subtype_integer = "Default Loopback default mix format subtype is WAVE_FORMAT_PCM",
    .subtype_float = "Default Loopback default mix format subtype is WAVE_FORMAT_IEEE_FLOAT",
    .samples_unusable =
        "default Loopback, default mix format is neither KSDATAFORMAT_SUBTYPE_PCM nor WAVE_FORMAT_IEEE_FLOAT, goto "
        "fail exit",
    .plain_float_without_mask = kRenderWithoutMask,
    .fallback_selected = "Default Loopback Engine selected this rendering format:",
};

const NegotiationTexts kSelectedLoopbackNegotiation = {
    .mix_format = "Selected Loopback default mix format:",
    .mix_format_unreadable = "Selected Loopback GetMixFormat failed",
    .candidate_selected = "Selected Loopback Engine selected this rendering format:",
    .candidate_labels = kLoopbackLabels,
    .initialize_failed = "Selected loopback IAudioClient::Initialize() failed:",
    .initialize_given_up = "Selected Loopback IAudioClient::Initialize() failed 5 times, now try default mix format",
    .should_fall_back = "Selected Loopback IAudioClient::Initialize() try default mix format? should try: %d",
    .should_fall_back_level = kTraceError,
    .falling_back = "Selected Loopback IAudioClient::Initialize() try default mix format",
    .fallback_failed = "Selected Loopback IAudioClient::Initialize() failed on default mix format",
    .fallback_succeeded = "Selected Loopback IAudioClient::Initialize() sucessfully on default mix format",
    .subtype_integer = "seleted Loopback default mix format subtype is WAVE_FORMAT_PCM",
    .subtype_float = "seleted Loopback default mix format subtype is WAVE_FORMAT_IEEE_FLOAT",
    .samples_unusable =
        "Selected Loopback, default mix format is neither KSDATAFORMAT_SUBTYPE_PCM nor WAVE_FORMAT_IEEE_FLOAT, goto "
        "fail exit",
    .plain_float_without_mask = kRenderWithoutMask,
    .fallback_selected = "Selected Loopback Engine selected this rendering format:",
};

}  // namespace vozerididozirar
