#include "core/streams/stream_thread.h"

#include <utility>

namespace varadid {

using vozerididozirar::ThreadWrapper;

StreamThread::StreamThread(const char* name, std::function<void()> run)
    : run_(std::move(run)),
      thread_(ThreadWrapper::NewThread(&ThreadFunc, this, vozerididozirar::kThreadPriorityTimeCritical, name)) {}

bool StreamThread::Start() {
  stopping_ = false;
  return thread_->StartThread();
}

void StreamThread::Stop() {
  stopping_ = true;
  Wake();
  thread_->StopThread();
}

bool StreamThread::ThreadFunc(void* self) {
  static_cast<StreamThread*>(self)->run_();
  return false;
}

}  // namespace varadid
