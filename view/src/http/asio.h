// Boost.Asio and Boost.Beast for the server, with the names it uses. GCC 12 needs <utility> before
// Asio (std::exchange).
#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

namespace morvik::view::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

// Reads a request head only: a body is never read, so the parser takes none.
using HeadParser = beast::http::request_parser<beast::http::empty_body>;

} // namespace morvik::view::http
