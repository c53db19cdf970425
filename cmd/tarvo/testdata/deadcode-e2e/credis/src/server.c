/* Runs the core API registration once, then exits with status 0. */
void moduleRegisterCoreAPI(void);

int main(void) {
    moduleRegisterCoreAPI();
    return 0;
}
