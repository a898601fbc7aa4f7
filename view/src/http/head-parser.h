// The server's side of Beast's request parser: its limits, what its errors answer, and the head a
// handler gets from it.
#pragma once

#include <string_view>

#include "asio.h"
#include "request-head.h"

namespace morvik::view::http {

// A fresh parser for the next request head, with the server's limits.
void limitHead(HeadParser &parser);

// The refusal for a head the parser gave up on; `buffered` holds the bytes it has not taken yet
// (the request line, until the parser took it whole).
ParseResult refusalFor(const error_code &error, const HeadParser &parser, std::string_view buffered);

// Whether the parser gave up only because the head announces a body: the head is whole then, and
// refused as such.
bool onlyTheBodyIsRefused(const error_code &error, const HeadParser &parser);

// The handler's view of a whole head, checked beyond what the parser checks: the number of fields,
// repeated Host or Content-Length, the target's bytes, escapes and authority. Bad when refused.
ParseResult headFrom(const HeadParser &parser, RequestHead &head);

} // namespace morvik::view::http
