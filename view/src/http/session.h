// One connection of the server, from its first byte to its close, on the server's thread.
//
// Requests are read one head at a time and answered in order; the next head is read only when the
// answer went out, so requests sent back to back wait in the socket, never in memory. An event
// stream holds at most the event being written and the newest one waiting: a page that reads
// slowly skips events rather than being queued for, and only one that takes no byte for the stall
// time is closed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "asio.h"
#include "request-head.h"
#include "response.h"
#include "server-limits.h"
#include "upgrade.h"

namespace morvik::view::http {

class Session;

// What every session of one server shares; used on the server's thread only, apart from
// streamBytes.
struct SessionShared {
  std::function<Response(const RequestHead &)> handler;
  std::function<bool(const std::string &host)> hostAllowed;
  std::shared_ptr<UpgradeHandler> upgrade; // null: upgrades are refused (404)
  Limits limits;
  std::size_t streams = 0;                  // sessions that are event streams now
  std::list<std::shared_ptr<Session>> open; // every open session, oldest first
  std::atomic<std::size_t> streamBytes{0};  // bytes the streams hold to send (see Session::held_)
};

class Session : public std::enable_shared_from_this<Session> {
public:
  using Clock = std::chrono::steady_clock;

  Session(tcp::socket socket, SessionShared &shared);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  void start();
  // Closes the connection at once, whatever is under way; the session ends when the work under
  // way has seen it.
  void close();

  // A stream's next event, numbered `sequence`: sent at once when nothing is going out, otherwise
  // kept in place of any older one waiting. Ignored by connections that are no stream, and by a
  // stream whose start or last event is not older.
  void offer(uint64_t sequence, const std::shared_ptr<const std::string> &event);

  // How little closing it would cost, to make room for a new connection: 3 waiting for a next
  // request, 2 reading a head, 1 with an answer going out, 0 never (a stream, or closed).
  int evictionRank() const;
  // Since when it is in its present state (the longest waiting goes first).
  Clock::time_point since() const { return since_; }

private:
  enum class State { Waiting, Reading, Answering, Streaming, Draining, Closed };
  enum class Then { ReadNext, Finish, NextEvent };

  // Bytes to write: an own part, then an event shared with other streams, then a short tail.
  struct Outgoing {
    std::string own;
    std::shared_ptr<const std::string> shared;
    const char *tail = "";
    std::size_t sent = 0;
    std::size_t size() const;
  };

  void readNext();
  void readHead();
  void onHead(const error_code &error);
  void answer(const RequestHead &head);
  void startStream(const RequestHead &head, const Response &response);
  void refuse(const ParseResult &refusal);
  void refuse(const Response &response);
  void sendWaiting();
  void send(Outgoing out, Then then);
  void writeSome();
  void onWritten(const error_code &error, std::size_t bytes);
  void watchStall();
  void discardInput();
  void finish();
  void setHeld(std::size_t bytes);
  void enter(State state);
  void settle(); // gives back its stream and what it holds

  tcp::socket socket_;
  SessionShared &shared_;
  std::list<std::shared_ptr<Session>>::iterator entry_;
  bool registered_ = false;
  State state_ = State::Reading;
  beast::flat_buffer buffer_{2 * kMaxHeadBytes}; // a head, and requests sent behind it
  std::optional<HeadParser> parser_;
  asio::steady_timer headTimer_;  // the whole head's time, the idle time, the refused client's time
  asio::steady_timer stallTimer_; // a write waits and the client takes nothing
  bool timedOut_ = false;
  bool served_ = false; // answered a request: the next one may wait for the idle time
  Clock::time_point since_;

  Outgoing out_;
  bool writing_ = false;
  bool stallWatched_ = false;
  Then then_ = Then::ReadNext;
  Clock::time_point lastProgress_; // a write began or moved, or the client took bytes
  int queued_ = 0;                 // the socket's unacknowledged bytes at the last look

  bool chunked_ = false;                       // a stream framed in chunks (HTTP/1.1)
  uint64_t sequence_ = 0;                      // a stream: the last event it was given
  std::shared_ptr<const std::string> waiting_; // a stream: the newest event not yet begun
  std::size_t held_ = 0;                       // a stream: the bytes of out_ not yet sent and of waiting_

  std::array<char, 4096> discard_{};
  std::size_t discarded_ = 0;
};

} // namespace morvik::view::http
