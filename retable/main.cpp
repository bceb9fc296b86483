#include "retable/configurator.h"
#include "shared/platform.h"

int main(int argc, char** argv) {
  shared::OpenClosedStandardStreams();
  return retable::RunRetable(argc, argv);
}
