#include "processing/processing_component.h"

namespace vozerididozirar {

ProcessingError ProcessingComponent::PrepareHandles() {
  if (!enabled_) return kProcOk;

  // Should this fail half-way, later settings must not be pushed into missing instances.
  initialized_ = false;
  handle_count_ = RequiredHandleCount();
  if (std::ssize(handles_) < handle_count_) handles_.resize(handle_count_);
  for (int index = 0; index < handle_count_; ++index) {
    void*& handle = handles_[index];
    if (!handle) handle = NewHandle();
    if (!handle) return kProcHandleCreateFailed;
    if (SetUpHandle(handle) != 0) return TranslateHandleError(handle);
  }
  initialized_ = true;
  return ApplyConfiguration();
}

ProcessingError ProcessingComponent::DestroyHandles() {
  for (; !handles_.empty(); handles_.pop_back()) {
    if (handles_.back()) FreeHandle(handles_.back());
  }
  initialized_ = false;
  return kProcOk;
}

ProcessingError ProcessingComponent::ApplyConfiguration() {
  if (!initialized_) return kProcOk;
  for (int index = 0; index < handle_count_; ++index) {
    if (PushSettings(handles_[index]) != 0) return TranslateHandleError(handles_[index]);
  }
  return kProcOk;
}

ProcessingError ProcessingComponent::SetComponentEnabled(bool enabled) {
  const bool was_enabled = enabled_.exchange(enabled);
  if (was_enabled || !enabled) return kProcOk;
  const ProcessingError error = PrepareHandles();
  if (error != kProcOk) enabled_ = false;
  return error;
}

}  // namespace vozerididozirar
