// Tables of validation cases: each row starts from a valid record, changes it, and names the
// number the validator must record (0: the record must pass). Builders add the boundary values on
// both sides of a range, flag, address or text.
#pragma once
#include "kyru/cfgvalidate.h"
#include "platform/field.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

template <typename T> struct ValidationTable {
    struct Row {
        std::string what;
        std::function<void(T &)> change;
        int expected; // 0: passes
    };
    std::vector<Row> rows;

    ValidationTable &pass(std::string what, std::function<void(T &)> change)
    {
        rows.push_back({std::move(what), std::move(change), 0});
        return *this;
    }
    ValidationTable &fail(std::string what, std::function<void(T &)> change, int number)
    {
        rows.push_back({std::move(what), std::move(change), number});
        return *this;
    }

    // low and high pass, the values just outside fail (wrapping as the field's own type does).
    template <typename Get> ValidationTable &range(const std::string &what, Get get, int64_t low, int64_t high, int number)
    {
        using V = std::remove_reference_t<decltype(get(std::declval<T &>()))>;
        auto set = [get](int64_t v) { return [get, v](T &r) { get(r) = static_cast<V>(v); }; };
        fail(what + " below " + std::to_string(low), set(low - 1), number);
        pass(what + " at " + std::to_string(low), set(low));
        pass(what + " at " + std::to_string(high), set(high));
        return fail(what + " above " + std::to_string(high), set(high + 1), number);
    }

    template <typename Get> ValidationTable &flag(const std::string &what, Get get, int number)
    {
        using V = std::remove_reference_t<decltype(get(std::declval<T &>()))>;
        auto set = [get](int64_t v) { return [get, v](T &r) { get(r) = static_cast<V>(v); }; };
        pass(what + " 0", set(0));
        pass(what + " 1", set(1));
        fail(what + " 2", set(2), number);
        return fail(what + " all bits", set(-1), number);
    }

    template <typename Get> ValidationTable &address(const std::string &what, Get get, int number)
    {
        auto set = [get](uint32_t v) { return [get, v](T &r) { get(r) = v; }; };
        pass(what + " 0.0.0.0", set(0));
        pass(what + " 1.0.0.0", set(0x01000000u));
        pass(what + " 223.255.255.255", set(0xDFFFFFFFu));
        fail(what + " 0.0.0.1", set(0x00000001u), number);
        fail(what + " 224.0.0.0", set(0xE0000000u), number);
        return fail(what + " 255.255.255.0", set(0xFFFFFF00u), number);
    }

    // A field of width w holds at most w - 1 characters: the text must end inside it.
    template <typename Get> ValidationTable &text(const std::string &what, Get get, int number)
    {
        using Field = std::remove_reference_t<decltype(get(std::declval<T &>()))>;
        constexpr size_t width = sizeof(Field);
        auto put = [get](std::string s, bool terminate) {
            return [get, s, terminate](T &r) { kyru_field_put(get(r), width, s.c_str(), terminate); };
        };
        pass(what + " empty", put("", true));
        pass(what + " full", put(std::string(width - 1, 'a'), true));
        fail(what + " without its end", put(std::string(width, 'a'), false), number);
        fail(what + " with a tab", put("a\tb", true), number);
        fail(what + " with byte 0x80", put("a\x80", true), number);
        return fail(what + " with byte 0x7F", put("a\x7F", true), number);
    }
};

// Runs every row on a copy of the valid base. The validator must leave the record as it was and
// must not touch cfg_errno when the record passes.
template <typename T> void expectTable(const T &base, int (*validate)(const T *), const ValidationTable<T> &table)
{
    cfg_errno = -1;
    ASSERT_EQ(validate(&base), 1) << "the seeded record is valid";
    for (const auto &row : table.rows) {
        SCOPED_TRACE(row.what);
        T record;
        memcpy(&record, &base, sizeof record);
        row.change(record);
        T before;
        memcpy(&before, &record, sizeof before);
        cfg_errno = -1;
        int result = validate(&record);
        if (row.expected == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(cfg_errno, -1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(cfg_errno, row.expected);
        }
        EXPECT_EQ(memcmp(&record, &before, sizeof record), 0) << "the validator changed the record";
    }
}
