// Linked with one library whole and nothing above it (see CMakeLists.txt).
int main() { return 0; }
