// The shell-language tests run under a zone with daylight saving unless the
// caller chose one: nothing but explicit local-time dates may depend on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class NonUtcZone : public ::testing::Environment {
public:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (!tz || !*tz) setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

[[maybe_unused]] ::testing::Environment* const kZone = ::testing::AddGlobalTestEnvironment(new NonUtcZone);

TEST(Zone, LocalTimeIsNotUtcByDefault) {
    std::time_t t = 1714557600;  // 2024-05-01T10:00:00Z
    std::tm tm{};
    localtime_r(&t, &tm);
    if (std::string(std::getenv("TZ")) == "Europe/Berlin") {
        EXPECT_EQ(tm.tm_hour, 12);
    }
}

}  // namespace
