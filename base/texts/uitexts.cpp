/*
 * Serves the interface texts from a constant array built into the program, with a range check on
 * each number.
 */
#include "base/texts/uitexts.h"

#include <cstdio>
#include <cstdlib>

namespace kivo {

namespace {
constexpr const char* kUiTexts[] = {
#include "base/texts/uitexts.inc"
};
// Catches a wrong total only; an entry dropped before the mark and another added behind it needs
// the check in initUiTextTable.
static_assert(sizeof(kUiTexts) / sizeof(kUiTexts[0]) == UiTexts::kCount);
}  // namespace

const char* UiTexts::text(int number) {
  if (number < 0 || number >= kCount) return nullptr;
  return kUiTexts[number];
}

void initUiTextTable(bool check) {
  if (check && UiTexts::text(UiTexts::kBoundaryMark)[0] != '!') {
    std::fputs("Check the text array boundaries!", stdout);
    std::fflush(stdout);
    std::exit(-1);
  }
}

const char* lookupUiText(int number) { return UiTexts::text(number); }

}  // namespace kivo
