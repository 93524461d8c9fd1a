/*
 * Rebuilds a Windows-style command line from argv, then hands control to the start routine.
 */
#include "host/start_routine.h"

int main(int argc, char** argv) {
  set_process_command_line(rebuild_command_line(argc, argv));
  kvWinMain();
}
