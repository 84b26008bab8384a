// One Qt front end for a whole test binary, on the window system when there is a display (the
// test command runs under Xvfb: real key events, the clipboard, the 3D views) and offscreen
// otherwise.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "panels/qt/qt_front_end.h"
#include "panels/toolkit.h"

namespace qnl_test {

class QtDisplayEnvironment : public ::testing::Environment {
  public:
    explicit QtDisplayEnvironment(std::string programName) : name_(std::move(programName)) {
        argv_[0] = name_.data();
    }
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
        ASSERT_EQ(
            tk::Init(tk::MakeQtFrontEnd(argc_, argv_), std::string(QNL_BIN_DIR) + "/definitions"),
            tk::kOk);
    }
    void TearDown() override { tk::Close(); }

  private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
};

}  // namespace qnl_test
