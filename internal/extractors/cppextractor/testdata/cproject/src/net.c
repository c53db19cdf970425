/*
 * Fills a connection, then opens the host string as a path through a constant table of function
 * pointers.
 */
#include <stdio.h>
#include <string.h>
#include "net.h"
#include "util.h"

#if 0
/* Under `#if 0`, so the name is never defined. */
#define LEGACY_OPEN(p) old_open(p)
#endif

/* Pastes the function's name into a variable's: REGISTER(on_start) gives `static int
   registered_on_start = register_handler(on_start)`. */
#define REGISTER(fn) static int registered_##fn = register_handler(fn)

static int my_open(const char *path) {
  FILE *f = fopen(path, "r");
  return f != NULL;
}

static void my_close(int fd) { (void)fd; }

static const struct handler_ops file_ops = {
    .open = my_open,
    .close = &my_close,
};

static void on_start(void) {}

REGISTER(on_start);

int net_connect(conn_t *c, const char *host) {
  /* strdup allocates the copy, so whoever owns the connection must free it. */
  c->host = strdup(host);
  c->fd = clamp(3, 0, 10);
  for (int i = 0; i < 3; i++) {
    my_close(i);
  }
  /* Goes through the pointer to my_open: 1 if fopen succeeds, else 0. */
  return file_ops.open(host);
}
