// FINDER.EXE: the finder as its launcher runs it.
#include <cstdio>
#include <memory>
#include <string>

#include "app/Program.h"
#include "platform/Machine.h"
#include "platform/real/machine/RealMachine.h"

int main(int argc, char** argv) {
    std::string error;
    std::unique_ptr<platform::Machine> machine = platform::createRealMachine(argc, argv, error);
    if (!machine) {
        std::fprintf(stderr, "FINDER.EXE: %s\n", error.c_str());
        return 2;
    }
    platform::installMachine(machine.get());
    const int code = runProgram();
    // The same way out as the banner's: DOS function 4Ch, which leaves the terminal as it found it.
    machine->terminate(static_cast<std::uint8_t>(code));
}
