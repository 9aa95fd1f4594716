// tamsel-desktop: the tray application that runs the local service in-process.

#include "tamsel/desktop/startup/program.hpp"

int main(int argc, char** argv) { tamsel::desktop::startup::program_main(argc, argv); }
