#pragma once
// The view models that the page's browser tests draw: documents written member by member, so that
// each screen shows every control it can, with hostile names, hosts, addresses and details; and
// documents that the builder makes from App states.

#include <string>
#include <vector>

#include "tamsel/views/view_model.hpp"

namespace tamsel::tools {

struct PageFixture {
    std::string name;  // a file name: lower case, digits and "-"
    views::ViewModel model;
};

// Written member by member.
std::vector<PageFixture> page_fixtures();
// Built from App states over the demonstration backend; names begin with "app-".
std::vector<PageFixture> app_fixtures();

}  // namespace tamsel::tools
