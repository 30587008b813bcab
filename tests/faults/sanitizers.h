// Whether this test binary runs under AddressSanitizer, which reserves
// terabytes of address space and so cannot run under RLIMIT_AS.
#ifndef QUILLON_TESTS_FAULTS_SANITIZERS_H_
#define QUILLON_TESTS_FAULTS_SANITIZERS_H_

namespace quillon::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

inline constexpr char kNoAddressLimitUnderAsan[] =
    "AddressSanitizer reserves more address space than any RLIMIT_AS allows";

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_FAULTS_SANITIZERS_H_
