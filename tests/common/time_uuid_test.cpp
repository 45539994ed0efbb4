/*
 * Checks the UTC RFC 3339 formatter, which takes seconds and nanoseconds or a time point, and the
 * random version-4 UUID generator.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/time_text.h"
#include "common/uuid.h"

namespace tw {
namespace {

TEST(TimeText, Rfc3339Utc) {
    struct Case {
        int64_t secs;
        uint32_t nanos;
        std::string_view text;
    };
    // The fraction is cut, not rounded, to microseconds, with trailing zeros dropped: 123,456,789
    // ns gives .123456 and 999 ns gives none. Years outside 0000 to 9999 give an empty string.
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00Z"},
        {1714564800, 0, "2024-05-01T12:00:00Z"},
        {1714564800, 250'000'000, "2024-05-01T12:00:00.25Z"},
        {1714564800, 123'456'789, "2024-05-01T12:00:00.123456Z"},
        {1714564800, 999, "2024-05-01T12:00:00Z"},  // below a microsecond
        {951782400, 1000, "2000-02-29T00:00:00.000001Z"},
        {-1, 0, "1969-12-31T23:59:59Z"},
        {-62167219200, 0, "0000-01-01T00:00:00Z"},
        {253402300799, 0, "9999-12-31T23:59:59Z"},
        {-62167219201, 0, ""},
        {253402300800, 0, ""},
        {INT64_MIN, 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.secs, c.nanos), c.text) << c.secs;

    using namespace std::chrono;
    // A negative time point with a positive remainder still reads as the second before the epoch
    // plus half a second.
    auto t = system_clock::time_point{} + seconds(-1) + milliseconds(500);
    EXPECT_EQ(rfc3339_utc(t), "1969-12-31T23:59:59.5Z");
    EXPECT_EQ(rfc3339_utc(system_clock::time_point{} + seconds(1714564800) + microseconds(10)), "2024-05-01T12:00:00.00001Z");
}

TEST(Uuid, VersionFourLowerCaseAndDistinct) {
    // Requires lowercase hex, a 4 leading the third group and 8, 9, a or b leading the fourth; all
    // 200 draws must differ.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace tw
