#pragma once
// Frequencies as the operator reads and types them: "14.074.000", "14.074",
// "14", "14074000".
#include "platform/result.hpp"

#include <cstdint>
#include <string>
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

// The dotted display form, which the parser reads back: whole MHz with at
// least two digits, then kHz and Hz with three ("14.074.000 Hz", "07.000.000 Hz").
std::string frequency_text(uint64_t hz);

} // namespace pentrel::ui
