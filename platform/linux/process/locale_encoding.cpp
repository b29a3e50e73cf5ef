/*
 * Asks the C library for the environment's character set; a name other than exactly "UTF-8" gives
 * single_byte.
 */
#include "platform/linux/process/locale_encoding.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace pp::platform {

TextEncoding read_locale_encoding() {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0 ? TextEncoding::utf8 : TextEncoding::single_byte;
}

}  // namespace pp::platform
