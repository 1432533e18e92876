#pragma once

#include <cstdint>

namespace vozerididozirar {

/// A fixed-point suppressor of steady noise for one channel.
///
/// Every 10 ms it estimates the noise spectrum of the lowest band, applies a Wiener gain per bin, and scales the higher
/// bands by one gain taken from the top of that spectrum. All bands lag by 48 samples at 8 kHz and by 96 at the other
/// rates. An instance has no lock, and allocates only when created and initialised. Results are 0 or -1.
struct FixedNsInstance;

int FixedNs_Create(FixedNsInstance** instance);
int FixedNs_Free(FixedNsInstance* instance);

/// Forgets all that was learnt and returns to policy 0. The rate is 8000, 16000, 32000 or 48000.
int FixedNs_Init(FixedNsInstance* instance, int rate_hz);

/// Policies 0 to 3 take up to 6, 12, 18 and 21 dB off the noise.
int FixedNs_SetPolicy(FixedNsInstance* instance, int policy);

/// Cleans 1 to 3 bands of 160 samples (80 at 8 kHz) with an initialised instance. Works in place.
void FixedNs_Process(FixedNsInstance* instance, const int16_t* const* in_bands, int band_count,
                     int16_t* const* out_bands);

}  // namespace vozerididozirar
