#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Why a call into an echo core returned -1. The core keeps the last one; it is 0 while nothing has failed.
enum EchoCoreError : int32_t {
  kCoreInitFailed = 12000,
  kCoreUnsupported = 12001,
  kCoreUninitialized = 12002,
  kCoreNullPointer = 12003,
  kCoreBadParameter = 12004,
  kCoreParameterWarning = 12050,    ///< The audio was processed all the same.
  kMobileParameterWarning = 12100,  ///< The same, from the mobile echo control.
};

/// What a core's init flag holds once it has been initialised.
inline constexpr int32_t kCoreInitializedMark = 42;

}  // namespace vozerididozirar
