#include <gtest/gtest.h>

#include "host/registry.h"
#include "platform/decoder_host.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests make platform runtimes of their own: they open devices as the host's runs do.
  install_device_calls();
  install_decoder_host();
  return RUN_ALL_TESTS();
}
