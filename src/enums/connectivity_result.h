/*
 * Ties each connection kind to its text through EnumNames, so the generic helpers such as toName
 * and fromName work on it.
 */
#pragma once

#include "enums/enum_names.h"

#include <array>
#include <string_view>

// The kinds of connection the machine has, as one connectivity change reports them.
enum class ConnectivityResult { bluetooth, wifi, ethernet, mobile, none, vpn, other };
template <> struct EnumNames<ConnectivityResult>
{
    static constexpr std::string_view typeName = "ConnectivityResult";
    // Two-argument entries reuse the name as wire text; entryOf indexes by value, so this order
    // must match the enumerators.
    static constexpr std::array<EnumEntry<ConnectivityResult>, 7> entries{{
        {ConnectivityResult::bluetooth, "bluetooth"},
        {ConnectivityResult::wifi, "wifi"},
        {ConnectivityResult::ethernet, "ethernet"},
        {ConnectivityResult::mobile, "mobile"},
        {ConnectivityResult::none, "none"},
        {ConnectivityResult::vpn, "vpn"},
        {ConnectivityResult::other, "other"},
    }};
};
