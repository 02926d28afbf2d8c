#pragma once
// Text from a device (its strings, a controller's answer) made safe for one line of output (plain C++).
#include <cstddef>
#include <string>
#include <string_view>

namespace hal {

// Text bytes quoted for one line: well-formed UTF-8 stays as it is; quotes, backslashes, control bytes and
// bytes that form no whole character are escaped (\r, \n, \t, \", \\, \xNN).
std::string QuoteText(std::string_view bytes);
// Length of the well-formed UTF-8 character at the start of `bytes`, 0 when there is none.
std::size_t Utf8CharLength(std::string_view bytes);

// The same escapes without the quotes, and a quote left as it is: for one line of device text (a product
// name, a controller's answer) that must neither break the line nor play escape sequences on a terminal.
std::string EscapeText(std::string_view bytes);

} // namespace hal
