#pragma once

#include <cstddef>
#include <cstdint>

#include "preproc/echo_core_error.h"

namespace vozerididozirar {

/// A fixed-point echo control for one capture channel at 8000 or 16000 Hz. It subtracts nothing: it estimates how loud
/// the echo is in each frequency bin, and turns the bin down by that.
///
/// Every 10 ms, hand it what is rendered and then what is captured. An instance has no lock, and allocates only when
/// created. Results are 0, or -1 with an EchoCoreError in MobileEcho_LastError.
struct MobileEchoInstance;
class MobileEchoCore;

struct MobileEchoConfig {
  int16_t comfort_noise = 1;  ///< 0 or 1.
  int16_t route = 3;          ///< A MobileEchoRoute; each step doubles the suppression.
};

inline constexpr int kEchoPathBytes = 130;
constexpr size_t MobileEcho_EchoPathSize() { return kEchoPathBytes; }

int MobileEcho_Create(MobileEchoInstance** instance);
int MobileEcho_Free(MobileEchoInstance* instance);

/// Forgets all that was learnt and returns to the default settings.
int MobileEcho_Init(MobileEchoInstance* instance, int rate_hz);

int MobileEcho_SetConfig(MobileEchoInstance* instance, MobileEchoConfig config);
int MobileEcho_GetConfig(MobileEchoInstance* instance, MobileEchoConfig* config);

/// These take 80 or 160 samples.
int MobileEcho_BufferRender(MobileEchoInstance* instance, const int16_t* render, int16_t count);
/// Learns from `near_noisy`, and cleans `near_clean`, or else the former if that is null. `out` may be either. A delay
/// outside 0 to 500 ms is taken as the nearest of those, and gives kMobileParameterWarning.
int MobileEcho_Process(MobileEchoInstance* instance, const int16_t* near_noisy, const int16_t* near_clean, int16_t* out,
                       int16_t count, int16_t sound_card_ms);

/// What has been learnt about the device, to start its next call with.
int MobileEcho_LoadEchoPath(MobileEchoInstance* instance, const void* path, int size);
int MobileEcho_SaveEchoPath(MobileEchoInstance* instance, void* path, int size);

/// 0 while nothing has failed, and -1 for a null instance.
int32_t MobileEcho_LastError(const MobileEchoInstance* instance);

/// A delay in blocks replaces the estimate; a negative one returns to it. `non_linear` 0 keeps even the smallest gains.
int MobileEcho_SetControl(MobileEchoCore* core, int16_t delay_blocks, int16_t non_linear);

}  // namespace vozerididozirar
