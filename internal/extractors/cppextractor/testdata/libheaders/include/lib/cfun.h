/*
 * Declares a C struct and function; under C++, `extern "C"` keeps the function's name unmangled.
 */
#ifndef LIB_CFUN_H
#define LIB_CFUN_H
#ifdef __cplusplus
extern "C" {
#endif
typedef struct point {
  int x, y;
} point;
int point_add(point* a, const point* b);
#ifdef __cplusplus
}
#endif
#endif
