#include <gtest/gtest.h>

#include <set>
#include <string>

#include "AdcStatus.h"

namespace adccardtest {
namespace {

TEST(AdcStatusName, EveryCodeHasItsOwnName)
{
    struct Row {
        int code;
        const char* name;
    };
    const Row rows[] = {
        {0, "success"},
        {101, "no acquisition is running"},
        {102, "temperature not available"},
        {103, "configuring or starting the card failed"},
        {104, "reading the acquisition data failed"},
        {105, "stopping failed, or not available on this card"},
        {106, "no card selected (no backend object)"},
        {201, "read buffer could not be allocated"},
        {202, "no device: card not found or not openable"},
        {203, "data read from the device failed"},
        {204, "device control request failed"},
    };
    std::set<std::string> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(row.name, AdcStatusName(row.code));
        EXPECT_TRUE(seen.insert(AdcStatusName(row.code)).second) << "name used twice";
    }
}

TEST(AdcStatusName, CodesNoOperationReturnsAreUnknown)
{
    for (int code : {-1, 1, 100, 107, 200, 205, 301, 303}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ("unknown status", AdcStatusName(code));
    }
}

}  // namespace
}  // namespace adccardtest
