// tamsel-service: the local service on the product's model pins and resolvers.

#include "tamsel/service/run_service.hpp"

int main() { return tamsel::service::run_service(tamsel::service::ServiceSources{}); }
