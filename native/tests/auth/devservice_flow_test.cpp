// The whole sign-in against the development service: the native side, the bridge module and
// the library stand-in on one side, the service's hand-off, workspace page and Frontend API on
// the other. A new library instance over the same session store stands for a restart.
#include <regex>

#include "clerk-bridge/bridge_testing.h"
#include "support.h"
#include "tests/support/devservice.h"

using namespace quorvi;
using namespace quorvi::auth_testing;
namespace auth = quorvi::features::auth;

namespace {

using quorvi::testing::DevService;

std::string publishable_key(int port) {
  const std::string host = "127.0.0.1:" + std::to_string(port) + "$";
  // Standard Base64, as the vendor writes its keys.
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= host.size(); i += 3) {
    const unsigned v = (unsigned char)host[i] << 16 | (unsigned char)host[i + 1] << 8 | (unsigned char)host[i + 2];
    for (int s : {18, 12, 6, 0}) out.push_back(a[(v >> s) & 63]);
  }
  if (const std::size_t rest = host.size() - i) {
    unsigned v = (unsigned char)host[i] << 16;
    if (rest == 2) v |= (unsigned char)host[i + 1] << 8;
    out.push_back(a[(v >> 18) & 63]);
    out.push_back(a[(v >> 12) & 63]);
    out.push_back(rest == 2 ? a[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return "pk_test_" + out;
}

// One launch of the program: its own library instance over the shared session store.
class Launch {
 public:
  Launch(const DevService& svc, std::shared_ptr<keychain::SessionStore> store) : app(svc.base()) {
    clerk_bridge::testing::set_main_executor(&app.app());
    clerk_bridge::testing::set_library(&library);
    clerk_bridge::testing::set_options_hook([store](clerk::Options& o) { o.storage = store; });
    auto& ctx = const_cast<shell::Context&>(app.app().context());
    ctx.workspace_web_url = svc.base();
    app.app().answer_open_url = [this](const std::string& url) -> Status {
      opened = url;
      return Ok();
    };
  }
  ~Launch() {
    app.app().pump(std::chrono::milliseconds(20));
    clerk_bridge::testing::set_options_hook(nullptr);
    clerk_bridge::testing::set_library(nullptr);
    clerk_bridge::testing::set_main_executor(nullptr);
  }

  clerk::Clerk library;
  AuthApp app;
  std::string opened;
};

// What the user does in the browser: choose a test user on the workspace page and follow the
// link back to the program.
std::string complete_in_browser(const std::string& page_url, const std::string& base) {
  http::Request get;
  get.url = page_url;
  auto page = http::perform(get);
  if (!page || page->status != 200) return {};
  std::smatch m;
  if (!std::regex_search(page->body, m, std::regex(R"re(name="id" value="([A-Za-z0-9_-]{43})")re"))) return {};
  http::Request post;
  post.method = "POST";
  post.url = base + "/desktop/sign-in";
  post.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  post.body = "id=" + m[1].str() + "&user=user_ada";
  auto done = http::perform(post);
  if (!done || done->status != 200) return {};
  if (!std::regex_search(done->body, m, std::regex(R"re(href="(quorvi-desktop://[^"]+)")re"))) return {};
  return m[1].str();
}

TEST(DevServiceFlow, SignInSurvivesARestartAndSignOutToo) {
  DevService svc(std::string(QUORVI_SOURCE_ROOT) + "/devservice");
  if (!svc.running()) GTEST_SKIP() << "the development service (node, devservice/node_modules) is not available";
  auto store = std::make_shared<keychain::MemoryStore>();
  const std::string key = publishable_key(svc.port());
  const Json ada = {{"id", "user_ada"}, {"email", "ada@quorvi.test"}, {"name", "Ada Lovelace"}, {"image", ""}};

  {
    Launch first(svc, store);
    ASSERT_EQ(first.app.configure(key), ok(nullptr));
    ASSERT_EQ(first.app.invoke("main", "auth_begin"), ok(nullptr));
    const std::string link = complete_in_browser(first.opened, svc.base());
    ASSERT_FALSE(link.empty()) << first.opened;
    first.app.app().simulate_deep_link(Json::array({link}).dump());
    ASSERT_TRUE(first.app.app().pump_until([&] { return !first.app.completions().empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(first.app.completions()[0], (Json{{"Ok", ada}}));

    // The session token opens the service's other routes.
    auto token = first.app.invoke("main", "auth_token");
    ASSERT_TRUE(token["value"].is_string()) << token.dump();
    http::Request me;
    me.url = svc.base() + "/billing/me";
    me.headers.emplace_back("Authorization", "Bearer " + token["value"].get<std::string>());
    auto res = http::perform(me);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  {
    Launch second(svc, store);
    EXPECT_EQ(second.app.configure(key), ok(ada));
    EXPECT_EQ(second.app.invoke("main", "auth_sign_out"), ok(nullptr));
    EXPECT_EQ(second.app.invoke("main", "auth_token"), ok(nullptr));
  }
  {
    Launch third(svc, store);
    EXPECT_EQ(third.app.configure(key), ok(nullptr));
  }
}

}  // namespace
