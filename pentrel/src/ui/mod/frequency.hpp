#pragma once
// Frequencies typed by the operator: "14.074.000", "14.074", "14", "14074000".
#include "platform/result.hpp"

#include <cstdint>
#include <string_view>

namespace pentrel::ui {

// Keeps only ASCII digits and full stops, then reads
//   no stop:     a number below 100000 as MHz, else as Hz;
//   one stop:    MHz and a decimal fraction (six digits used);
//   two stops:   MHz, kHz and Hz groups, each weighted and added.
// Errors: "Entrée vide", "Nombre invalide", "MHz invalide", "kHz invalide",
// "Hz invalide", "Format incorrect (ex: 14.074.000 ou 14.074)". A weighted
// sum beyond 64 bits is refused as "MHz invalide" rather than wrapped.
plat::Result<uint64_t> parse_frequency_mhz_text(std::string_view text);

} // namespace pentrel::ui
