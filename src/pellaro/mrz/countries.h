#pragma once
// Códigos de país ICAO / ISO 3166-1 alfa-3 usados en la MRZ.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pellaro::countries {

inline constexpr std::size_t COUNTRY_COUNT = 233;

// Code -> Spanish name, in table order; every code appears once.
extern const std::array<std::pair<std::string_view, std::string_view>, COUNTRY_COUNT> COUNTRIES;

// The Spanish name of an MRZ country code, fillers, blanks and case ignored; the cleaned
// code itself when the table lacks it; "Desconocido" when nothing is left.
std::string country_name(std::string_view code);

}  // namespace pellaro::countries
