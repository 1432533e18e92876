#include <memory>

#include "device/audio_device_module_impl.h"
#include "signal/siglib_init.h"
#include "system/atomic_int32.h"

namespace vozerididozirar {
namespace {

/// Completes a RefCountedModule. The count starts at 0.
template <typename Base>
class RefCountImpl final : public Base {
 public:
  using Base::Base;

  int32_t AddRef() override { return references_.Increment(); }
  int32_t Release() override {
    const int32_t left = references_.Decrement();
    if (left == 0) delete this;
    return left;
  }

 private:
  AtomicInt32 references_;
};

}  // namespace

AudioDeviceModule* CreateAudioDeviceModule(int32_t id, AudioLayer layer) {
  auto module = std::make_unique<RefCountImpl<AudioDeviceModuleImpl>>(id, layer);
  module->CheckPlatform();
  if (module->CreatePlatformSpecificObjects() == -1) return nullptr;
  module->AttachAudioBuffer();
  module->AttachAudioEndpointCallback();
  SigLib_Init();
  return module.release();
}

}  // namespace vozerididozirar
