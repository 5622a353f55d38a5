/*
 * Checks the tasks that move work to another thread. A result or an exception has to come back to
 * the awaiting side with its type and text kept, YAML encoding has to match the direct encoder,
 * and JSON decoding has to reject input of another shape than the one requested.
 */
#include "common/task.h"
#include "common/yaml.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QThread>
#include <exception>
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

using testsupport::run;

TEST(BackgroundTask, WorkRunsOffTheEventLoopAndItsErrorKeepsItsType)
{
    // The returned pointer is only compared, never dereferenced, so it does not matter whether the
    // worker thread still exists.
    QThread *const worker = run(runInBackground([] { return QThread::currentThread(); }));
    EXPECT_NE(worker, QCoreApplication::instance()->thread());

    try {
        // Caught by its exact type below: an error rewrapped on its way between the threads would
        // miss the handler and fail the test.
        run(runInBackground([]() -> int { throw std::out_of_range("index 7"); }));
        FAIL() << "no error";
    } catch (const std::out_of_range &error) {
        EXPECT_STREQ(error.what(), "index 7");
    }
}

TEST(BackgroundTask, YamlEncodingOnAWorkerMatchesTheEncoder)
{
    const Json config =
        Json::parse(R"({"mode": "rule", "proxies": [{"name": "A \"1\"", "port": 1}], "dns": {}})");
    EXPECT_EQ(run(encodeYamlTask(config)), Yaml::encode(config));
    EXPECT_THROW(run(encodeYamlTask(Json::binary({1, 2}))), std::invalid_argument);
}

TEST(BackgroundTask, JsonDecodingChecksTheExpectedType)
{
    EXPECT_EQ(run(decodeJSONTask(QStringLiteral(R"([1, "a"])"))), Json::parse(R"([1, "a"])"));
    using Map = std::map<std::string, Json>;
    const Map map = run(decodeJSONTask<Map>(QStringLiteral(R"({"b": 1, "a": [2]})")));
    EXPECT_EQ(map, (Map{{"a", Json::array({2})}, {"b", 1}}));

    EXPECT_THROW(run(decodeJSONTask<Map>(QStringLiteral("[1, 2]"))), Json::type_error);
    EXPECT_THROW(run(decodeJSONTask<std::vector<Json>>(QStringLiteral(R"({"a": 1})"))), Json::type_error);
    // Truncated text fails in the parser, before there is a value whose type could be checked.
    EXPECT_THROW(run(decodeJSONTask(QStringLiteral("{\"a\": "))), Json::parse_error);
}

} // namespace
