/*
 * Reads and writes 16-bit PCM WAV files through stdio, and stops at a failed check when a file
 * cannot be used. A reader parses the header in its constructor and then counts down the samples
 * that the header promised. A writer first reserves room for the header, appends samples while it
 * counts them, and fills the header in on destruction, when the count is final. The float
 * overloads go through the int16 ones piece by piece, so counting and checking happen in one
 * place.
 */
#include "signal/wav_file.h"

#include <algorithm>
#include <vector>

#include "signal/sample_conversion.h"
#include "signal/wav_header.h"
#include "system/checks.h"

namespace vozerididozirar {
namespace {

constexpr int kWavFormat = kWavFormatPcm;
constexpr int kBytesPerSample = 2;

/// Floats pass through int16 in pieces of about this size.
constexpr uint32_t kChunkSamples = 2048;

class ReadableWavFile final : public ReadableWav {
 public:
  explicit ReadableWavFile(FILE* file) : file_(file) {}
  size_t Read(void* buffer, size_t bytes) override { return fread(buffer, 1, bytes, file_); }

 private:
  FILE* const file_;
};

}  // namespace

WavFileReader::WavFileReader(const std::string& path) : file_handle_(fopen(path.c_str(), "rb")) {
  RAVO_CHECK(file_handle_ && "Could not open wav file for reading.");
  ReadableWavFile readable(file_handle_);
  int format = 0;
  int bytes_per_sample = 0;
  RAVO_CHECK(ReadWavHeader(&readable, &num_channels_, &sample_rate_, &format, &bytes_per_sample, &num_samples_));
  num_samples_remaining_ = num_samples_;
  // ReadWavHeader() also accepts A-law, mu-law and 8-bit PCM, whose samples the int16 reads would
  // misread.
  RAVO_CHECK_EQ(kWavFormat, format);
  RAVO_CHECK_EQ(kBytesPerSample, bytes_per_sample);
}

WavFileReader::~WavFileReader() { RAVO_CHECK_EQ(0, fclose(file_handle_)); }

uint32_t WavFileReader::ReadSamples(uint32_t count, int16_t* samples) {
  // Other chunks may follow the samples.
  const uint32_t wanted = std::min(count, num_samples_remaining_);
  const auto read = static_cast<uint32_t>(fread(samples, kBytesPerSample, wanted, file_handle_));
  // A file cut short gives fewer samples than its header promised, which is accepted; a short read
  // for another reason is fatal.
  RAVO_CHECK(read == wanted || feof(file_handle_));
  RAVO_CHECK_LE(read, num_samples_remaining_);
  num_samples_remaining_ -= read;
  return read;
}

uint32_t WavFileReader::ReadSamples(uint32_t count, float* samples) {
  uint32_t total = 0;
  while (total < count) {
    int16_t chunk[kChunkSamples];
    const uint32_t read = ReadSamples(std::min(kChunkSamples, count - total), chunk);
    // A `count` beyond the data would otherwise keep the loop going forever.
    if (read == 0) break;
    std::copy_n(chunk, read, samples + total);
    total += read;
  }
  return total;
}

WavFileWriter::WavFileWriter(const std::string& path, int sample_rate, int num_channels)
    : sample_rate_(sample_rate), num_channels_(num_channels), file_handle_(fopen(path.c_str(), "wb")) {
  RAVO_CHECK(file_handle_ && "Could not open wav file for writing.");
  CheckParameters();
  // Keeps the first 44 bytes free so that the samples start behind them; the destructor seeks back
  // and overwrites these zeros.
  const uint8_t blank_header[kWavHeaderSize] = {};
  RAVO_CHECK_EQ(1u, fwrite(blank_header, kWavHeaderSize, 1, file_handle_));
}

WavFileWriter::~WavFileWriter() {
  RAVO_CHECK_EQ(0, fseek(file_handle_, 0, SEEK_SET));
  uint8_t header[kWavHeaderSize];
  BuildWavHeader(header, num_channels_, sample_rate_, kWavFormat, kBytesPerSample, num_samples_);
  RAVO_CHECK_EQ(1u, fwrite(header, kWavHeaderSize, 1, file_handle_));
  RAVO_CHECK_EQ(0, fclose(file_handle_));
}

void WavFileWriter::WriteSamples(const int16_t* samples, uint32_t count) {
  const auto written = static_cast<uint32_t>(fwrite(samples, kBytesPerSample, count, file_handle_));
  RAVO_CHECK_EQ(count, written);
  num_samples_ += written;
  // Runs after each write, so the total must be whole sample frames every time and must still fit
  // the header's 32-bit sizes.
  CheckParameters();
}

void WavFileWriter::WriteSamples(const float* samples, uint32_t count) {
  // Each piece has to be whole sample frames by itself.
  const uint32_t channels = num_channels_;
  // With 6 channels, 2048 / 6 gives 341 frames and so pieces of 2046 samples. Above 2048 channels
  // the quotient is 0, and the maximum makes a piece one whole frame. A piece that split a frame
  // would fail CheckParameters() in the int16 overload.
  const uint32_t chunk_samples = std::max(kChunkSamples / channels, 1u) * channels;
  std::vector<int16_t> chunk(std::min(chunk_samples, count));
  for (uint32_t done = 0; done < count; done += chunk_samples) {
    const uint32_t length = std::min(chunk_samples, count - done);
    ScaledFloatToInt16(samples + done, length, chunk.data());
    WriteSamples(chunk.data(), length);
  }
}

void WavFileWriter::CheckParameters() const {
  RAVO_CHECK(CheckWavParameters(num_channels_, sample_rate_, kWavFormat, kBytesPerSample, num_samples_));
}

WavFileWriter* WavOut_Open(const char* path, int sample_rate, int num_channels) {
  return new WavFileWriter(path, sample_rate, num_channels);
}

void WavOut_WriteFloat(WavFileWriter* writer, const float* samples, uint32_t count) {
  writer->WriteSamples(samples, count);
}

int WavOut_SampleRate(const WavFileWriter* writer) { return writer->sample_rate(); }

int WavOut_Channels(const WavFileWriter* writer) { return writer->num_channels(); }

uint32_t WavOut_SampleCount(const WavFileWriter* writer) { return writer->num_samples(); }

void WavOut_Close(WavFileWriter* writer) { delete writer; }

}  // namespace vozerididozirar
