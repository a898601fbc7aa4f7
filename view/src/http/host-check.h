// Which Host a request may name. A page of another origin can rebind its own name to this
// machine's address and then read the view as if it were that origin; its requests still carry
// that name in Host. So the server answers only names it knows: its bound address, "localhost"
// and names given on purpose. A numeric address cannot be rebound; on a server bound to every
// interface any numeric address is accepted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvik::view::http {

// `hostField` is the request's Host field (name or address, optionally with ":port"; IPv6 in
// brackets); `boundAddress` the numeric address the server listens on; `names` the names allowed on
// purpose. Names compare without regard to case and to one trailing dot.
bool hostAllowed(std::string_view hostField, const std::string &boundAddress, const std::vector<std::string> &names);

// Whether `name` may be allowed: a DNS name (letters, digits, '-', '.', at most 253 characters) or
// a numeric address; no port, no brackets, not empty.
bool isAllowableHostName(std::string_view name);

} // namespace morvik::view::http
