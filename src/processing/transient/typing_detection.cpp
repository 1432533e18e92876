#include "processing/transient/typing_detection.h"

#include <utility>

namespace vozerididozirar {

bool TypingDetection::Update(bool key_pressed, bool voice) {
  voice_run_ = voice ? voice_run_ + 1 : 0;
  chunks_since_key_ = key_pressed ? 0 : chunks_since_key_ + 1;

  if (chunks_since_key_ < key_delay_ && voice && voice_run_ < time_window_) {
    penalty_ += cost_per_key_;
    if (penalty_ > threshold_) pending_ = true;
  }
  if (penalty_ > 0) penalty_ -= decay_;

  if (++chunks_since_report_ >= report_period_) {
    reported_ = std::exchange(pending_, false);
    chunks_since_report_ = 0;
  }
  return reported_;
}

int TypingDetection::SecondsSinceTyping() const {
  constexpr int kChunksPerSecond = 100;
  return static_cast<int>((chunks_since_key_ + kChunksPerSecond / 2) / kChunksPerSecond);
}

void TypingDetection::Configure(int time_window, int cost_per_key, int threshold, int decay, int key_delay,
                                int report_period) {
  if (time_window != 0) time_window_ = time_window;
  if (cost_per_key != 0) cost_per_key_ = cost_per_key;
  if (threshold != 0) threshold_ = threshold;
  if (decay != 0) decay_ = decay;
  if (key_delay != 0) key_delay_ = key_delay;
  if (report_period != 0) report_period_ = report_period;
}

}  // namespace vozerididozirar
