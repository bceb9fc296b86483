#include "retable/configurator.h"

int main(int argc, char** argv) { return retable::RunRetable(argc, argv); }
