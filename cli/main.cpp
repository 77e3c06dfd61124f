#include "cli/Velmo.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return velmo::RunVelmo(args, std::cout, std::cerr);
}
