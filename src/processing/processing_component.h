#pragma once

#include <atomic>
#include <vector>

#include "processing/audio_processing.h"
#include "system/critical_section.h"

namespace vozerididozirar {

/// The life cycle that all stages of the processing module share: a switch, and a list of core instances ("handles"),
/// usually one per channel.
///
/// Instances are created when first needed, set up afresh at every preparation, and kept until DestroyHandles, which
/// the owner must call before deleting the component. All but component_on() runs under the module's lock.
class ProcessingComponent {
 public:
  ProcessingComponent() = default;
  ProcessingComponent(const ProcessingComponent&) = delete;
  ProcessingComponent& operator=(const ProcessingComponent&) = delete;
  virtual ~ProcessingComponent() = default;

  /// While the component is on, readies its instances for the module's current formats. After a failure it must not
  /// process until a preparation has succeeded.
  virtual ProcessingError PrepareHandles();
  virtual void ApplyOptions(const ProcessingOptions& /*options*/) {}
  virtual ProcessingError DestroyHandles();

  bool component_on() const { return enabled_; }

 protected:
  /// Hands the current settings to the instances, if they are ready for them.
  virtual ProcessingError ApplyConfiguration();

  /// Switching on prepares the instances; if that fails the component stays off.
  ProcessingError SetComponentEnabled(bool enabled);

  void* handle_at(int index) const { return handles_[index]; }
  /// The instances in use. More may be kept from an earlier format.
  int handle_count() const { return handle_count_; }

 private:
  virtual void* NewHandle() = 0;               ///< Null on failure.
  virtual int SetUpHandle(void* handle) = 0;   ///< Nonzero on failure.
  virtual int PushSettings(void* handle) = 0;  ///< Nonzero on failure.
  virtual void FreeHandle(void* handle) = 0;
  virtual int RequiredHandleCount() const = 0;
  virtual ProcessingError TranslateHandleError(void* handle) const = 0;

  std::vector<void*> handles_;
  bool initialized_ = false;
  std::atomic<bool> enabled_ = false;
  int handle_count_ = 0;
};

/// A stage that offers `Interface` and works with instances of `Core`. Unless it says otherwise it has one instance per
/// capture output channel, no settings to push, and no error code more telling than kProcUnspecified.
template <typename Interface, typename Core>
class Stage : public Interface, public ProcessingComponent {
 public:
  /// `module` and its lock outlive the stage.
  Stage(const AudioProcessing& module, CriticalSectionWrapper& lock) : module_(module), lock_(lock) {}

  ProcessingError SetEnabled(bool enabled) override {
    const CriticalSectionGuard guard(lock_);
    return SetComponentEnabled(enabled);
  }
  bool IsEnabled() const override { return component_on(); }

 protected:
  static Core* AsCore(void* handle) { return static_cast<Core*>(handle); }
  Core* core_at(int index) const { return AsCore(handle_at(index)); }

  /// Changes a setting that the running instances can take over.
  template <typename Value>
  ProcessingError Configure(std::atomic<Value>& setting, Value value) {
    const CriticalSectionGuard guard(lock_);
    setting = value;
    return ApplyConfiguration();
  }

  const AudioProcessing& module_;
  CriticalSectionWrapper& lock_;

 private:
  int PushSettings(void* /*handle*/) override { return 0; }
  int RequiredHandleCount() const override { return module_.output_channel_count(); }
  ProcessingError TranslateHandleError(void* /*handle*/) const override { return kProcUnspecified; }
};

}  // namespace vozerididozirar
