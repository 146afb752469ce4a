// Program entry: the command-line modes built so far.
#include <cstdio>

int main(int, char**) {
  std::puts("Mercavo Connector 0.1.0");
  return 0;
}
