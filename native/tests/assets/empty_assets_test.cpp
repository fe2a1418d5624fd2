// A build without the web client's output still links, with an empty table.
#include <gtest/gtest.h>

#include "app/context.h"
#include "platform/shell/assets.h"

TEST(NoDist, TableIsEmptyAndThePageIsNotFound) {
  EXPECT_EQ(quorvi::app::embedded_asset_count(), 0u);
  EXPECT_EQ(quorvi::app::embedded_assets(), nullptr);
  quorvi::shell::Context ctx;
  ctx.assets = quorvi::app::embedded_assets();
  ctx.asset_count = quorvi::app::embedded_asset_count();
  auto served = quorvi::shell::serve_asset(ctx, "/index.html");
  EXPECT_EQ(served.status, 404);
  EXPECT_EQ(served.body, "Not found");
}
