#pragma once
// A test of the system on the fake machine: a fresh machine installed, every global as at
// program start, and the console started (video memory chosen, mouse reset).
#include <gtest/gtest.h>

#include <memory>

#include "platform/fake/FakeMachine.h"

class SystemTest : public ::testing::Test {
protected:
    explicit SystemTest(platform::FakeMachine::Options options = {});
    ~SystemTest() override;

    // Starts the system's globals afresh, as the run-time start does, and runs consoleInit.
    void restart(platform::FakeMachine::Options options);

    platform::FakeMachine& fake() { return *fake_; }

private:
    std::unique_ptr<platform::FakeMachine> fake_;
};

// Resets every global of the system to its start value (zero, or the run-time's initial data).
void resetSystemState();
