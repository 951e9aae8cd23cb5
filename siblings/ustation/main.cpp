#include <string>
#include <vector>

#include "ustation.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ustation::Main(args);
}
