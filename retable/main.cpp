#include "retable/configurator.h"
#include "shared/platform.h"

int main(int argc, char** argv) {
  shared::OpenClosedStandardStreams();
  shared::Arguments arguments(argc, argv);
  return retable::RunRetable(arguments.argc(), arguments.argv());
}
