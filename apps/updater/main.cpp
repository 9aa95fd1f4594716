/*
 * Hands the whole command line, program name included, to the updater library and exits with the
 * code it returns.
 */
#include <string>
#include <vector>

#include "tamsel/updater/apply.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return tamsel::updater::updater_main(args);
}
