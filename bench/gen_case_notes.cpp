// Writes made-up case notes of a given size, for the start-up and memory benchmarks.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "bench/casegen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_case_notes BYTES FILE\n";
    return 2;
  }
  std::ofstream(argv[2], std::ios::binary) << deid::bench::case_notes(std::strtoull(argv[1], nullptr, 10));
  return 0;
}
