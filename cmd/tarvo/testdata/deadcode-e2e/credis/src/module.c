/*
 * Hands a malloc-backed allocator to a registry by name.
 */
#include <stdlib.h>

void moduleRegisterApi(const char *name, void *fn);

/* REGISTER_API(Alloc) passes the string "RedisModule_Alloc" and the address of RM_Alloc, a name
   that token pasting builds. */
#define REGISTER_API(name) moduleRegisterApi("RedisModule_" #name, (void *)(unsigned long)RM_##name)

void *RM_Alloc(size_t bytes) { return malloc(bytes); }

/* Really dead: nothing names it. */
static int legacyModuleCount(void) { return 0; }

void moduleRegisterCoreAPI(void) {
    REGISTER_API(Alloc);
}
