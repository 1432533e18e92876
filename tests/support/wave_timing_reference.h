// Plain transcriptions of the Wave device's timing rules: the playout threshold that each playout pass adapts, the
// watch that tells a play position slower than the clock, and the clock drift between the two cards.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

namespace reference {

/// One playout pass as far as it decides how much to keep queued, from the state that opening the stream sets.
struct PlayoutThreshold {
  int32_t play_buf_delay_ms = 80;
  int32_t min_play_buf_delay_ms = 25;
  uint32_t check_interval_ms = 10;
  int32_t adaptation_counter = 1700;
  int32_t empty_count = 0;
  bool intro = true;
  int32_t use_header = 0;

  /// True when the pass takes a block.
  bool Pass(int32_t remaining_ms, std::optional<int32_t> fixed_ms) {
    adaptation_counter += 1;
    const int32_t threshold_ms = fixed_ms ? *fixed_ms : play_buf_delay_ms;
    bool takes_block = false;
    if (remaining_ms < threshold_ms + 9) {
      check_interval_ms = 5;
      if (remaining_ms == 0) {
        if (adaptation_counter > 30) {
          empty_count += 1;
          if (empty_count == 2) {
            play_buf_delay_ms += 15;
            min_play_buf_delay_ms += 20;
            adaptation_counter = 50;
          } else if (empty_count == 3) {
            play_buf_delay_ms += 30;
            min_play_buf_delay_ms += 25;
            empty_count = 0;
            adaptation_counter = 0;
          } else {
            play_buf_delay_ms += 15;
            min_play_buf_delay_ms += 10;
            adaptation_counter = 50;
          }
        }
      } else if (remaining_ms < min_play_buf_delay_ms) {
        if (adaptation_counter > 30) {
          play_buf_delay_ms += 10;
          if (!intro) adaptation_counter = 0;
        }
      } else {
        empty_count = 0;
        if (remaining_ms >= threshold_ms - 9) check_interval_ms = 10;
      }
      takes_block = true;
    }
    if (remaining_ms > threshold_ms + 9) {
      empty_count = 0;
      check_interval_ms = 2;
    }
    if (adaptation_counter > 2000) {
      intro = false;
      play_buf_delay_ms -= 1;
      adaptation_counter = 1990;
    }
    play_buf_delay_ms = std::min(std::max(play_buf_delay_ms, min_play_buf_delay_ms), 150);
    if (min_play_buf_delay_ms > 65 && use_header == 0) min_play_buf_delay_ms = 65;
    return takes_block;
  }

  /// The play position has proved slow, and the queue is measured by its headers from now on.
  void OnSlowPosition() {
    use_header += 1;
    if (use_header == 1) min_play_buf_delay_ms = 80;
    if (use_header == 2) min_play_buf_delay_ms = 100;
  }
};

/// The drift check of the playout delay estimate, from the state that starting playout sets.
struct PositionWatch {
  int64_t accumulator = 0;
  int32_t previous_difference_ms = 0;
  int32_t hold = 20;
  uint32_t last_time_ms = 0;

  /// True when the accumulated drift has fallen below -200.
  bool Estimate(uint32_t played_frames, int32_t queued_ms, uint32_t now_ms) {
    if (queued_ms < 20 || now_ms - last_time_ms > 40) hold = 100;
    last_time_ms = now_ms;
    if (played_frames != 0) {
      const auto difference_ms = static_cast<int32_t>(played_frames / 48 - now_ms);
      if (previous_difference_ms != 0 && hold == 0) {
        accumulator = accumulator * 990 / 1000 + int64_t{difference_ms - previous_difference_ms} * 10;
      }
      previous_difference_ms = difference_ms;
    }
    if (hold != 0) hold -= 1;
    if (accumulator >= -200) return false;
    accumulator = 0;
    return true;
  }
};

/// How far a position counter went on, counting a wrap at the smallest power of two not below its last value, or at
/// 2^32 beyond half its range.
inline uint32_t CounterAdvance(uint32_t previous, uint32_t position) {
  if (position >= previous) return position - previous;
  const uint64_t period = previous > 0x80000000u ? uint64_t{1} << 32 : std::bit_ceil(uint64_t{previous});
  return static_cast<uint32_t>(period - previous + position);
}

/// Played advance less recorded advance since the previous call; 0 at the first.
struct ClockDrift {
  std::optional<uint32_t> played_frames, recorded_frames;

  int32_t Update(uint32_t played, uint32_t recorded) {
    int32_t drift = 0;
    if (played_frames) {
      drift = static_cast<int32_t>(CounterAdvance(*played_frames, played) - CounterAdvance(*recorded_frames, recorded));
    }
    played_frames = played;
    recorded_frames = recorded;
    return drift;
  }
};

}  // namespace reference
