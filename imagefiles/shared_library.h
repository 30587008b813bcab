// Codec libraries opened at first use. Linking libheif and libjxl would map
// them, and the encoders and decoders they pull in (x265, aom, dav1d,
// libde265, brotli, highway), into every run: some 28 MB of address space
// before a single file is read, which the program's memory limits would have
// to leave room for even when no such file is ever given.
#ifndef QUILLON_IMAGEFILES_SHARED_LIBRARY_H_
#define QUILLON_IMAGEFILES_SHARED_LIBRARY_H_

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

namespace quillon {

// Looks `name` up in `library`; false when it is missing.
template <typename Function>
bool FindCall(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// A library's table of calls, `Calls`, filled by `find` from the library
// `soname` the first time it is asked for. Once opened the library is never
// closed, so the calls stay valid for the rest of the process. A library
// that could not be opened (most often for want of address space) is tried
// again at the next use, so that one shortage does not lose a format for
// the whole run. Safe to use from several threads.
template <typename Calls>
class LazyLibrary {
 public:
  using Finder = bool (*)(void* library, Calls& calls);

  LazyLibrary(const char* soname, Finder find) : soname_(soname), find_(find) {}

  // The calls, or null when the library cannot be opened.
  const Calls* Load() {
    if (const Calls* calls = calls_.load(std::memory_order_acquire)) return calls;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const Calls* calls = calls_.load(std::memory_order_relaxed)) return calls;
    void* library = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = dlerror();
      error_ = error != nullptr ? error : soname_;
      return nullptr;
    }
    if (!find_(library, storage_)) {
      dlclose(library);  // none of its calls was handed out
      error_ = std::string(soname_) + " lacks a call that is needed";
      return nullptr;
    }
    calls_.store(&storage_, std::memory_order_release);
    return &storage_;
  }

  // Why the last attempt to open the library failed.
  std::string Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  const char* const soname_;
  const Finder find_;
  std::mutex mutex_;
  Calls storage_{};
  std::string error_;
  std::atomic<const Calls*> calls_{nullptr};
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_SHARED_LIBRARY_H_
