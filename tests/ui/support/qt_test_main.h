#pragma once

#include "support/ui_fixture.h"

#include <QApplication>
#include <QTest>

// A Qt Test main that runs offscreen unless the caller chose a platform.
#define VELMORA_QTEST_MAIN(TestClass)                 \
    int main(int argc, char** argv) {                 \
        velmora::testing::useOffscreenUnlessChosen(); \
        QApplication app(argc, argv);                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);      \
        TestClass test;                               \
        return QTest::qExec(&test, argc, argv);       \
    }

// The same on the people's screens (PeoplesScreens), for the windows' sizes and places.
#define VELMORA_QTEST_MAIN_ON_PEOPLES_SCREENS(TestClass) \
    int main(int argc, char** argv) {                    \
        velmora::testing::PeoplesScreens screens;        \
        QApplication app(argc, argv);                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);         \
        TestClass test;                                  \
        return QTest::qExec(&test, argc, argv);          \
    }
