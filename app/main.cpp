#include "app/launcher.h"

int main(int argc, char** argv) { return deid::deid_mac(argc, argv); }
