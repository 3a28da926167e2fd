// libvireo_dep.so: the library libvireo_needy.so needs, for the tests of what
// a started process loads beside the library it was asked for.
extern "C" __attribute__((visibility("default"))) int VireoDep_Value() { return 7; }
