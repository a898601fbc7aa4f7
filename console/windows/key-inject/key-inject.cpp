// key-inject: presses and releases keys through the same input path as a real keyboard. The
// Windows console tests use it, because keys typed into a terminal reach a console program as
// characters, not as key states.
//
//   key-inject <milliseconds> <key> [<key> ...]   hold the keys down for that long, then release
//   key-inject hold <key> [<key> ...]             hold the keys down until standard input ends
//
// A key is a virtual-key code (0x6B), a single letter or digit (q), or one of: left right up down
// add subtract space. Keys go down in the given order and come up in the opposite order.
// Exit status 0 when every event was accepted, 1 otherwise, 2 on misuse.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct NamedKey {
  const char *name;
  WORD code;
  bool extended; // keys of the separate block (arrows) carry the extended-key flag
};

constexpr NamedKey namedKeys[] = {
    {"left", VK_LEFT, true},    {"right", VK_RIGHT, true}, {"up", VK_UP, true},
    {"down", VK_DOWN, true},    {"add", VK_ADD, false},    {"subtract", VK_SUBTRACT, false},
    {"space", VK_SPACE, false},
};

struct Key {
  WORD code;
  bool extended;
};

bool parseKey(const char *text, Key &key) {
  for (const NamedKey &named : namedKeys) {
    if (std::strcmp(text, named.name) == 0) {
      key = {named.code, named.extended};
      return true;
    }
  }
  if (std::strlen(text) == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
    key = {static_cast<WORD>(std::toupper(static_cast<unsigned char>(text[0]))), false};
    return true;
  }
  char *end = nullptr;
  const unsigned long code = std::strtoul(text, &end, 0);
  if (end != text && *end == '\0' && code > 0 && code < 0xFF) {
    key = {static_cast<WORD>(code), false};
    return true;
  }
  return false;
}

INPUT keyEvent(const Key &key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key.code;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key.code, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

bool send(std::vector<INPUT> &events) {
  const UINT n = static_cast<UINT>(events.size());
  return SendInput(n, events.data(), sizeof(INPUT)) == n;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: key-inject <milliseconds>|hold <key> [<key> ...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  unsigned long holdMs = 0;
  if (mode != "hold") {
    char *end = nullptr;
    holdMs = std::strtoul(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0') {
      std::fprintf(stderr, "key-inject: not a time in milliseconds, nor hold: %s\n", argv[1]);
      return 2;
    }
  }
  std::vector<Key> keys;
  for (int i = 2; i < argc; ++i) {
    Key key{};
    if (!parseKey(argv[i], key)) {
      std::fprintf(stderr, "key-inject: unknown key: %s\n", argv[i]);
      return 2;
    }
    keys.push_back(key);
  }

  std::vector<INPUT> down;
  std::vector<INPUT> up;
  for (const Key &key : keys) {
    down.push_back(keyEvent(key, false));
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    up.push_back(keyEvent(*it, true));
  }
  bool accepted = send(down);
  if (mode == "hold") {
    while (std::getchar() != EOF) {
    }
  } else {
    Sleep(static_cast<DWORD>(holdMs));
  }
  // Release even after a failure, so that no key stays stuck for the next program.
  accepted = send(up) && accepted;
  return accepted ? 0 : 1;
}
