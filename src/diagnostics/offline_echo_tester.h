#pragma once

#include <cstdint>
#include <memory>

#include "processing/audio_processing.h"

/// One side of an offline echo test, implemented by its caller. Both operations get the fields of the same frame, with
/// room for 3840 interleaved samples.
class IAudioTestSource {
 public:
  /// Called once, before the first frame. The result is ignored.
  virtual int Prepare(int16_t* samples, int* samples_per_channel, int* sample_rate_hz, int* channels) = 0;
  /// Fills in the next 10 ms and their format and gives 0, or gives anything else at the end.
  virtual int ReadFrame(int16_t* samples, int* samples_per_channel, int* sample_rate_hz, int* channels) = 0;

 protected:
  ~IAudioTestSource() = default;
};

/// Runs recordings through the echo control of a voice call, without devices or an engine.
class IAudioAECTest {
 public:
  virtual ~IAudioAECTest() = default;
  virtual void Release() = 0;

  /// Processes frames until either source ends, on the calling thread, and writes the first channel of the cleaned
  /// near end as a mono WAV file. `frames_out` counts the frames as they pass.
  ///
  /// `dump_folder` is null, or gets the debug-data files; with a name of under 3 characters nothing is processed.
  /// The parameter text goes into the process's records, and the dumps into its JdfRegistry: run one test at a time.
  virtual void ProcessFiles(IAudioTestSource* far_source, IAudioTestSource* near_source, const char* output_path,
                            int sample_rate_hz, const char* parameters, int parameters_length, int* frames_out,
                            const char* dump_folder) = 0;
};

namespace varadid {

/// Null when memory runs out. End it with Release().
IAudioAECTest* NewAudioAECTest();

/// A processing module set up as for a voice call, or null.
std::unique_ptr<vozerididozirar::AudioProcessing> NewEchoTestProcessor(const char* parameters, int parameters_length,
                                                                       int sample_rate_hz);

}  // namespace varadid
