#pragma once

// Membership tests against the fixed category sets of the core's geo data files. Names are
// compared in upper case; the caller upper-cases them.

#include <cstddef>
#include <string_view>

namespace orvane {

bool isKnownGeoipCategory(std::string_view upperName);
bool isKnownGeositeCategory(std::string_view upperName);
std::size_t knownGeoipCategoryCount();
std::size_t knownGeositeCategoryCount();

}  // namespace orvane
