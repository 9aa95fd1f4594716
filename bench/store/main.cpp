// Runs the store's benchmarks and then prints each measured ratio against its baseline from the same
// run (absolute times depend on the machine; the ratios are what to compare).

#include "ratios.hpp"

int main(int argc, char** argv) {
    return tamsel::bench::run_with_ratios(argc, argv, tamsel::store::bench::ratios());
}
