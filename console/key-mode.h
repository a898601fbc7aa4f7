// The key mode of the terminal build, on the current curses screen: what initTerminal sets up, and
// the key reading details the keyboard handling needs beyond plain wgetch.
#pragma once

// Keypad translation, cbreak, no echo, 100 ms key timeout; keypad + and - read as + and -. The
// screen's keys come from the file descriptor `inputFd`.
void enterKeyMode(int inputFd);

// After a key read gave up: true when no key can come any more (end of file, closed pipe, terminal
// gone), false when the wait simply timed out.
bool keyInputEnded();

// After an escape that curses could not match with a key of the terminal description (an unknown
// function key, Alt with a letter, a keypad key in application mode), reads and drops the rest of
// its sequence, so that none of its bytes arrive as keys of their own.
void skipEscapeSequence();
