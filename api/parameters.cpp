/*
 * Fills and empties GlobalInitParameters, which owns heap copies of the strings listed in
 * kStrings. CopyInitParameters overwrites those pointers without deleting them, so
 * FreeInitParameters has to run between two copies.
 */
#include "api/parameters.h"

#include <string_view>

namespace Talvek {
namespace {

constexpr const WChar* InitParameters::*kStrings[] = {&InitParameters::dumpDirectory, &InitParameters::lunUnmaskingList,
                                                      &InitParameters::reservedText, &InitParameters::hostName};

constexpr std::pair<std::uint16_t InitParameters::*, std::uint16_t> kTimingDefaults[] = {
    {&InitParameters::diskWaitSeconds, 285},
    {&InitParameters::diskWaitReenumerateSeconds, 60},
    {&InitParameters::iscsiTargetWaitRounds, 10},
    {&InitParameters::minReenumerateSeconds, 60},
};

const WChar* Duplicate(std::basic_string_view<WChar> text) {
  // The extra element, zeroed by the "()", is the terminator, which text.copy does not write.
  auto* copy = new WChar[text.size() + 1]();
  text.copy(copy, text.size());
  return copy;
}

}  // namespace

void CopyInitParameters(const InitParameters& params) {
  InitParameters& copy = GlobalInitParameters;
  for (const auto field : kStrings) {
    if (params.*field) copy.*field = Duplicate(params.*field);
  }
  copy.providerMask = params.providerMask;
  copy.options = params.options;
  // Zero selects the default: a diskWaitSeconds of 0 becomes 285, while 30 stays 30.
  for (const auto& [field, otherwise] : kTimingDefaults) copy.*field = params.*field != 0 ? params.*field : otherwise;
}

void FreeInitParameters() noexcept {
  // A string that the host left out is null here, which delete[] accepts.
  for (const auto field : kStrings) delete[](GlobalInitParameters.*field);
  GlobalInitParameters = {};
}

}  // namespace Talvek
