// Every Qt test binary needs one QApplication before the first widget; tests run
// on Qt's offscreen platform unless the caller chose another one.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace clickvane::testing_qt {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "clickvane_qt_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};

// Registered while static objects are made, before gtest's main runs the tests.
inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace clickvane::testing_qt
