// Whether this test program runs under AddressSanitizer, which keeps freed blocks in quarantine:
// resident memory then grows without a leak, and LeakSanitizer does the checking instead.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ResidentMemoryIsMeaningful = false;
#else
constexpr bool ResidentMemoryIsMeaningful = true;
#endif
#else
constexpr bool ResidentMemoryIsMeaningful = true;
#endif
