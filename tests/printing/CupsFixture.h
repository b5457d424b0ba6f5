#pragma once
// A test fixture over Base that prints through a CUPS scheduler of its own:
// the scheduler started, CUPS as the print system, and a loopback printer at
// the device end of every queue the test adds.
#include "PrivateCupsd.h"

#include "platform/PrintSystem.h"

#include <gtest/gtest.h>

template <typename Base> class CupsFixture : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        setPrintSystem(nullptr); // CUPS
        ASSERT_TRUE(printer.isListening());
        QString error;
        ASSERT_TRUE(cupsd.start(&error)) << error.toStdString();
    }

    // A queue of the make and model whose device is the loopback printer.
    void addQueue(const QString &name, const QString &model)
    {
        QString error;
        const QString uri = QStringLiteral("socket://127.0.0.1:%1/?snmp=false").arg(printer.port());
        ASSERT_TRUE(cupsd.addQueue(name, model, uri, &error)) << error.toStdString();
    }

    LoopbackPrinter printer;
    PrivateCupsd cupsd;
};
