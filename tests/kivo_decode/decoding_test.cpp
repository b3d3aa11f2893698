#include <gtest/gtest.h>
TEST(KivoDecodeDecoding, Placeholder) {}
