// The credit line of the title screen, dated with the build's day.
#pragma once

// Made at configure time from cmake/build_date.hpp.in, for the app alone.
#include "app/build_date.hpp"

namespace pp::app {

// Row 11 from column 30 leaves 51 columns; the line stays short of the edge so
// that it does not wrap.
constexpr const char* credit_text = "by the primeprint team, built " PRIMEPRINT_BUILD_DATE;

}  // namespace pp::app
