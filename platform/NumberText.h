#pragma once
// Decimal numbers in settings texts.

#include <string>
#include <string_view>

namespace platform {

// Leading blanks and a sign allowed, reading stops at the first other
// character, no digits give 0; out-of-range values saturate.
int DecimalFromText(std::u16string_view text);

std::u16string TextFromDecimal(int value);

} // namespace platform
