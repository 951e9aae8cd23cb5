// The program the shared precompiled test header is built with (tests/CMakeLists.txt).
int main() { return 0; }
