/*
 * Gives each SystemTest a fake machine of its own and starts the console on it.
 */
#include "tests/support/SystemFixture.h"

#include "console/Console.h"
#include "messages/IoPolicy.h"
#include "messages/MessageBoxes.h"
#include "widgets/Button.h"
#include "widgets/FocusRing.h"
#include "widgets/ListBox.h"

SystemTest::SystemTest(platform::FakeMachine::Options options) { restart(options); }

// Runs before fake_ is destroyed, so the installed pointer never outlives its machine.
SystemTest::~SystemTest() { platform::installMachine(nullptr); }

void SystemTest::restart(platform::FakeMachine::Options options) {
    fake_ = std::make_unique<platform::FakeMachine>(options);
    platform::installMachine(fake_.get());
    resetSystemState();
    consoleInit();
}
