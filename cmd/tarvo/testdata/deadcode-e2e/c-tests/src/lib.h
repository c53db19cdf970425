/* Declares the one function of lib.c that other files can call. */
int lib_used_by_tests(int x);
