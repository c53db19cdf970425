/*
 * Declares the argument parser that main calls and args.c defines.
 */
#ifndef ARGS_H
#define ARGS_H
int parse_args(int argc, char **argv);
#endif
