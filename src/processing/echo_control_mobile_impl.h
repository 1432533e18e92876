#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

#include "processing/audio_buffer.h"
#include "processing/mobile_echo/mobile_echo.h"
#include "processing/processing_component.h"

namespace vozerididozirar {

/// The mobile echo control, with one instance for every pair of a capture and a render channel.
class EchoControlMobileImpl final : public Stage<EchoControlMobile, MobileEchoInstance> {
 public:
  using Stage::Stage;

  ProcessingError SetEnabled(bool enabled) override;
  ProcessingError PrepareHandles() override;

  ProcessingError set_echo_route(MobileEchoRoute route) override;
  MobileEchoRoute echo_route() const override { return route_; }
  ProcessingError set_comfort_noise(bool enabled) override { return Configure(comfort_noise_, enabled); }
  bool comfort_noise() const override { return comfort_noise_; }

  ProcessingError LoadEchoPath(const void* bytes, size_t size) override;
  ProcessingError SaveEchoPath(void* bytes, size_t size) const override;

  /// Learns from the saved low bands where the chunk has them, since no earlier stage has altered their echo.
  ProcessingError ProcessCapture(AudioBuffer& audio);
  ProcessingError ProcessRender(const AudioBuffer& audio);

 private:
  void* NewHandle() override;
  int SetUpHandle(void* handle) override;
  int PushSettings(void* handle) override;
  void FreeHandle(void* handle) override { MobileEcho_Free(AsCore(handle)); }
  int RequiredHandleCount() const override { return module_.output_channel_count() * module_.render_channel_count(); }
  ProcessingError TranslateHandleError(void* handle) const override;

  std::atomic<MobileEchoRoute> route_ = kEchoRouteLoud;
  std::atomic<bool> comfort_noise_ = true;
  std::optional<std::array<std::byte, kEchoPathBytes>> echo_path_;  // Once loaded, every preparation starts from it.
};

}  // namespace vozerididozirar
