/*
 * Pins what the error types report: what() has to be the user's text as UTF-8 bytes, and a derived
 * error has to be catchable as AppError.
 */
#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AppErrors, WhatIsTheUserTextInUtf8) {
    const HttpError http(503, QString::fromUtf16(u"Сервер недоступен"));
    EXPECT_EQ(http.statusCode(), 503);
    EXPECT_STREQ(http.what(), "Сервер недоступен");
    EXPECT_EQ(http.text(), QString::fromUtf16(u"Сервер недоступен"));

    // what() joins code and message with ": ", while the accessors still return the two parts
    // separately.
    const PlatformError platform("NOT_ELEVATED", "Run as administrator");
    EXPECT_EQ(platform.code(), "NOT_ELEVATED");
    EXPECT_EQ(platform.message(), "Run as administrator");
    EXPECT_STREQ(platform.what(), "NOT_ELEVATED: Run as administrator");

    // Callers catch the base type at boundaries.
    try {
        throw RangeError(std::string("out of range"));
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), "out of range");
    }
}

}  // namespace
}  // namespace orvane
