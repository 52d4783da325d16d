/*
 * Starts the program on the native platform and hands an exception that escapes to the fault code.
 */
#include <exception>

#include "app/fault.h"
#include "app/startup.h"
#include "shell/seam/shell.h"

int main() {
    try {
        return tressio::app::run_program(tressio::shell::native_platform());
    } catch (...) {
        tressio::app::fault_from_exception(std::current_exception());
    }
}
