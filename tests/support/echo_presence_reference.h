/*
 * Decides whether the second signal holds a delayed copy of the first. Feed gathers samples into
 * blocks and hands each full one to Process, which stores the first signal's spectrum in a ring of
 * slots, measures the coherence at each delay and picks the best. The counters that HasEcho reads
 * grow from that choice and from the two Activity judgements. Samples must be fed in order, since
 * averages, ring and partial block carry over between calls.
 */
#pragma once

#include <kissfft/kiss_fftr.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

/// The echo-presence detector written out plainly: 256-sample blocks of two 16 kHz signals, the second compared with
/// the first's recent blocks by smoothed spectral coherence, and echo counted once the best delay holds still.
namespace test::reference {

class EchoPresence {
 public:
  // One delay is one block of 16 ms, so 500 ms gives 31 slots. A range below 16 ms would give
  // none, and the slot arithmetic divides by this number.
  explicit EchoPresence(int range_ms)
      : delays_(range_ms * 16000 / 256000),
        previous_slot_(delays_ - 1),
        slot_active_(delays_),
        first_spectra_(delays_),
        first_smoothed_(delays_),
        cross_(delays_),
        fft_(kiss_fftr_alloc(kFft, 0, nullptr, nullptr)) {
    for (int n = 0; n < kFft; ++n) window_[n] = std::sin(std::numbers::pi * n / kFft);
  }
  ~EchoPresence() { kiss_fftr_free(fft_); }
  EchoPresence(const EchoPresence&) = delete;
  EchoPresence& operator=(const EchoPresence&) = delete;

  void Feed(const int16_t* first, const int16_t* second, int count) {
    const int blocks = (fill_ + count) / kBlock;
    // After more than 3750 blocks, a minute of sound, nothing is analysed and the verdict stands.
    // Only the counts go on: with fill_ at 200, 160 more samples make one block and leave 104.
    if (block_counter_ > 3750) {
      block_counter_ += blocks;
      fill_ = fill_ + count - kBlock * blocks;
      return;
    }
    int taken = 0;
    for (int block = 0; block < blocks; ++block) {
      for (int n = fill_; n < kBlock; ++n, ++taken) first_block_[n] = first[taken], second_block_[n] = second[taken];
      Process();
      ++block_counter_;
      fill_ = 0;
    }
    for (; taken < count; ++taken, ++fill_) first_block_[fill_] = first[taken], second_block_[fill_] = second[taken];
  }

  bool HasEcho() const { return counted_ > 0 && static_cast<double>(echo_) / counted_ > 0.3; }
  bool FirstActive() const { return first_active_; }
  bool SecondActive() const { return second_active_; }

 private:
  static constexpr int kBlock = 256, kFft = 512, kBins = 257;
  using Spectrum = std::array<std::complex<double>, kBins>;
  using Powers = std::array<double, kBins>;

  struct Activity {
    double floor;
    int hangover = 0;

    bool Judge(Powers power) {
      double sum = 0;
      for (double& p : power) p = std::max(p, floor), sum += p;
      double total = 0;
      for (const double p : power) total += p / sum * std::log(p / sum);
      // -total is the entropy of the spectrum. A flat one, such as silence lifted to the floor in
      // each bin, gives ln 257, about 5.55, and is not active; peaks bring it below 5. After an
      // active block, the next four count as active too.
      if (5.0 > -total) {
        hangover = 5;
        return true;
      }
      return --hangover > 0;
    }
  };

  static double Smooth(double old_value, double new_value) { return 0.9 * old_value + (1 - 0.9) * new_value; }

  void Analyse(std::array<double, kBlock>& previous, const std::array<double, kBlock>& block, Spectrum& spectrum,
               Powers& power) {
    std::array<float, kFft> frame;
    for (int n = 0; n < kBlock; ++n) {
      frame[n] = static_cast<float>(window_[n] * previous[n] * 0.000030517578125);
      frame[kBlock + n] = static_cast<float>(window_[kBlock + n] * block[n] * 0.000030517578125);
    }
    previous = block;
    std::array<kiss_fft_cpx, kBins> out;
    kiss_fftr(fft_, frame.data(), out.data());
    for (int b = 0; b < kBins; ++b) {
      spectrum[b] = {out[b].r, out[b].i};
      power[b] = spectrum[b].real() * spectrum[b].real() + spectrum[b].imag() * spectrum[b].imag();
    }
  }

  void Process() {
    Powers second_power, first_power;
    Analyse(second_previous_, second_block_, second_spectrum_, second_power);
    Analyse(first_previous_, first_block_, first_spectra_[current_slot_], first_power);
    for (int b = 0; b < kBins; ++b) {
      second_smoothed_[b] = Smooth(second_smoothed_[b], second_power[b]);
      // The average goes on from the slot before, as this slot still holds the value from a whole
      // turn of the ring ago.
      first_smoothed_[current_slot_][b] = Smooth(first_smoothed_[previous_slot_][b], first_power[b]);
    }
    second_active_ = second_activity_.Judge(second_power);
    first_active_ = first_activity_.Judge(first_power);
    slot_active_[current_slot_] = first_active_;

    int best = 0;
    double best_sum = 0;
    for (int k = 0; k < delays_; ++k) {
      const int slot = (current_slot_ - k + delays_) % delays_;
      double sum = 0;
      // Bins are 31.25 Hz apart, so this covers about 281 to 5344 Hz.
      for (int b = 9; b <= 171; ++b) {
        const std::complex<double> s = second_spectrum_[b], f = first_spectra_[slot][b];
        std::complex<double>& c = cross_[k][b];
        // This is conj(s) f. cross_ is indexed by delay and not by slot, so each average stays
        // with one delay while the ring turns.
        c = {Smooth(c.real(), s.real() * f.real() + s.imag() * f.imag()),
             Smooth(c.imag(), s.real() * f.imag() - s.imag() * f.real())};
        sum += (c.real() * c.real() + c.imag() * c.imag()) / (first_smoothed_[slot][b] * second_smoothed_[b] + 1e-10);
      }
      if (sum > best_sum) best_sum = sum, best = k;
    }

    const bool item = slot_active_[(current_slot_ - best + delays_) % delays_];
    counted_ += item;
    const bool echo = item && second_active_;
    // Echo counts only once the best delay has held still. The block that changes it sets stable_
    // to 0, the next 18 collect in pending_, and the 19th moves them to echo_. A change before
    // that drops them, while counted_ keeps its blocks, so a wandering delay lowers the ratio in
    // HasEcho.
    if (best == last_best_) {
      ++stable_;
      if (stable_ < 19) {
        pending_ += echo;
      } else if (stable_ == 19) {
        echo_ += pending_ + echo;
        pending_ = 0;
      } else if (echo) {
        ++echo_;
        pending_ = 0;
      }
    } else {
      stable_ = pending_ = 0;
    }
    last_best_ = best;
    previous_slot_ = current_slot_;
    current_slot_ = (current_slot_ + 1) % delays_;
  }

  // Must stay the first member: previous_slot_ and the sizes of the vectors are initialised from
  // it.
  const int delays_;
  int current_slot_ = 0, previous_slot_;
  int block_counter_ = 0, fill_ = 0;
  int last_best_ = 0, stable_ = 0, pending_ = 0, counted_ = 0, echo_ = 0;
  bool first_active_ = false, second_active_ = false;
  std::vector<bool> slot_active_;
  std::array<double, kFft> window_;
  std::array<double, kBlock> first_previous_{}, second_previous_{}, first_block_{}, second_block_{};
  Spectrum second_spectrum_{};
  std::vector<Spectrum> first_spectra_;
  Powers second_smoothed_{};
  std::vector<Powers> first_smoothed_;
  std::vector<Spectrum> cross_;
  Activity first_activity_{0.01}, second_activity_{0.001};
  kiss_fftr_cfg fft_;
};

}  // namespace test::reference
