/*
 * Checks that a copied host loads its module and hands back its exit status.
 */
#include <gtest/gtest.h>

#include "disk/installed_host.h"

namespace {

TEST(InstalledHost, RunsBesideItsModule) {
    test::installed_host host;
    EXPECT_EQ(host.run({"create", "event:1", "frames:3", "release"}), 0);
    EXPECT_EQ(host.run({"bogus"}), 2);
}

}  // namespace
