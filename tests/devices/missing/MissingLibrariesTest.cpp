// The users of the libraries loaded on first use when a library lacks its
// functions: CTest runs this program with stand-ins of libzint, libusb-1.0
// and libudev first on the library path, which have the real sonames and
// none of the functions. PDF417 encoding answers its library error, the
// libusb transport finds no device, and no serial port or hidraw device is
// listed; nothing calls a missing function.
#include "devices/HidrawTransport.h"
#include "devices/SXSerialPortList.h"
#include "devices/UdevLibrary.h"
#include "platform/PDF417.h"
#include "platform/UsbTransport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Run by CTest with the stand-ins; run alone it would only test the real
// libraries.
bool standInsOnLibraryPath() { return QByteArray(std::getenv("LD_LIBRARY_PATH")).endsWith("/missing/stubs"); }

} // namespace

TEST(MissingLibraries, PDF417EncodingAnswersItsLibraryError)
{
    if (!standInsOnLibraryPath())
        GTEST_SKIP() << "runs under CTest with the stand-in libraries only";
    const QByteArray text = QByteArrayLiteral("PDF417 without libzint");
    pdf417param param;
    pdf417init(&param);
    param.text = text.constData();
    param.lenText = int(text.size());
    for (const int options : {PDF417_USE_ASPECT_RATIO, PDF417_FIXED_COLUMNS}) {
        param.options = options;
        param.codeColumns = 4;
        paintCode(&param);
        EXPECT_EQ(param.error, PDF417_ERROR_LIBRARY);
        EXPECT_EQ(param.outBits, nullptr);
        EXPECT_EQ(param.lenBits, 0);
    }
    pdf417free(&param);
    EXPECT_TRUE(pdf417LibraryFailure().contains(QLatin1String("ZBarcode_"))) << pdf417LibraryFailure().toStdString();
}

TEST(MissingLibraries, TheLibusbTransportFindsNoDevice)
{
    if (!standInsOnLibraryPath())
        GTEST_SKIP() << "runs under CTest with the stand-in libraries only";
    EXPECT_EQ(libusbTransport()->findDevice(0x0A5F, 0x0001), nullptr);
    EXPECT_EQ(libusbTransport()->findDevice(0xFFFF, 0xFFFE), nullptr);
    EXPECT_TRUE(libusbFailure().contains(QLatin1String("libusb_"))) << libusbFailure().toStdString();
}

TEST(MissingLibraries, NoSerialPortOrHidrawDeviceIsListed)
{
    if (!standInsOnLibraryPath())
        GTEST_SKIP() << "runs under CTest with the stand-in libraries only";
    EXPECT_TRUE(SXSerialPortList::udevSerialPorts().isEmpty());

    HidrawTransport transport;
    EXPECT_FALSE(transport.open());
    EXPECT_TRUE(transport.devices().empty());
    EXPECT_FALSE(transport.openDevice(QStringLiteral("/dev/hidraw0")));
    transport.close();
    EXPECT_TRUE(udevLibrary().failure.contains(QLatin1String("udev_"))) << udevLibrary().failure.toStdString();
}
