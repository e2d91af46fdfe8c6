// A test that runs with the plausible placement settings and gives back the
// whole record it found when it ends, whatever it changed.
#pragma once

#include "strutfind/PlausiblePlacement.h"
#include "strutfind/StrutfindSettings.h"

#include <gtest/gtest.h>

namespace bitmap::strutfind::test {

class PlacementSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = placementSettings;
    placementSettings = plausiblePlacementSettings();
  }
  void TearDown() override { placementSettings = saved_; }

 private:
  PlacementSettings saved_;
};

}  // namespace bitmap::strutfind::test
