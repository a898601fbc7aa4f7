#include "session.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "head-parser.h"

namespace morvik::view::http {

namespace {

constexpr int kStreamSendBufferBytes = 32 * 1024;

bool isParserError(const error_code &error) {
  return &error.category() == &beast::http::make_error_code(beast::http::error::need_more).category();
}

std::string_view buffered(const beast::flat_buffer &buffer) {
  const auto data = buffer.data();
  return {static_cast<const char *>(data.data()), data.size()};
}

} // namespace

std::size_t Session::Outgoing::size() const {
  return own.size() + (shared ? shared->size() : 0) + std::char_traits<char>::length(tail);
}

Session::Session(tcp::socket socket, SessionShared &shared)
    : socket_(std::move(socket)), shared_(shared), headTimer_(socket_.get_executor()),
      stallTimer_(socket_.get_executor()), since_(Clock::now()) {}

Session::~Session() {
  settle();
}

void Session::enter(State state) {
  state_ = state;
  since_ = Clock::now();
}

void Session::start() {
  // Owned by the list of open sessions: a stream that neither reads nor writes for a while has no
  // work under way to keep it.
  entry_ = shared_.open.insert(shared_.open.end(), shared_from_this());
  registered_ = true;
  readNext();
}

void Session::close() {
  if (state_ == State::Closed) {
    return;
  }
  settle();
  error_code ignored;
  socket_.close(ignored);
  headTimer_.cancel();
  stallTimer_.cancel();
  if (registered_) {
    registered_ = false;
    const std::shared_ptr<Session> last = std::move(*entry_); // may be the last owner: ends with this call
    shared_.open.erase(entry_);
  }
}

void Session::settle() {
  if (state_ == State::Streaming) {
    --shared_.streams;
  }
  setHeld(0);
  waiting_.reset();
  state_ = State::Closed;
}

int Session::evictionRank() const {
  switch (state_) {
  case State::Waiting:
    return 3;
  case State::Reading:
    return 2;
  case State::Answering:
  case State::Draining:
    return 1;
  default:
    return 0;
  }
}

// After an answer: the next request, at once when it is already here, otherwise when its first
// byte comes (a kept-alive connection may wait the idle time for it).
void Session::readNext() {
  if (!served_ || buffer_.size() > 0) {
    readHead();
    return;
  }
  enter(State::Waiting);
  headTimer_.expires_after(shared_.limits.idleTimeout);
  headTimer_.async_wait([self = shared_from_this()](const error_code &error) {
    if (!error && self->state_ == State::Waiting) {
      self->close(); // nothing asked: closed quietly
    }
  });
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code &error) {
    if (self->state_ != State::Waiting) {
      return;
    }
    if (error) {
      self->close();
      return;
    }
    self->headTimer_.cancel();
    self->readHead();
  });
}

void Session::readHead() {
  enter(State::Reading);
  parser_.emplace();
  limitHead(*parser_);
  timedOut_ = false;
  // One deadline for the whole head; the read is cancelled rather than the socket closed, so the
  // client still hears why.
  headTimer_.expires_after(shared_.limits.headTimeout);
  headTimer_.async_wait([self = shared_from_this()](const error_code &error) {
    if (!error && self->state_ == State::Reading) {
      self->timedOut_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    }
  });
  beast::http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const error_code &error, std::size_t) { self->onHead(error); });
}

void Session::onHead(const error_code &error) {
  if (state_ != State::Reading) {
    return;
  }
  headTimer_.cancel();
  if (error == asio::error::operation_aborted && timedOut_) {
    if (parser_->got_some() || buffer_.size() > 0) {
      refuse({ParseResult::Bad, 0, 408, "the request took too long to arrive"});
    } else {
      close(); // a connection that never asked anything (a browser's spare one)
    }
    return;
  }
  if (error && !onlyTheBodyIsRefused(error, *parser_)) {
    if (isParserError(error) && error != beast::http::error::end_of_stream &&
        error != beast::http::error::partial_message) {
      refuse(refusalFor(error, *parser_, buffered(buffer_)));
    } else {
      close(); // the client closed its side (an unfinished head is never answered), or the socket failed
    }
    return;
  }
  RequestHead head;
  const ParseResult parsed = headFrom(*parser_, head);
  if (parsed.kind == ParseResult::Bad) {
    refuse(parsed);
    return;
  }
  answer(head);
}

void Session::answer(const RequestHead &head) {
  if (head.announcesBody()) {
    refuse({ParseResult::Bad, 0, 413, "request bodies are not accepted"});
    return;
  }
  const auto host = head.fields.find("host");
  if (host == head.fields.end() && head.minorVersion == 1) {
    refuse({ParseResult::Bad, 0, 400, "the Host field is missing"});
    return;
  }
  if (host != head.fields.end() && !shared_.hostAllowed(host->second)) {
    refuse(textResponse(421, "this server does not answer for " + host->second));
    return;
  }
  if (beast::websocket::is_upgrade(parser_->get())) {
    std::optional<Response> refusal = shared_.upgrade ? shared_.upgrade->refusal(head)
                                                      : std::optional(textResponse(404, "no WebSocket here"));
    if (refusal) {
      refuse(*refusal);
      return;
    }
    // The connection is the upgrade handler's from now on; this session ends.
    const auto handler = shared_.upgrade;
    UpgradeRequest request = parser_->release();
    tcp::socket socket = std::move(socket_);
    close();
    handler->take(std::move(socket), std::move(request));
    return;
  }
  Response response;
  try {
    response = shared_.handler(head);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "morvik-view: answering %s failed: %s\n", head.path.c_str(), e.what());
    response = textResponse(500, "the answer could not be made");
  }
  const bool isHead = head.method == "HEAD";
  if (response.stream && !isHead) {
    if (shared_.streams < shared_.limits.maxStreams) {
      startStream(head, response);
      return;
    }
    response = textResponse(503, "too many open pages");
  }
  const bool keepAlive = head.keepAlive() && !response.stream;
  const long long length = response.stream ? -1 : static_cast<long long>(response.body.size());
  Outgoing out;
  out.own = responseHead(response, length, response.stream, keepAlive);
  if (!isHead) {
    out.own += response.body;
  }
  served_ = true;
  enter(State::Answering);
  send(std::move(out), keepAlive ? Then::ReadNext : Then::Finish);
}

void Session::startStream(const RequestHead &head, const Response &response) {
  // A small socket buffer: what waits in it is old by the time a slow page reads it, while the
  // stream itself keeps the newest event.
  error_code ignored;
  socket_.set_option(asio::socket_base::send_buffer_size(kStreamSendBufferBytes), ignored);
  chunked_ = head.minorVersion == 1;
  sequence_ = response.sequence;
  ++shared_.streams;
  enter(State::Streaming);
  Outgoing out;
  out.own =
      responseHead(response, -1, chunked_, chunked_) + (chunked_ ? chunk(response.body) : response.body);
  send(std::move(out), Then::NextEvent);
  // What a stream's client sends is never a request: a little is read (to see it close), then
  // nothing, so that a client that keeps sending is held back by its own connection.
  discarded_ = buffer_.size();
  buffer_.clear();
  discardInput();
}

void Session::refuse(const ParseResult &refusal) {
  refuse(textResponse(refusal.status, refusal.reason));
}

void Session::refuse(const Response &response) {
  Outgoing out;
  out.own =
      responseHead(response, static_cast<long long>(response.body.size()), false, false) + response.body;
  enter(State::Answering);
  send(std::move(out), Then::Finish);
}

void Session::send(Outgoing out, Then then) {
  out_ = std::move(out);
  then_ = then;
  lastProgress_ = Clock::now(); // the stall clock starts when something waits
  queued_ = std::numeric_limits<int>::max();
  if (state_ == State::Streaming) {
    setHeld(out_.size() + (waiting_ ? waiting_->size() : 0));
  }
  writeSome();
  watchStall();
}

void Session::writeSome() {
  std::array<asio::const_buffer, 3> parts{asio::buffer(out_.own),
                                          out_.shared ? asio::buffer(*out_.shared) : asio::const_buffer(),
                                          asio::buffer(out_.tail, std::char_traits<char>::length(out_.tail))};
  std::size_t skip = out_.sent;
  for (auto &part : parts) {
    const std::size_t cut = std::min(skip, part.size());
    part += cut;
    skip -= cut;
  }
  writing_ = true;
  socket_.async_write_some(parts, [self = shared_from_this()](const error_code &error, std::size_t bytes) {
    self->onWritten(error, bytes);
  });
}

void Session::onWritten(const error_code &error, std::size_t bytes) {
  writing_ = false;
  if (state_ == State::Closed) {
    return;
  }
  if (error) {
    close(); // the client is gone
    return;
  }
  lastProgress_ = Clock::now();
  queued_ = std::numeric_limits<int>::max(); // what the socket holds now is new
  out_.sent += bytes;
  const std::size_t size = out_.size();
  if (state_ == State::Streaming) {
    setHeld(size - out_.sent + (waiting_ ? waiting_->size() : 0));
  }
  if (out_.sent < size) {
    writeSome();
    return;
  }
  out_ = Outgoing{};
  switch (then_) {
  case Then::ReadNext:
    readNext();
    return;
  case Then::Finish:
    finish();
    return;
  case Then::NextEvent:
    sendWaiting();
    return;
  }
}

void Session::sendWaiting() {
  if (!waiting_) {
    setHeld(0);
    return;
  }
  Outgoing next;
  if (chunked_) {
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", waiting_->size());
    next.own = size;
    next.tail = "\r\n";
  }
  next.shared = std::move(waiting_);
  waiting_.reset();
  send(std::move(next), Then::NextEvent);
}

// A write that waits and sees no byte taken for the stall time ends the connection; one that
// moves at all, however slowly, never does. A write completes only when the socket has much room
// again, so what the client took is seen in the socket's own queue: it shrinks as bytes are
// acknowledged.
void Session::watchStall() {
  if (stallWatched_) {
    return;
  }
  stallWatched_ = true;
  stallTimer_.expires_after(shared_.limits.writeStall / 4);
  stallTimer_.async_wait([self = shared_from_this()](const error_code &error) {
    self->stallWatched_ = false;
    if (error || self->state_ == State::Closed || !self->writing_) {
      return;
    }
    const auto now = Session::Clock::now();
    int queued = 0;
    if (ioctl(self->socket_.native_handle(), SIOCOUTQ, &queued) == 0 && queued < self->queued_) {
      self->lastProgress_ = now;
    }
    self->queued_ = queued;
    if (now - self->lastProgress_ >= self->shared_.limits.writeStall) {
      self->close();
      return;
    }
    self->watchStall();
  });
}

void Session::offer(uint64_t sequence, const std::shared_ptr<const std::string> &event) {
  if (state_ != State::Streaming || sequence <= sequence_) {
    return;
  }
  sequence_ = sequence;
  if (writing_) {
    waiting_ = event; // an older one waiting is skipped
    setHeld(out_.size() - out_.sent + waiting_->size());
    return;
  }
  waiting_ = event;
  sendWaiting();
}

void Session::discardInput() {
  socket_.async_read_some(asio::buffer(discard_),
                          [self = shared_from_this()](const error_code &error, std::size_t bytes) {
                            if (self->state_ == State::Closed) {
                              return;
                            }
                            if (error) {
                              // The client closed: a stream ends; a refused client has had its answer (or
                              // never wants it).
                              if (self->state_ == State::Streaming || self->state_ == State::Draining) {
                                self->close();
                              }
                              return;
                            }
                            self->discarded_ += bytes;
                            if (self->discarded_ > self->shared_.limits.maxDiscardBytes) {
                              if (self->state_ == State::Draining) {
                                self->close();
                              }
                              return; // a stream: no more is read
                            }
                            self->discardInput();
                          });
}

// The last answer went out: the write side closes, and what the client still sends is read and
// dropped for a moment, because closing with unread bytes would reset the connection and could
// destroy the answer before the client read it.
void Session::finish() {
  enter(State::Draining);
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  headTimer_.expires_after(shared_.limits.drainTime);
  headTimer_.async_wait([self = shared_from_this()](const error_code &error) {
    if (!error) {
      self->close();
    }
  });
  discarded_ = 0;
  discardInput();
}

void Session::setHeld(std::size_t bytes) {
  // One step, so that a reader never sees both the old and the new count.
  if (bytes >= held_) {
    shared_.streamBytes += bytes - held_;
  } else {
    shared_.streamBytes -= held_ - bytes;
  }
  held_ = bytes;
}

} // namespace morvik::view::http
