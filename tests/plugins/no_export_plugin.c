/* A loadable library that is not a plug-in: none of the four texts. */
__attribute__((visibility("default"))) int SomethingElse(void) {
    return 42;
}
