/*
 * Sets up the standard streams, arguments and file system for RunRetable, whose result becomes the
 * exit code.
 */
#include "retable/configurator.h"
#include "shared/file_system.h"
#include "shared/platform.h"

int main(int argc, char** argv) {
  shared::OpenClosedStandardStreams();
  shared::Arguments arguments(argc, argv);
  shared::SystemFileSystem files;
  return retable::RunRetable(arguments.argc(), arguments.argv(), files);
}
