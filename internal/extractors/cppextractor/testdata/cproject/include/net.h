/*
 * Declares a connection record, a table of two callbacks and the connect function.
 */
#ifndef NET_H
#define NET_H

typedef struct conn {
  int fd;
  char *host;
} conn_t;

struct handler_ops {
  int (*open)(const char *path);
  void (*close)(int fd);
};

int net_connect(conn_t *c, const char *host);

#endif
