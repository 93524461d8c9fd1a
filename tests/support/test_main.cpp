#include <gtest/gtest.h>

#include "host/registry.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests make platform runtimes of their own: they open devices as the host's runs do.
  install_device_calls();
  return RUN_ALL_TESTS();
}
