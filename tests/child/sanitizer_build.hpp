// Whether this test is built with AddressSanitizer: its runtime cannot start
// under a small address-space limit and misfires with few descriptors, so the
// runs that set such limits are the plain build's alone (the sanitizer build
// has none of them rather than a skip).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PRIMEPRINT_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRIMEPRINT_TEST_UNDER_SANITIZER 1
#endif
#endif
