#pragma once
// The view models that the page's browser tests draw: each screen of the window with every control
// it can show, and the same screens with hostile names, hosts, addresses and details.

#include <string>
#include <vector>

#include "tamsel/views/view_model.hpp"

namespace tamsel::tools {

struct PageFixture {
    std::string name;  // a file name: lower case, digits and "-"
    views::ViewModel model;
};

std::vector<PageFixture> page_fixtures();

}  // namespace tamsel::tools
