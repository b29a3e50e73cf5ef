/*
 * Holds the one shared set of service pointers, null until bound.
 */
#include "platform/services.hpp"

namespace pp::platform {

Services& services() {
    static Services bound;
    return bound;
}

}  // namespace pp::platform
