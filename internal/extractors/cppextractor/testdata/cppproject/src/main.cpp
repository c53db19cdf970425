/*
 * Creates a socket, opens it and returns the sum of three ints.
 */
#include "app/socket.hpp"

int main() {
  io::Socket *s = io::Socket::create();
  io::Buffer<int> b;
  // The call is virtual and lands in Socket::open, which returns 3.
  int visible = s->open();
  int invisible = hidden_helper(visible);
  return visible + invisible + b.get();
}
