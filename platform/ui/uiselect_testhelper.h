// A test fixture of the selection service: message boxes captured, the
// service reset to the given mode, and everything reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/uiselect.h"
#include "platform/win/msgbox.h"

template <UiSelectMode kMode>
class UiSelectFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    ResetUiSelect();
    SetUiSelectMode(kMode);
  }
  void TearDown() override {
    ResetUiSelect();
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
  }
};
