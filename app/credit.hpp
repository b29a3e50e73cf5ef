// The title screen's texts.
#pragma once

namespace pp::app {

constexpr const char* title_text = "Prime Number Generator (for printer)";
// Row 11 from column 30 leaves 51 columns; the line stays short of the edge so
// that it does not wrap.
constexpr const char* credit_text = "by the primeprint team, built " __DATE__;

}  // namespace pp::app
