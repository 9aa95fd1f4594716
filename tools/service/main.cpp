// tamsel-service: the local service on the product's model pins and resolvers.

#include <string>
#include <vector>

#include "tamsel/service/command_line.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tamsel::service::service_main(args, tamsel::service::ServiceSources{});
}
