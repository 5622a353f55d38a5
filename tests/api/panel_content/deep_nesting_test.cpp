/*
 * Runs a panel call twice against the fake panel, first with a cut-off JSON body and then with one
 * nested too deep, and requires the same failure both times. Each table row pairs a dialect and
 * path with the call that reads it, so one loop covers both dialects.
 */
#include "api/session/session_fixture.h"
#include "models/user_info.h"
#include "support/nested_json.h"

#include <string>

namespace sessiontest {
namespace {

struct NestedReply
{
    const char *name;
    Dialect dialect;
    std::string path;
    QCoro::Task<> (*call)(ApiService &api);
};

QCoro::Task<> userInfoOnly(ApiService &api)
{
    auto fetching = api.fetchUserInfo();
    co_await std::move(fetching);
}

QCoro::Task<> noticesOnly(ApiService &api)
{
    auto fetching = api.fetchNotices(true);
    co_await std::move(fetching);
}

class DeepNestingTest : public SessionTest
{
};

// A reply nested too deep fails as a reply that is not JSON does.
TEST_F(DeepNestingTest, APanelReplyNestedTooDeepReadsAsMalformed)
{
    const std::vector<NestedReply> replies{
        {"legacyUserInfo", Dialect::legacy, legacyPath("/user/info"), userInfoOnly},
        {"legacyNotices", Dialect::legacy, legacyPath("/user/notice/fetch"), noticesOnly},
        {"ppanelUserInfo", Dialect::ppanel, ppanelPath("public/user/info"), userInfoOnly},
    };
    for (const NestedReply &reply : replies) {
        SCOPED_TRACE(reply.name);
        signIn(reply.dialect);
        api()._clearNoticesCache();
        // The body stops inside an array, so parsing fails although the status is 200.
        panel.route("GET", reply.path, Reply::text(200, R"({"a":[1,)", "application/json"));
        const std::optional<QString> malformed = failureOf(reply.call(api()));
        // Without this check, two calls that both succeeded would compare equal below and the test
        // would pass.
        ASSERT_TRUE(malformed.has_value());
        panel.route("GET", reply.path, Reply::text(200, testsupport::deeplyNestedJson(), "application/json"));
        EXPECT_EQ(failureOf(reply.call(api())), malformed);
    }
}

} // namespace
} // namespace sessiontest
