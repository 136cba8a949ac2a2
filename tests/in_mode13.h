// An emulated PC already in mode 13h with its frame, for the drawing and
// palette tests.
#pragma once

#include "emulated_pc.h"

#include "mode13/mode13.h"

class InMode13 : public EmulatedPc {
  protected:
    void SetUp() override {
        EmulatedPc::SetUp();
        InitMode13();
    }
    void TearDown() override {
        RestoreOldVideoMode();
        EmulatedPc::TearDown();
    }
};
