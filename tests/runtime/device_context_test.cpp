// A channel's device context gives back the object it was bound with, as the
// type it was bound with, and stops the program when asked for any other.
#include <gtest/gtest.h>

#include "runtime/channel.hpp"

namespace pp::runtime {
namespace {

struct Screen {
    int drawn = 0;
};
struct Port {
    int written = 0;
};

TEST(DeviceContext, GivesBackTheObjectOfItsBinding) {
    Screen screen;
    Port port;
    DeviceContext context;
    context.bind(screen);
    context.get<Screen>().drawn = 3;
    EXPECT_EQ(&context.get<Screen>(), &screen);
    EXPECT_EQ(screen.drawn, 3);
    context.bind(port);
    EXPECT_EQ(&context.get<Port>(), &port);
}

TEST(DeviceContextDeathTest, AnotherTypeOrNoBindingStopsTheProgram) {
    Screen screen;
    DeviceContext context;
    EXPECT_DEATH(context.get<Screen>(), "");
    context.bind(screen);
    EXPECT_DEATH(context.get<Port>(), "");
    context.clear();
    EXPECT_DEATH(context.get<Screen>(), "");
}

}  // namespace
}  // namespace pp::runtime
