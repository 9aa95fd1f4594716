#pragma once
// The subject URL rules live in domain; the cascade names them from here.

#include "tamsel/domain/subject_url.hpp"

namespace tamsel::pipeline {

using domain::normalize_media_url;
using domain::normalize_page_url;

}  // namespace tamsel::pipeline
