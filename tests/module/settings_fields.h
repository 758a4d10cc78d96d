// Whole settings records compared in GoogleTest.
#ifndef VELDGARD_TESTS_SETTINGS_FIELDS_H
#define VELDGARD_TESTS_SETTINGS_FIELDS_H

#include <string>

#include <gtest/gtest.h>

#include "settings_record.h"

// Compares every integer field and both lists; the failures name the case.
inline void expect_settings(const vrel_settings &actual, const vrel_settings &expected,
                            const std::string &name) {
    for (const SettingsField &f : kSettingsFields) {
        EXPECT_EQ(actual.*f.field, expected.*f.field) << name << ": " << f.name;
    }
    EXPECT_EQ(list_entries(actual.words, actual.word_count),
              list_entries(expected.words, expected.word_count))
        << name << ": words";
    EXPECT_EQ(list_entries(actual.methods, actual.method_count),
              list_entries(expected.methods, expected.method_count))
        << name << ": methods";
}

#endif
