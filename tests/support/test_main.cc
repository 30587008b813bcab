// Test entry point: the codecs are made ready once, as start-up does.
#include <gtest/gtest.h>

#include "imagefiles/codec_registry.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quillon::RegisterImageCodecs();
  return RUN_ALL_TESTS();
}
