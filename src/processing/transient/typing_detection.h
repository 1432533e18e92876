#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Tells whether typing is being taken for speech: key presses that keep coinciding with the onset of voice.
/// For one thread at a time.
class TypingDetection {
 public:
  virtual ~TypingDetection() = default;

  /// Call for every 10 ms chunk. The result is refreshed once per report period.
  bool Update(bool key_pressed, bool voice);

  /// Since the last key press, rounded.
  int SecondsSinceTyping() const;

  /// Times are in chunks. An argument of 0 keeps its setting.
  void Configure(int time_window, int cost_per_key, int threshold, int decay, int key_delay, int report_period);

 private:
  // Wide, because nothing bounds them.
  int64_t voice_run_ = 0;
  int64_t chunks_since_key_ = 0;
  int64_t penalty_ = 0;
  int64_t chunks_since_report_ = 0;
  bool reported_ = false;
  bool pending_ = false;

  int time_window_ = 10;  // A voice older than this is real speech.
  int cost_per_key_ = 100;
  int threshold_ = 300;
  int decay_ = 1;
  int key_delay_ = 2;  // How long after the press its sound may arrive.
  int report_period_ = 1;
};

}  // namespace vozerididozirar
