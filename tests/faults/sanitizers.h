// Whether this test binary runs under AddressSanitizer or ThreadSanitizer,
// which reserve terabytes of address space and so cannot run under
// RLIMIT_AS.
#ifndef QUILLON_TESTS_FAULTS_SANITIZERS_H_
#define QUILLON_TESTS_FAULTS_SANITIZERS_H_

namespace quillon::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderAddressHungrySanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderAddressHungrySanitizer = true;
#else
inline constexpr bool kUnderAddressHungrySanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressHungrySanitizer = false;
#endif

// ThreadSanitizer holds a signal back until the thread it lands on reaches a
// point of its own choosing, so a signal sent during a short save may land
// only once the process is already leaving.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

inline constexpr char kNoAddressLimitUnderSanitizers[] =
    "the sanitizers reserve more address space than any RLIMIT_AS allows";

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_FAULTS_SANITIZERS_H_
