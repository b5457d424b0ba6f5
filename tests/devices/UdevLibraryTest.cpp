// libudev, loaded when the devices are first listed: its table resolves
// completely where the library is installed, and a context made through it
// can be used and released.
#include "devices/UdevLibrary.h"

#include <gtest/gtest.h>

TEST(UdevLibrary, TheTableResolvesCompletelyAndWorks)
{
    const UdevLibrary &lib = udevLibrary();
    ASSERT_EQ(lib.failure, QString());
    EXPECT_EQ(&udevLibrary(), &lib); // loaded once
    udev *context = lib.new_context();
    ASSERT_NE(context, nullptr);
    udev_enumerate *enumerate = lib.enumerate_new(context);
    ASSERT_NE(enumerate, nullptr);
    EXPECT_GE(lib.enumerate_add_match_subsystem(enumerate, "tty"), 0);
    lib.enumerate_unref(enumerate);
    lib.unref(context);
}
