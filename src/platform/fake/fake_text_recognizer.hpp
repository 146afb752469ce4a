#pragma once
// A recogniser that answers each call from a script and logs what it was given.

#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "platform/ocr.hpp"

namespace mercavo::platform {

class FakeTextRecognizer final : public TextRecognizer {
 public:
  // What one call was given.
  struct Call {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::grey8;
    std::vector<std::uint8_t> bytes;
    std::thread::id thread;
    RecognizeOptions options;
  };
  using Answer = std::variant<std::vector<OcrLine>, std::string>;

  // Queues the answer of the next call: lines, or an error text.
  void push(Answer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
  }
  // Queues one line of words as the next answer.
  void push_words(std::vector<OcrWord> words) { push(std::vector<OcrLine>{{std::move(words)}}); }
  // The answer given once the script has run out (no words by default).
  void set_default(Answer answer) {
    std::lock_guard lock(mutex_);
    default_ = std::move(answer);
  }
  void set_max_image_dimension(std::optional<std::uint32_t> limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t call_count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

  // Threads that asked for their engine to be made (`prepare`).
  std::set<std::thread::id> prepared_threads() const {
    std::lock_guard lock(mutex_);
    return prepared_;
  }
  void prepare() override {
    std::lock_guard lock(mutex_);
    prepared_.insert(std::this_thread::get_id());
  }

  std::optional<std::uint32_t> max_image_dimension() override {
    std::lock_guard lock(mutex_);
    return limit_;
  }

  using TextRecognizer::recognize;
  std::expected<std::vector<OcrLine>, std::string> recognize(
      const PictureView& picture, const RecognizeOptions& options) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({picture.width,
                      picture.height,
                      picture.format,
                      {picture.bytes.begin(), picture.bytes.end()},
                      std::this_thread::get_id(),
                      options});
    Answer answer = default_;
    if (!script_.empty()) {
      answer = std::move(script_.front());
      script_.pop_front();
    }
    if (auto* error = std::get_if<std::string>(&answer)) return std::unexpected(*error);
    return std::get<std::vector<OcrLine>>(std::move(answer));
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  std::set<std::thread::id> prepared_;
  Answer default_ = std::vector<OcrLine>{};
  std::optional<std::uint32_t> limit_ = 10000;
  std::vector<Call> calls_;
};

}  // namespace mercavo::platform
