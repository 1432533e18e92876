// What the stand-in tells ThreadSanitizer. In other builds these do nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define STANDIN_TSAN
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STANDIN_TSAN
#endif
#endif

#ifdef STANDIN_TSAN
#include <sanitizer/tsan_interface.h>

extern "C" {
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
}
#define STANDIN_ANNOTATE(call) call
#else
#define STANDIN_ANNOTATE(call)
#endif

namespace standin::kernel {

/// Between these two the calling thread's reads, writes and synchronisation go unseen.
inline void BeginUnseen() {
  STANDIN_ANNOTATE(AnnotateIgnoreReadsBegin(__FILE__, __LINE__));
  STANDIN_ANNOTATE(AnnotateIgnoreSyncBegin(__FILE__, __LINE__));
}
inline void EndUnseen() {
  STANDIN_ANNOTATE(AnnotateIgnoreSyncEnd(__FILE__, __LINE__));
  STANDIN_ANNOTATE(AnnotateIgnoreReadsEnd(__FILE__, __LINE__));
}

/// What a thread did before Publish happens before what another does after Observe of the same object: the ordering
/// that Windows promises for it. Called with the Lock held; when it is held twice, as in a timer's callback, they order
/// nothing.
inline void Publish([[maybe_unused]] void* object) {
  EndUnseen();
  STANDIN_ANNOTATE(__tsan_release(object));
  BeginUnseen();
}
inline void Observe([[maybe_unused]] void* object) {
  EndUnseen();
  STANDIN_ANNOTATE(__tsan_acquire(object));
  BeginUnseen();
}

}  // namespace standin::kernel
