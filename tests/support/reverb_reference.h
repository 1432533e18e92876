/*
 * Adds a reverb to a mono signal in place. Each sample is damped, diffused and written to a tapped
 * line; the four taps feed four delay lines that feed back into each other through a matrix. Taps
 * and lines are summed, pass three more diffusers and join the dry sample. SetParam only stores
 * its values, and the next Process applies those that changed, so filters and lines keep ringing
 * across calls.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

/// The plain reverb written out plainly, in single precision, with every sum in the order of its definition.
namespace test::reference {

/// Reading n back gives the value written n writes before the one at the index.
struct Ring {
  explicit Ring(int length = 1) : buf(std::max(length, 1), 0.0f) {}
  // Adding ten lengths keeps the index from going below 0, so n may be longer than the ring.
  float Back(int n) const { return buf[(index - n + 10 * buf.size()) % buf.size()]; }
  void Write(float v) { buf[index] = v; }
  void Advance() { index = (index + 1) % static_cast<int>(buf.size()); }
  std::vector<float> buf;
  int index = 0;
};

struct Damper {
  float coefficient = 0, y = 0;
  // A coefficient of 0 passes x through unchanged; nearer to 1, the output follows more slowly.
  float operator()(float x) { return y = (y - x) * coefficient + x; }
};

struct Diffuser {
  Ring ring;
  float k = 0;
  float operator()(float x) {
    // The slot about to be overwritten is the oldest, so the delay is the whole ring.
    const float y = ring.buf[ring.index];
    const float w = x - k * y;
    ring.buf[ring.index] = w;
    ring.Advance();
    return k * w + y;
  }
};

// -90 dB and below count as silence and give exactly 0.
inline float FactorOf(float db) { return db > -90 ? std::pow(10.0f, db / 20) : 0.0f; }

class Reverb {
 public:
  explicit Reverb(int rate) : rate_(static_cast<float>(rate)) {
    const float max_delay = rate_ * 600 / 340;
    const float largest = rate_ * 50 / 340;
    input_.coefficient = 1 - 0.5f;
    for (int i = 0; i < 4; ++i) lines_[i] = Ring(static_cast<int>(max_delay) + 1000), dampers_[i].coefficient = 0.5f;
    // The loss per sample that comes to a factor of 0.001 after seven seconds. It must be set
    // before SetLines and SetTap, which take powers of it.
    alpha_ = std::pow(static_cast<double>(0.001f), 1.0 / static_cast<int>(static_cast<double>(rate_) * 7.0f));
    SetLines(largest);
    const float scale = static_cast<float>(lengths_[3]) / 1341;
    const float spread = 15;
    const int e1 = 369 + static_cast<int>(spread * 0.125541f);
    const int e2 = 931 + static_cast<int>(3 * spread * 0.854046f);
    // The four parts divide 1341 in proportion: e1 = 370 and e2 = 969 give 210, 160, 599 and 372.
    // They stay fixed when the room size changes later.
    const int lengths[4] = {static_cast<int>(scale * 210), static_cast<int>(scale * static_cast<float>(e1 - 210)),
                            static_cast<int>(scale * static_cast<float>(e2 - e1)),
                            static_cast<int>(scale * static_cast<float>(1341 - e2))};
    const float ks[4] = {0.75f, 0.75f, 0.625f, 0.625f};
    for (int i = 0; i < 4; ++i) diffusers_[i] = {Ring(lengths[i]), ks[i]};
    for (int i = 0; i < 4; ++i) SetTap(i, static_cast<int>(largest * kTapShares[i] + 5));
  }

  void SetParam(float room, float time_s, float damping, float bandwidth, float dry_db, float early_db, float tail_db) {
    requested_ = {room, time_s, damping, bandwidth, early_db, tail_db};
    dry_db_ = dry_db;
  }

  void Process(std::vector<int16_t>& pcm) {
    for (int v = 0; v < 6; ++v) {
      // Size is handled before time, so when both change the line gains end up with the new
      // alpha_, while the tap gains keep the one in force when SetTap ran.
      if (requested_[v] == applied_[v]) continue;
      applied_[v] = requested_[v];
      const float value = requested_[v];
      switch (v) {
        case 0: {
          const float size = value > 1 ? value : 1;
          // 0.00294 is about 1 / 340, so a size of 50 nearly repeats the constructor's lengths:
          // 7056 against 7058.8 at 48000 Hz.
          const float largest = rate_ * size * 0.00294f;
          SetLines(largest);
          for (int i = 0; i < 4; ++i) SetTap(i, 5 + static_cast<int>(std::nearbyint(largest * kTapShares[i])));
          break;
        }
        case 1:
          alpha_ = std::pow(static_cast<double>(0.001f), 1.0 / static_cast<double>(rate_ * value));
          // A longer line loses more per pass, so all four fade at the same rate.
          for (int i = 0; i < 4; ++i) gains_[i] = -static_cast<float>(std::pow(alpha_, lengths_[i]));
          break;
        case 2:
          for (Damper& d : dampers_) d.coefficient = value;
          break;
        case 3:
          input_.coefficient = 1 - value;
          break;
        case 4:
          early_ = FactorOf(value);
          break;
        case 5:
          tail_ = FactorOf(value);
          break;
      }
    }
    const float dry = FactorOf(dry_db_);
    for (int16_t& sample : pcm) {
      const float s = sample;
      float z = input_(s);
      z = diffusers_[0](z);
      taps_.Write(z);
      float u[4], d[4];
      for (int i = 0; i < 4; ++i) u[i] = tap_gains_[i] * taps_.Back(taps_at_[i]);
      taps_.Advance();
      // The lines are read before this sample is written to them, which closes the loop without a
      // circular dependency.
      for (int i = 0; i < 4; ++i) d[i] = dampers_[i](gains_[i] * lines_[i].Back(lengths_[i]));
      const float sum = tail_ * (d[0] - d[1] + d[2] - d[3]) + early_ * (u[0] - u[1] + u[2] - u[3]) + early_ * s;
      // The rows are at right angles and of length 1, so mixing keeps the energy; the fading comes
      // from the gains and dampers alone.
      const float f[4] = {(d[0] + d[1] - d[2] - d[3]) / 2, (d[0] - d[1] - d[2] + d[3]) / 2,
                          (-d[0] + d[1] - d[2] + d[3]) / 2, (d[0] + d[1] + d[2] + d[3]) / 2};
      for (int i = 0; i < 4; ++i) lines_[i].Write(u[i] + f[i]), lines_[i].Advance();
      float y = sum;
      for (int i = 1; i < 4; ++i) y = diffusers_[i](y);
      const float out = y + s * dry;
      // Clamping comes before the cast, so loud sums stop at the limits instead of wrapping.
      sample = static_cast<int16_t>(std::clamp(std::trunc(out), -32768.0f, 32767.0f));
    }
  }

 private:
  static constexpr float kTapShares[4] = {0.41f, 0.3f, 0.155f, 0};

  void SetLines(float largest) {
    const float shares[4] = {1, 0.81649f, 0.7071f, 0.63245f};
    for (int i = 0; i < 4; ++i) {
      lengths_[i] = static_cast<int>(std::nearbyint(largest * shares[i]));
      gains_[i] = -static_cast<float>(std::pow(alpha_, lengths_[i]));
    }
  }
  void SetTap(int i, int at) {
    taps_at_[i] = at;
    tap_gains_[i] = static_cast<float>(std::pow(alpha_, at));
  }

  float rate_;
  double alpha_ = 0;
  Damper input_;
  Diffuser diffusers_[4];
  Ring taps_{44000};
  int taps_at_[4] = {};
  float tap_gains_[4] = {};
  Ring lines_[4];
  Damper dampers_[4];
  int lengths_[4] = {};
  float gains_[4] = {};
  float early_ = 0.5f, tail_ = 0.5f;
  // Both follow the case numbers in Process. The dry level stays apart, as each call converts it
  // anew.
  std::array<float, 6> requested_{}, applied_{};
  float dry_db_ = 0;
};

}  // namespace test::reference
