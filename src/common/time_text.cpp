// RFC 3339 UTC text from Unix time.
#include "common/time_text.h"

#include <fmt/format.h>

namespace tw {
namespace {

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (valid for negative days too).
CivilDate civil_from_days(int64_t z) {
    // Counts days in 400-year eras of 146097 days with years starting in March; subtracting 146096
    // makes the division floor for negative z. For z = 0: era 4, doe 135080, yoe 369, doy 306, mp
    // 10, so month 1, day 1 and year 369 + 1600 + 1 = 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

}  // namespace

std::string rfc3339_utc(int64_t unix_seconds, uint32_t nanos) {
    constexpr int64_t kDay = 86400;
    // Outside these bounds the year is surely out of 0..9999 (and the arithmetic could overflow).
    if (unix_seconds < -62167219200 || unix_seconds > 253402300799 || nanos >= 1'000'000'000) return {};
    // Floors the division for negative times: -1 gives day -1 and second 86399, so
    // 1969-12-31T23:59:59.
    int64_t days = unix_seconds >= 0 ? unix_seconds / kDay : -((-unix_seconds + kDay - 1) / kDay);
    int64_t secs = unix_seconds - days * kDay;
    CivilDate date = civil_from_days(days);
    if (date.year < 0 || date.year > 9999) return {};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day, secs / 3600,
                                  secs / 60 % 60, secs % 60);
    // Nanoseconds below a microsecond are dropped; 500000000 gives "500000", trimmed to ".5".
    if (uint32_t micros = nanos / 1000; micros != 0) {
        std::string frac = fmt::format("{:06}", micros);
        frac.erase(frac.find_last_not_of('0') + 1);
        out += '.';
        out += frac;
    }
    out += 'Z';
    return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto since = t.time_since_epoch();
    // floor keeps the nanosecond part non-negative: -0.25 s becomes second -1 plus 750000000 ns.
    auto secs = floor<seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - secs).count();
    return rfc3339_utc(secs.count(), static_cast<uint32_t>(nanos));
}

}  // namespace tw
