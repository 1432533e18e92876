#pragma once

#include <cstdint>

namespace vozerididozirar {

/// The result of the processing module and of its components.
enum ProcessingError : int32_t {
  kProcOk = 0,
  kProcUnspecified = -1,           ///< Also every core error without a code of its own.
  kProcHandleCreateFailed = -2,    ///< A component could not create a core instance.
  kProcUnsupportedComponent = -3,  ///< An enabled component cannot run with this format.
  kProcUnsupportedOperation = -4,
  kProcNullPointer = -5,
  kProcBadParameter = -6,  ///< Out of range, or a switch that was refused. The old setting stays.
  kProcBadSampleRate = -7,
  kProcBadFrameLength = -8,  ///< Not 10 ms of the stream's rate.
  kProcBadChannelCount = -9,
  kProcStreamParameterNotSet = -11,  ///< A value needed for every chunk (delay, drift, analog level) was not given.
  kProcNotEnabled = -12,             ///< The component, or its metrics, are not switched on.
  kProcParameterWarning = -13,       ///< The value was accepted, but clamped.
};

}  // namespace vozerididozirar
