// The character set of the locale that the environment names, as the terminal
// and standard error read the run's output in it.
#pragma once

#include "platform/visible_text.hpp"

namespace pp::platform {

// Sets the C library's character classes from the environment (LC_ALL,
// LC_CTYPE, LANG) and says whether they are UTF-8. Not async-signal-safe: read
// before any handler may write.
TextEncoding read_locale_encoding();

}  // namespace pp::platform
