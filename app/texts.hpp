// The program's texts, as the screen and the printer show them.
#pragma once

namespace pp::app {

constexpr const char* title_text = "Prime Number Generator (for printer)";
constexpr const char* key_prompt_text = "Press any key when ready";
constexpr const char* first_value_prompt = "Enter Starting Integer:";
constexpr const char* last_value_prompt = "Enter Ending Integer:";
// "Primes between " first " and " last ":"
constexpr const char* range_heading_start = "Primes between ";
constexpr const char* range_heading_middle = " and ";
constexpr char range_heading_end = ':';
constexpr const char* done_text = "Done!";

}  // namespace pp::app
