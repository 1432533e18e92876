/*
 * Queues audio between a client and an endpoint, converting between the client's format and the
 * endpoint's mix format. While a stream is attached, the endpoint drives it once a period: Play
 * takes frames off the client's queue and adds them to the mix, and Record cuts the endpoint's
 * sound into packets for the client to collect. Start and Stop attach and detach the stream, and a
 * change of the endpoint's generation rules out any further start.
 */
#include "sound/stream.h"

#include <algorithm>
#include <utility>

#include "sound/endpoint.h"

namespace standin::sound {

using kernel::kNsPerSecond;

// `generation_` is read through `endpoint_`, which is initialised first; the parameter has been
// moved from by then.
Stream::Stream(std::shared_ptr<SimulatedEndpoint> endpoint, const Format& format)
    : endpoint_(std::move(endpoint)), format_(format), generation_(endpoint_->generation()) {}

Stream::~Stream() { Stop(); }

bool Stream::invalidated() const { return generation_ != endpoint_->generation(); }

void Stream::Start() {
  // The exchange makes a repeated Start harmless, so that a stream is attached once per run. An
  // invalidated stream never reaches it.
  if (!invalidated() && !std::exchange(running_, true)) endpoint_->Attach(*this);
}

void Stream::Stop() {
  if (std::exchange(running_, false)) endpoint_->Detach(*this);
}

PlayStream::PlayStream(std::shared_ptr<SimulatedEndpoint> endpoint, const Format& format)
    : Stream(std::move(endpoint), format), converter_(format, endpoint_->config().mix_format) {}

void PlayStream::Write(std::span<const BYTE> bytes) {
  // Dry periods count as underruns only once more audio follows them. Silence after the last write
  // is therefore not an underrun.
  if (!bytes.empty()) endpoint_->CountUnderruns(std::exchange(dry_periods_, 0));
  Decode(bytes, format_, queue_);
}

uint32_t PlayStream::queued_frames() const { return static_cast<uint32_t>(queue_.size() / format_.channels); }

uint64_t PlayStream::PlayedFrames() const {
  // The cap keeps the multiplication below small however long ago the last period was. It can't
  // change the result, as a period lasts far less than a second.
  const int64_t since_ns = std::min(kernel::NowNs() - last_taken_ns_, kNsPerSecond);
  const auto sounded = static_cast<size_t>(since_ns * format_.rate_hz / kNsPerSecond);
  // The latest period's frames sound gradually, the earlier ones are over. At 48000 Hz with 960
  // frames taken, 480 of them 4 ms ago, this gives 480 + 192 = 672.
  return taken_frames_ - last_taken_frames_ + std::min(sounded, last_taken_frames_);
}

void PlayStream::Reset() {
  queue_.clear();
  taken_frames_ = 0;
  last_taken_frames_ = 0;
  dry_periods_ = 0;
}

bool PlayStream::Play(int64_t period, Samples& mix) {
  const size_t wanted = FramesIn(period, format_.rate_hz);
  last_taken_frames_ = std::min<size_t>(wanted, queued_frames());
  last_taken_ns_ = kernel::NowNs();
  taken_frames_ += last_taken_frames_;
  // Waiting for the very first audio is not dry, hence the test of `taken_frames_`.
  if (last_taken_frames_ < wanted && taken_frames_ > 0) ++dry_periods_;

  const auto end = queue_.begin() + static_cast<ptrdiff_t>(last_taken_frames_ * format_.channels);
  scratch_.assign(queue_.begin(), end);
  queue_.erase(queue_.begin(), end);
  // Pads a short period with silence, because the converter reads a whole period whatever the
  // queue held.
  scratch_.resize(wanted * format_.channels);
  converter_.Convert(period, scratch_);

  const float gain = endpoint_->session_volume();
  // Adds to what is already in `mix`. After conversion `scratch_` has to be at least as long as
  // `mix`.
  for (size_t i = 0; i < mix.size(); ++i) mix[i] += gain * scratch_[i];
  return true;
}

RecordStream::RecordStream(std::shared_ptr<SimulatedEndpoint> endpoint, const Format& format, uint32_t capacity_frames)
    : Stream(std::move(endpoint), format),
      capacity_frames_(capacity_frames),
      converter_(endpoint_->config().mix_format, format) {}

void RecordStream::PopPacket() {
  queued_frames_ -= packets_.front().frames;
  packets_.pop_front();
}

void RecordStream::MovePacketsTo(Bytes& bytes) {
  for (; const Packet* packet = NextPacket(); PopPacket()) {
    bytes.insert(bytes.end(), packet->bytes.begin(), packet->bytes.end());
  }
}

void RecordStream::Reset() {
  pending_.clear();
  packets_.clear();
  queued_frames_ = 0;
  position_ = 0;
  // The first packet after a reset is marked as following a gap, as is a new stream's first.
  after_gap_ = true;
}

void RecordStream::Record(int64_t period, const Samples& sound) {
  constexpr BYTE kRubbish = 0x3D;
  scratch_ = sound;
  converter_.Convert(period, scratch_);
  Encode(scratch_, format_, pending_);

  // Decided once, so all packets finished in this period are either kept or lost.
  const bool full = queued_frames_ >= capacity_frames_;
  auto pending_frames = static_cast<uint32_t>(pending_.size() / format_.frame_bytes());
  while (const uint32_t frames = NextPacketFrames(pending_frames)) {
    const auto end = pending_.begin() + static_cast<ptrdiff_t>(frames) * format_.frame_bytes();
    if (full) {
      endpoint_->CountOverrun();
    } else {
      // Pending audio ends where the next period starts, so its first frame is that much older:
      // 720 frames at 48000 Hz began 15 ms before.
      const int64_t time_ns = endpoint_->StartNs(period + 1) - pending_frames * kNsPerSecond / format_.rate_hz;
      if (endpoint_->packets_silent()) std::fill(pending_.begin(), end, kRubbish);
      packets_.push_back(
          {Bytes(pending_.begin(), end), frames, position_, time_ns, endpoint_->packets_silent(), after_gap_});
      queued_frames_ += frames;
    }
    after_gap_ = full;
    pending_.erase(pending_.begin(), end);
    pending_frames -= frames;
    // Lost packets advance the position too, which lets a client see how much is missing.
    position_ += frames;
    ++packets_made_;
  }
}

// 0 until there is enough.
uint32_t RecordStream::NextPacketFrames(uint32_t pending_frames) const {
  // Sizes are used in turn, and lost packets use up their turn. With sizes 300 and 500 and 480
  // frames pending, one packet of 300 is made and the other 180 wait. The minimum of 1 keeps a
  // size of 0 from being taken for "not enough".
  const std::vector<uint32_t>& sizes = endpoint_->config().packet_frames;
  const uint32_t frames = sizes.empty() ? pending_frames : std::max(sizes[packets_made_ % sizes.size()], 1U);
  return frames <= pending_frames ? frames : 0;
}

}  // namespace standin::sound
