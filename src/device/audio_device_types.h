#pragma once

#include <cstddef>
#include <cstdint>

namespace vozerididozirar {

/// The back end of a device module.
enum AudioLayer : int32_t {
  kPlatformDefaultAudio = 0,  ///< Core Audio where the system supports it, otherwise Wave.
  kWindowsWaveAudio = 1,
  kWindowsCoreAudio = 2,  ///< The same choice as kPlatformDefaultAudio.
  kLinuxAlsaAudio = 3,    ///< Has no device on Windows.
  kDummyAudio = 6,
};

/// Selects the endpoint that the system keeps as the default for a role.
enum DefaultDeviceRole : int32_t {
  kDefaultDevice = -2,
  kDefaultCommunicationDevice = -1,
};

enum PlayoutBufferType : int32_t {
  kFixedPlayoutBuffer = 0,
  kAdaptivePlayoutBuffer = 1,
};

/// Which channels of a capture with more than one reach the transport.
enum ChannelSelection : int32_t {
  kSelectLeftChannel = 0,
  kSelectRightChannel = 1,
  kSelectBothChannels = 2,
};

/// Size of the buffers that receive a device's UTF-8 name and id, terminator included.
inline constexpr size_t kDeviceTextBytes = 128;

/// In a name query, stands for the default endpoint of the communications role.
inline constexpr uint16_t kDefaultCommunicationIndex = 0xFFFF;

}  // namespace vozerididozirar
