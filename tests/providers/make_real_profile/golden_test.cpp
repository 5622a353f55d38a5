// Golden cases of the final configuration: each file under tests/providers/golden/ holds a builder state
// ("state", in its JSON form), optionally a stored landing proxy ("landingProxy", chained into the
// state's configuration first, as the set-up does) and the exact final map ("expected"), key order
// included, since that order is the order of the file the core reads.
//
// After a deliberate change of the output, MORVANE_UPDATE_GOLDEN=1 rewrites the "expected" parts; review
// the diff before keeping it.
#include "providers/landing_proxy.h"
#include "providers/make_real_profile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

QString goldenDir()
{
    return QStringLiteral(MORVANE_GOLDEN_DIR);
}

std::vector<std::string> goldenNames()
{
    std::vector<std::string> names;
    const QStringList files =
        QDir(goldenDir()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        names.push_back(QFileInfo(file).completeBaseName().toStdString());
    return names;
}

QString goldenPath(const std::string &name)
{
    return QDir(goldenDir()).filePath(QString::fromStdString(name) + QStringLiteral(".json"));
}

Json readGolden(const std::string &name)
{
    QFile file(goldenPath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read golden file " + name);
    return Json::parse(file.readAll().toStdString());
}

// The first place where the two maps differ, as a JSON pointer with both values (or the key orders).
std::string firstDifference(const Json &actual, const Json &expected, const std::string &at = "")
{
    // Numbers compare by value: the file reads 0 back as unsigned where the builder wrote a signed 0.
    if (actual.is_number() && expected.is_number())
        return actual == expected ? std::string()
                                  : at + ": got " + actual.dump() + ", expected " + expected.dump();
    if (actual.type() != expected.type())
        return at + ": got " + actual.dump() + ", expected " + expected.dump();
    if (actual.is_object()) {
        std::vector<std::string> actualKeys, expectedKeys;
        for (const auto &[key, value] : actual.items())
            actualKeys.push_back(key);
        for (const auto &[key, value] : expected.items())
            expectedKeys.push_back(key);
        if (actualKeys != expectedKeys)
            return at + ": keys " + Json(actualKeys).dump() + ", expected " + Json(expectedKeys).dump();
        for (const auto &[key, value] : expected.items()) {
            const std::string difference = firstDifference(actual[key], value, at + "/" + key);
            if (!difference.empty())
                return difference;
        }
        return {};
    }
    if (actual.is_array()) {
        if (actual.size() != expected.size())
            return at + ": " + std::to_string(actual.size()) + " items, expected " +
                   std::to_string(expected.size()) + ": " + actual.dump();
        for (std::size_t i = 0; i < actual.size(); ++i) {
            const std::string difference =
                firstDifference(actual[i], expected[i], at + "/" + std::to_string(i));
            if (!difference.empty())
                return difference;
        }
        return {};
    }
    return actual == expected ? std::string()
                              : at + ": got " + actual.dump() + ", expected " + expected.dump();
}

class GoldenConfig : public ::testing::TestWithParam<std::string>
{
};

TEST_P(GoldenConfig, FinalMapMatchesTheGoldenFile)
{
    Json golden = readGolden(GetParam());
    MakeRealProfileState state = fromJson<MakeRealProfileState>(golden.at("state"));
    if (golden.contains("landingProxy"))
        injectLandingProxy(state.rawConfig, QString::fromStdString(golden["landingProxy"].dump()));

    const Json actual = makeRealProfile(state);

    if (qEnvironmentVariableIsSet("MORVANE_UPDATE_GOLDEN")) {
        golden["expected"] = actual;
        QFile file(goldenPath(GetParam()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(golden.dump(2) + "\n"));
        GTEST_SKIP() << "golden file rewritten";
    }
    ASSERT_TRUE(golden.contains("expected")) << "no expected map in " << GetParam();
    EXPECT_EQ(firstDifference(actual, golden["expected"]), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenConfig, ::testing::ValuesIn(goldenNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST(GoldenConfig, EveryCaseIsThere)
{
    // A missing folder would otherwise instantiate no case at all and pass silently.
    EXPECT_FALSE(goldenNames().empty()) << "no golden files in " << goldenDir().toStdString();
}

} // namespace
