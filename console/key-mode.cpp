#include "key-mode.h"

#include <curses.h>
#include <term.h>

#include <initializer_list>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int keyTimeoutMs = 100;

int keyInput = STDIN_FILENO;

// In application keypad mode (which keypad translation switches on) a VT100-style keypad sends
// ESC O k for + and ESC O m for -; most terminal descriptions (screen, tmux) do not list them.
void keypadSignsActAsSigns() {
  define_key("\033Ok", '+');
  define_key("\033Om", '-');
  // A description that does list them, possibly with another sequence.
  struct Listed {
    const char *capability;
    int key;
  };
  for (const Listed listed : {Listed{"kpADD", '+'}, Listed{"kpSUB", '-'}}) {
    const char *sequence = tigetstr(listed.capability);
    if (sequence != nullptr && sequence != reinterpret_cast<char *>(-1) && *sequence != '\0') {
      define_key(sequence, listed.key);
    }
  }
}

bool isFinalByte(int key) {
  return key >= 0x40 && key <= 0x7E;
}

bool isParameterOrIntermediateByte(int key) {
  return key >= 0x20 && key <= 0x3F;
}

} // namespace

void enterKeyMode(int inputFd) {
  keyInput = inputFd;
  keypad(stdscr, TRUE);
  cbreak();
  noecho();
  wtimeout(stdscr, keyTimeoutMs);
  keypadSignsActAsSigns();
}

bool keyInputEnded() {
  pollfd input{keyInput, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) {
    return false; // nothing to read: the read timed out
  }
  if ((input.revents & POLLNVAL) != 0) {
    return true;
  }
  int waiting = 0;
  if (ioctl(keyInput, FIONREAD, &waiting) == 0) {
    return waiting == 0; // readable with nothing in it: end of file or hang-up
  }
  // No byte count for this kind of input: read one, and hand it back to curses if there was one.
  unsigned char byte = 0;
  const ssize_t got = read(keyInput, &byte, 1);
  if (got == 1) {
    ungetch(byte);
    return false;
  }
  return got == 0;
}

void skipEscapeSequence() {
  // The bytes of one sequence arrive together; curses already waited for them.
  wtimeout(stdscr, 0);
  int key = wgetch(stdscr);
  if (key == 'O' || key == '[') {
    // SS3 and CSI: parameter and intermediate bytes up to the final byte. The bound keeps a
    // flood of digits from holding the loop.
    for (int i = 0; i < 32; ++i) {
      key = wgetch(stdscr);
      if (key == ERR || isFinalByte(key)) {
        break;
      }
      if (!isParameterOrIntermediateByte(key)) {
        ungetch(key); // not part of this sequence (the next escape, say): leave it for the next read
        break;
      }
    }
  }
  // Anything else after the escape (Alt with a key) is dropped with it.
  wtimeout(stdscr, keyTimeoutMs);
}
